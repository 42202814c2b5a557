#pragma once

#include <string_view>
#include <vector>

#include "i18n/fluent/ast.h"
#include "i18n/fluent/parser_error.h"

namespace i18n::fluent {

struct ParseResult {
  Resource resource;                // the entries that parsed
  std::vector<ParserError> errors;  // in source order; each faulty entry is skipped
};

// Reads Fluent source: comments, blank lines and messages `key = value`,
// where a value may continue on lines indented further than the key and may
// hold `{$name}` and string-literal placeables. Terms, attributes, selectors,
// references and functions are reported as Unsupported.
ParseResult parse(std::string_view source);

}  // namespace i18n::fluent
