#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "i18n/args.h"
#include "i18n/errors.h"

namespace i18n {

// Facade over the process-wide message registry; every call holds the
// registry's lock for its whole duration.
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
