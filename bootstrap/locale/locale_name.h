#pragma once

#include <expected>
#include <string_view>

#include "bootstrap/error.h"

namespace orvik_bootstrap::locale_name {

// The parts of a POSIX locale name "language[_TERRITORY][.CodeSet][@modifier]",
// as views into the parsed text; an absent part is empty.
struct LocaleName {
  std::string_view language;
  std::string_view territory;
  std::string_view code_set;
  std::string_view modifier;
};

// Parses a locale name and checks its language against ISO 639 and its territory against
// ISO 3166. The C and POSIX names and paths are not locale names of this form: callers
// handle them before parsing.
std::expected<LocaleName, error::LocaleErrorKind> parse_locale_name(std::string_view text);

}  // namespace orvik_bootstrap::locale_name
