/*
 * Reads Fluent source into a Resource one entry at a time, by recursive descent over byte offsets
 * into a borrowed view. run finds each entry's line and hands it to parse_entry, which reads
 * either a comment or a message. A message's value goes through parse_pattern, which gathers raw
 * text, indent and placeable pieces and then has dedent build the Pattern. Each step takes the
 * position by reference, advances it past what it read and reports failure as a ParserError
 * through std::expected. run then records the error, and skip_junk moves to the next line that can
 * begin an entry.
 */
#include "i18n/fluent/parser.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>

namespace i18n::fluent {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Callers check is_hex first; any other character would fall through to the last branch.
std::uint32_t hex_value(char c) {
  if (is_digit(c)) return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  return static_cast<std::uint32_t>(c - 'A' + 10);
}

// Encodes a code point as one to four bytes, chosen by its size; for example, 0x20AC needs three
// bytes and gives E2 82 AC. parse_escape passes only values it has checked to be at most 0x10FFFF
// and outside the surrogates.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Before dedent a value is a run of these; an indent carries the line feeds of
// the line break (and any blank lines) before a continuation line, then its
// leading blanks.
struct RawElement {
  // Text and Indent pieces use text, Indent pieces also use indent (the count of leading blanks),
  // and only Placeable pieces use expression.
  enum class Type { Text, Indent, Placeable } type;
  std::string text;
  std::size_t indent = 0;
  std::optional<Expression> expression;
};

template <typename T>
using Result = std::expected<T, ParserError>;

class Parser {
 public:
  explicit Parser(std::string_view source) : src_(source) {}

  // Blank lines are skipped here. Any other line is parsed from pos, its line start, not from
  // first, so an indented line at entry level reaches parse_entry at a blank and is reported as
  // ExpectedEntry.
  ParseResult run() {
    ParseResult result;
    std::size_t pos = 0;
    while (pos < src_.size()) {
      const std::size_t first = skip_blank_inline(pos);
      if (first == src_.size()) break;
      if (is_line_end(first)) {
        pos = first + line_end_len(first);
        continue;
      }
      // A copy, so that pos still marks the entry's start if parsing fails and skip_junk can
      // search for the next entry from there.
      std::size_t next = pos;
      Result<std::optional<Message>> entry = parse_entry(next);
      if (!entry) {
        result.errors.push_back(entry.error());
        pos = skip_junk(pos);
        continue;
      }
      // A comment comes back as an empty optional and adds nothing.
      if (*entry) result.resource.body.push_back(std::move(**entry));
      pos = next;
    }
    return result;
  }

 private:
  bool at_end(std::size_t p) const { return p >= src_.size(); }
  // Reads past the end give '\0', so lookahead such as at(p + 1) needs no bounds check.
  char at(std::size_t p) const { return at_end(p) ? '\0' : src_[p]; }

  // Only "\n" and "\r\n" end a line; a lone "\r" is ordinary text.
  bool is_line_end(std::size_t p) const {
    return at(p) == '\n' || (at(p) == '\r' && at(p + 1) == '\n');
  }
  std::size_t line_end_len(std::size_t p) const { return at(p) == '\r' ? 2 : 1; }

  // Only the space counts as a blank, not the tab.
  std::size_t skip_blank_inline(std::size_t p) const {
    while (at(p) == ' ') ++p;
    return p;
  }

  // Blanks and line breaks, as allowed inside a placeable.
  std::size_t skip_blank(std::size_t p) const {
    for (;;) {
      if (at(p) == ' ') {
        ++p;
      } else if (is_line_end(p)) {
        p += line_end_len(p);
      } else {
        return p;
      }
    }
  }

  // An identifier is an ASCII letter followed by letters, digits, '_' or '-'. Without a leading
  // letter, p comes back unchanged, and callers compare against it to detect an empty identifier.
  std::size_t skip_identifier(std::size_t p) const {
    if (!is_alpha(at(p))) return p;
    ++p;
    while (!at_end(p) && is_ident_char(src_[p])) ++p;
    return p;
  }

  // The byte length of the UTF-8 character at p, so that error stretches
  // never split one.
  std::size_t char_len(std::size_t p) const {
    if (at_end(p)) return 0;
    const auto lead = static_cast<unsigned char>(src_[p]);
    // Lead bytes from 0xF0 give 4, from 0xE0 give 3 and from 0xC0 give 2, while a stray
    // continuation byte gives 1. The result is cut to the bytes left, so it is 0 at the end.
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(len, src_.size() - p);
  }

  ParserError error_at(ParserErrorKind kind, std::size_t p, std::string detail = {}) const {
    // The faulty stretch is one character long, or empty when p is at the end.
    return ParserError{kind, std::move(detail), p, p + char_len(p)};
  }

  // After a faulty entry, parsing resumes at the next line that can start an entry.
  std::size_t skip_junk(std::size_t p) const {
    // Only a line starting with a letter, '-' or '#' can begin an entry. Indented and blank lines
    // are passed over, and the source's end is returned if no such line follows.
    while (!at_end(p)) {
      while (!at_end(p) && !is_line_end(p)) ++p;
      if (at_end(p)) break;
      p += line_end_len(p);
      const char c = at(p);
      if (is_alpha(c) || c == '-' || c == '#') return p;
    }
    return src_.size();
  }

  Result<std::optional<Message>> parse_entry(std::size_t& p) {
    // p must be at the line's first character.
    const char c = at(p);
    if (c == '#') {
      Result<void> comment = parse_comment(p);
      if (!comment) return std::unexpected(comment.error());
      return std::nullopt;
    }
    if (is_alpha(c)) return parse_message(p);
    if (c == '-') return std::unexpected(error_at(ParserErrorKind::Unsupported, p, "terms"));
    return std::unexpected(error_at(ParserErrorKind::ExpectedEntry, p));
  }

  Result<void> parse_comment(std::size_t& p) {
    // At most three '#' are taken, so a fourth one reaches the check below and fails. "#x" fails
    // the same way, because the marker must be followed by a space or a line end.
    std::size_t level = 0;
    while (at(p) == '#' && level < 3) {
      ++p;
      ++level;
    }
    if (!at_end(p) && !is_line_end(p) && at(p) != ' ') {
      return std::unexpected(error_at(ParserErrorKind::ExpectedToken, p, " "));
    }
    while (!at_end(p) && !is_line_end(p)) ++p;
    // Consumes the line break so that p starts the next line.
    if (!at_end(p)) p += line_end_len(p);
    return {};
  }

  Result<std::optional<Message>> parse_message(std::size_t& p) {
    const std::size_t start = p;
    // parse_entry calls this only at a letter, so id is never empty.
    const std::size_t id_end = skip_identifier(p);
    std::string id(src_.substr(start, id_end - start));
    p = skip_blank_inline(id_end);
    if (at(p) != '=') return std::unexpected(error_at(ParserErrorKind::ExpectedToken, p, "="));
    ++p;

    Result<std::optional<Pattern>> value = parse_pattern(p);
    if (!value) return std::unexpected(value.error());
    if (!*value) {
      // The stretch runs from the start of the id to where the empty value ended.
      return std::unexpected(ParserError{ParserErrorKind::ExpectedMessageField, id, start, p});
    }

    // Looks past blanks and line breaks for a '.', which would begin an attribute line. attribute
    // > p requires something in between, because parse_pattern leaves p on a line end or at the
    // source's end.
    const std::size_t attribute = skip_blank(p);
    if (attribute > p && at(attribute) == '.') {
      return std::unexpected(error_at(ParserErrorKind::Unsupported, attribute, "attributes"));
    }
    // parse_pattern left p on the line end after the value; consuming it puts p at the next line's
    // start, as run expects.
    if (!at_end(p)) p += line_end_len(p);
    return Message{std::move(id), std::move(**value)};
  }

  // A line that carries on the value: an indented line that does not start
  // with a character reserved for other syntax, or any line whose first
  // non-blank character opens a placeable.
  bool is_value_continuation(std::size_t line_start) const {
    // For example, "  more" continues the value, "more" at column 0 starts a new entry and "{$x}"
    // at column 0 continues the value, while "  .attr" and blank lines do not continue it.
    const std::size_t p = skip_blank_inline(line_start);
    if (at_end(p) || is_line_end(p)) return false;
    const char c = src_[p];
    if (c == '{') return true;
    if (p == line_start) return false;
    return c != '}' && c != '.' && c != '[' && c != '*';
  }

  // From a line end: the next non-blank line's start, counting the line
  // breaks passed over.
  std::size_t skip_blank_block(std::size_t p, std::size_t& line_breaks) const {
    // For example, from "\n\n  x" it counts two line breaks and returns the start of the "  x"
    // line. It stops before the blanks so that the caller can measure the indent.
    line_breaks = 0;
    while (is_line_end(p)) {
      p += line_end_len(p);
      ++line_breaks;
      const std::size_t q = skip_blank_inline(p);
      if (!is_line_end(q)) break;
      p = q;
    }
    return p;
  }

  // Reads a value up to the line end after its last line; nullopt when the
  // entry has no value at all.
  Result<std::optional<Pattern>> parse_pattern(std::size_t& p) {
    std::vector<RawElement> raw;
    // Starts at the largest size_t, so the first continuation line's indent becomes the minimum.
    std::size_t common_indent = std::numeric_limits<std::size_t>::max();

    p = skip_blank_inline(p);
    // The key's line holds no value, so the value must begin on a continuation line. Its first
    // Indent gets only the blanks and no line feed, so the value does not start with a line break.
    if (at_end(p) || is_line_end(p)) {
      std::size_t line_breaks = 0;
      const std::size_t line = skip_blank_block(p, line_breaks);
      if (!is_value_continuation(line)) return std::nullopt;
      const std::size_t indent = skip_blank_inline(line) - line;
      raw.push_back({RawElement::Type::Indent, std::string(indent, ' '), indent, std::nullopt});
      common_indent = indent;
      p = line + indent;
    }

    // For example, "k = a\n    b\n      c" gives Text a, an Indent of a line feed and four blanks,
    // Text b, an Indent of a line feed and six blanks, and Text c, with common_indent 4; dedent
    // turns this into "a\nb\n  c".
    while (!at_end(p)) {
      if (is_line_end(p)) {
        std::size_t line_breaks = 0;
        const std::size_t line = skip_blank_block(p, line_breaks);
        // At a line that does not continue the value, the loop stops with p still on the line end,
        // which parse_message consumes.
        if (!is_value_continuation(line)) break;
        const std::size_t indent = skip_blank_inline(line) - line;
        common_indent = std::min(common_indent, indent);
        // Each line break, "\n" or "\r\n", becomes one line feed, and blank lines in between
        // become extra line feeds.
        raw.push_back({RawElement::Type::Indent, std::string(line_breaks, '\n') + std::string(indent, ' '),
                       indent, std::nullopt});
        p = line + indent;
        continue;
      }
      const char c = src_[p];
      if (c == '{') {
        Result<Expression> expression = parse_placeable(p);
        if (!expression) return std::unexpected(expression.error());
        raw.push_back({RawElement::Type::Placeable, {}, 0, std::move(*expression)});
        continue;
      }
      // A '}' outside a placeable is an error, because parse_placeable consumes every '}' that
      // closes one.
      if (c == '}') return std::unexpected(error_at(ParserErrorKind::UnbalancedClosingBrace, p));
      const std::size_t start = p;
      while (!at_end(p) && !is_line_end(p) && src_[p] != '{' && src_[p] != '}') ++p;
      raw.push_back({RawElement::Type::Text, std::string(src_.substr(start, p - start)), 0, std::nullopt});
    }
    return dedent(std::move(raw), common_indent);
  }

  // Removes the common indentation, merges neighbouring texts and drops the
  // blanks and line breaks that end the value.
  static Pattern dedent(std::vector<RawElement> raw, std::size_t common_indent) {
    Pattern pattern;
    auto& elements = pattern.elements;
    for (RawElement& element : raw) {
      if (element.type == RawElement::Type::Placeable) {
        elements.push_back(Placeable{std::move(*element.expression)});
        continue;
      }
      if (element.type == RawElement::Type::Indent) {
        // The Indent text ends with exactly indent blanks, so cutting min(common_indent, indent)
        // from its end removes only the shared indentation and keeps the line feeds and any extra
        // blanks. An Indent left empty, such as a first one at the common indent, is dropped.
        element.text.resize(element.text.size() - std::min(common_indent, element.indent));
        if (element.text.empty()) continue;
      }
      if (!elements.empty()) {
        // Text and Indent pieces join a preceding text, so only a placeable separates two texts.
        if (auto* previous = std::get_if<TextElement>(&elements.back())) {
          previous->value += element.text;
          continue;
        }
      }
      elements.push_back(TextElement{std::move(element.text)});
    }
    if (!elements.empty()) {
      if (auto* last = std::get_if<TextElement>(&elements.back())) {
        // Only a final text is trimmed; blanks and line feeds before a placeable are kept, and a
        // text that ends up empty is removed.
        const std::size_t keep = last->value.find_last_not_of(" \n\r");
        last->value.resize(keep == std::string::npos ? 0 : keep + 1);
        if (last->value.empty()) elements.pop_back();
      }
    }
    return pattern;
  }

  // p is at "{"; leaves p after the closing "}".
  Result<Expression> parse_placeable(std::size_t& p) {
    // Blanks and line breaks may surround the expression inside the braces.
    ++p;
    p = skip_blank(p);
    Result<Expression> expression = parse_inline_expression(p);
    if (!expression) return expression;
    p = skip_blank(p);
    // A "->" after the expression would begin a select expression.
    if (at(p) == '-' && at(p + 1) == '>') {
      return std::unexpected(error_at(ParserErrorKind::Unsupported, p, "select expressions"));
    }
    if (at(p) != '}') return std::unexpected(error_at(ParserErrorKind::ExpectedToken, p, "}"));
    ++p;
    return expression;
  }

  // The order of the tests decides which error is reported. "-5" is a number literal because
  // digits are tested first, "-x" is a term reference, and "NUMBER(" is a function call because an
  // identifier directly followed by "(" is one.
  Result<Expression> parse_inline_expression(std::size_t& p) {
    const char c = at(p);
    if (c == '"') {
      Result<std::string> literal = parse_string_literal(p);
      if (!literal) return std::unexpected(literal.error());
      return StringLiteral{std::move(*literal)};
    }
    if (c == '$') {
      const std::size_t end = skip_identifier(p + 1);
      // A "$" not followed by a letter is reported at the character after it.
      if (end == p + 1) return std::unexpected(error_at(ParserErrorKind::ExpectedIdentifier, p + 1));
      std::string name(src_.substr(p + 1, end - p - 1));
      p = end;
      return VariableReference{std::move(name)};
    }
    if (c == '{') return std::unexpected(error_at(ParserErrorKind::Unsupported, p, "nested placeables"));
    if (is_digit(c) || (c == '-' && is_digit(at(p + 1)))) {
      return std::unexpected(error_at(ParserErrorKind::Unsupported, p, "number literals"));
    }
    if (c == '-') return std::unexpected(error_at(ParserErrorKind::Unsupported, p, "term references"));
    if (is_alpha(c)) {
      const std::size_t end = skip_identifier(p);
      const char* what = at(end) == '(' ? "function calls" : "message references";
      return std::unexpected(error_at(ParserErrorKind::Unsupported, p, what));
    }
    return std::unexpected(error_at(ParserErrorKind::ExpectedInlineExpression, p));
  }

  // p is at the opening quote; leaves p after the closing one.
  Result<std::string> parse_string_literal(std::size_t& p) {
    // A literal must close on its own line. Bytes other than escapes are copied as they are, so
    // UTF-8 text passes through unchanged.
    std::string value;
    ++p;
    for (;;) {
      if (at_end(p) || is_line_end(p)) {
        return std::unexpected(error_at(ParserErrorKind::UnterminatedStringLiteral, p));
      }
      const char c = src_[p];
      if (c == '"') {
        ++p;
        return value;
      }
      if (c != '\\') {
        value += c;
        ++p;
        continue;
      }
      Result<void> escape = parse_escape(p, value);
      if (!escape) return std::unexpected(escape.error());
    }
  }

  // p is at the backslash.
  Result<void> parse_escape(std::size_t& p, std::string& out) {
    const std::size_t start = p;
    const char kind = at(p + 1);
    if (kind == '\\' || kind == '"') {
      out += kind;
      p += 2;
      return {};
    }
    if (kind != 'u' && kind != 'U') {
      // The detail is the backslash plus the whole UTF-8 character after it.
      const std::size_t end = p + 1 + char_len(p + 1);
      return std::unexpected(ParserError{ParserErrorKind::UnknownEscapeSequence,
                                         std::string(src_.substr(start, end - start)), start, end});
    }
    const std::size_t digits = kind == 'u' ? 4 : 6;
    std::size_t q = p + 2;
    std::uint32_t cp = 0;
    while (q < p + 2 + digits && !at_end(q) && is_hex(src_[q])) {
      cp = cp * 16 + hex_value(src_[q]);
      ++q;
    }
    const bool valid = q == p + 2 + digits && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!valid) {
      return std::unexpected(ParserError{ParserErrorKind::InvalidUnicodeEscapeSequence,
                                         std::string(src_.substr(start, q - start)), start, q});
    }
    append_utf8(out, cp);
    p = q;
    return {};
  }

  // Borrowed: the result holds only strings copied out of it, so the source need only outlive the
  // parse call.
  std::string_view src_;
};

}  // namespace

// A fresh Parser for each call, so calls share no state.
ParseResult parse(std::string_view source) { return Parser(source).run(); }

}  // namespace i18n::fluent
