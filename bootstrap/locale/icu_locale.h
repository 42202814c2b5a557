#pragma once

#include <string_view>

namespace orvik_bootstrap::locale_name {

// Whether `text` can be an ICU locale name: a BCP 47 tag such as
// "de-DE-u-co-phonebk" or an ICU locale ID such as "de@collation=phonebook",
// made only of ASCII letters, digits and "-", "_", "@", "=", ";" and ".".
// Whether ICU knows the locale is left to the server.
bool is_icu_locale_name(std::string_view text);

}  // namespace orvik_bootstrap::locale_name
