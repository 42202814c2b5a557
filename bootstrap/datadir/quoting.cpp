/*
 * Escapes values so they can be written inside SQL, bootstrap-script and configuration-file
 * literals. One shared routine doubles quotes and backslashes and writes control bytes as
 * three-digit octal. The public functions wrap it in the quoting each target expects. The SQL
 * helpers switch to the E'' or U&"" form only when the text needs it.
 */
#include "bootstrap/datadir/quoting.h"

#include <cstdio>

namespace orvik_bootstrap::quoting {

namespace {

// Bytes below 0x20 and DEL count as control bytes, while bytes from 0x80 up pass through
// unchanged.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Three-digit octal: understood by SQL escape strings, the bootstrap script
// reader and the configuration-file reader alike.
void append_octal(std::string& out, char c) {
  char buf[5];
  // Example: a line feed becomes \012. The buffer holds the backslash, three digits and the
  // terminating NUL.
  std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(c));
  out += buf;
}

// Quotes doubled, backslashes doubled, control characters in octal.
std::string escape_quote_backslash_control(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\'') out += "''";
    else if (c == '\\') out += "\\\\";
    else if (is_control(c)) append_octal(out, c);
    else out += c;
  }
  return out;
}

bool needs_escapes(std::string_view text) {
  for (char c : text)
    if (c == '\\' || is_control(c)) return true;
  return false;
}

}  // namespace

std::string sql_escape_body(std::string_view text) { return escape_quote_backslash_control(text); }

std::string sql_literal(std::string_view text) {
  // Example: it's becomes 'it''s', while a\b becomes E'a\\b', because without the E form the
  // backslash would be taken literally.
  if (needs_escapes(text)) return "E'" + escape_quote_backslash_control(text) + "'";
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "''";
    else out += c;
  }
  return out + "'";
}

std::string sql_identifier(std::string_view name) {
  bool control = false;
  for (char c : name) control = control || is_control(c);
  if (!control) {
    std::string out = "\"";
    for (char c : name) {
      if (c == '"') out += "\"\"";
      else out += c;
    }
    return out + "\"";
  }
  // Unicode escapes: the only way to write a control character in an identifier.
  std::string out = "U&\"";
  for (char c : name) {
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (is_control(c)) {
      char buf[6];
      // Example: a tab becomes \0009. In the U& form the backslash is the escape character, which
      // is why a literal backslash is doubled above.
      std::snprintf(buf, sizeof buf, "\\%04X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Control bytes are not escaped here; add_privileges escapes the whole ACL entry afterwards for
// its E'' literal.
std::string acl_role_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += "\"\"";
    else out += c;
  }
  return out + "\"";
}

// Gives the same result as conf_value; only the target language differs.
std::string bki_literal(std::string_view text) { return "'" + escape_quote_backslash_control(text) + "'"; }

std::string conf_value(std::string_view text) { return "'" + escape_quote_backslash_control(text) + "'"; }

}  // namespace orvik_bootstrap::quoting
