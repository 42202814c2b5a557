/*
 * Formats SQL identifiers, string literals, schema-qualified names and reloption lists. fmt_id
 * quotes a name only when it starts with a digit, contains anything besides lowercase letters,
 * digits and underscores, or is in the reserved set. The other functions build on fmt_id and
 * quote_str.
 */
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft::pgt_describer {

namespace {

bool is_plain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool needs_quotes(std::string_view name, const ReservedWords& reserved) {
  // For example, "2col" and "Col" need quotes, while "col_2" does not unless it is reserved.
  if (!name.empty() && name.front() >= '0' && name.front() <= '9') return true;
  for (char c : name)
    if (!is_plain_char(c)) return true;
  return !reserved.empty() && reserved.contains(name);
}

}  // namespace

std::string fmt_id(std::string_view name, const ReservedWords& reserved) {
  if (!needs_quotes(name, reserved)) return std::string(name);
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    // An embedded double quote is doubled, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string quote_str(std::string_view text) {
  // A backslash switches to the E'' form, where backslashes are doubled. For example, it's gives
  // 'it''s' and a\b gives E'a\\b'.
  const bool escape_form = text.find('\\') != std::string_view::npos;
  std::string out;
  out.reserve(text.size() + 3);
  if (escape_form) out += 'E';
  out += '\'';
  for (char c : text) {
    if (c == '\'' || (escape_form && c == '\\')) out += c;
    out += c;
  }
  out += '\'';
  return out;
}

std::string fmt_qualified_dumpable(const std::string* namespace_name, std::string_view name,
                                   const ReservedWords& reserved) {
  // Without a schema, the name is written unqualified.
  if (namespace_name == nullptr) return fmt_id(name, reserved);
  return fmt_id(*namespace_name, reserved) + "." + fmt_id(name, reserved);
}

std::string fmt_qualified_dumpable(const std::optional<std::string>& namespace_name,
                                   std::string_view name, const ReservedWords& reserved) {
  return fmt_qualified_dumpable(namespace_name ? &*namespace_name : nullptr, name, reserved);
}

std::string fmt_qualified_dumpable(const DumpableObject& object, const ReservedWords& reserved) {
  return fmt_qualified_dumpable(object.namespace_name.get(), object.name, reserved);
}

void append_reloptions(std::string& target, std::string_view prefix,
                       const std::vector<std::string>& options, const ReservedWords& reserved) {
  bool first = true;
  for (const std::string& option : options) {
    if (!first) target += ", ";
    first = false;
    const size_t eq = option.find('=');
    const std::string_view whole(option);
    target += prefix;
    if (eq == std::string::npos) {
      // A bare name means "true" to the server.
      target += fmt_id(whole, reserved);
      continue;
    }
    // A value is written bare only if fmt_id would leave it unchanged. For example, fillfactor=70
    // stays as is, while x=Foo becomes x='Foo'.
    const std::string_view value = whole.substr(eq + 1);
    target += fmt_id(whole.substr(0, eq), reserved);
    target += '=';
    // An empty value must still be a literal: "name=" alone does not parse.
    if (!value.empty() && fmt_id(value, reserved) == value)
      target += value;
    else
      target += quote_str(value);
  }
}

}  // namespace relgraft::pgt_describer
