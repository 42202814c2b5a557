#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "i18n/errors.h"

namespace i18n {

// A named argument's value: a text, or a number written in plain decimal digits.
using ArgValue = std::variant<std::string, std::uint64_t>;
using Args = std::map<std::string, ArgValue, std::less<>>;

// Facade over the process-wide message registry.
class I18n {
 public:
  // Registers a Fluent catalog for a language tag such as "en".
  static std::expected<void, errors::I18NError> add_resource(std::string_view language,
                                                             std::string_view catalog);
  // The formatted message of `key` in the current language. Never fails: an
  // unresolvable key gives "<language>: {<key>}".
  static std::string i18n(std::string_view key, const Args& args = {});
};

}  // namespace i18n
