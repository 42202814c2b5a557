/*
 * Turns a parsed Pattern into text in a single pass. Texts and string literals are copied, and
 * variable references are looked up in the arguments. Each missing argument is both written back
 * into the text and added to the caller's error list, so formatting never stops early.
 */
#include "i18n/fluent/format.h"

#include <variant>

namespace i18n::fluent {

namespace {

constexpr std::string_view kFirstStrongIsolate = "\u2068";
constexpr std::string_view kPopDirectionalIsolate = "\u2069";

// Numbers are written with std::to_string, so 42 gives "42".
std::string arg_text(const ArgValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::to_string(std::get<std::uint64_t>(value));
}

}  // namespace

std::string FormatError::debug() const { return "UnknownVariable(\"" + missing_variable + "\")"; }

std::string debug_list(const std::vector<FormatError>& errors) {
  std::string out = "[";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) out += ", ";
    out += errors[i].debug();
  }
  return out + "]";
}

std::string format_pattern(const Pattern& pattern, const Args& args, std::vector<FormatError>& errors) {
  // Isolation depends on the element count. "Hi, {$n}" has two elements, so its argument is
  // wrapped; a value that is only "{$n}" has one element and is not.
  const bool isolate = pattern.elements.size() > 1;
  std::string out;
  for (const PatternElement& element : pattern.elements) {
    if (const auto* text = std::get_if<TextElement>(&element)) {
      out += text->value;
      continue;
    }
    const Expression& expression = std::get<Placeable>(element).expression;
    if (const auto* literal = std::get_if<StringLiteral>(&expression)) {
      out += literal->value;
      continue;
    }
    const std::string& name = std::get<VariableReference>(expression).name;
    if (isolate) out += kFirstStrongIsolate;
    auto it = args.find(name);
    if (it != args.end()) {
      out += arg_text(it->second);
    } else {
      out += "{$" + name + "}";
      // Errors are appended and the list is never cleared, so one list can gather the errors of
      // several calls.
      errors.push_back({name});
    }
    if (isolate) out += kPopDirectionalIsolate;
  }
  return out;
}

}  // namespace i18n::fluent
