#pragma once

#include <string>
#include <vector>

#include "i18n/args.h"
#include "i18n/fluent/ast.h"

namespace i18n::fluent {

// A problem met while formatting; the text is still produced.
struct FormatError {
  std::string missing_variable;  // the argument that was not supplied

  // "UnknownVariable(\"<name>\")"
  std::string debug() const;
};

// "[<error>, <error>]"
std::string debug_list(const std::vector<FormatError>& errors);

// Formats a value with the arguments. In a value of several elements each
// argument is wrapped in U+2068 ... U+2069 so that right-to-left arguments do
// not reorder the text around them; string literals are not wrapped. A missing
// argument is written as "{$name}" and reported in `errors`.
std::string format_pattern(const Pattern& pattern, const Args& args, std::vector<FormatError>& errors);

}  // namespace i18n::fluent
