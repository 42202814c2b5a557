/*
 * Finds codes in the generated tables by binary search, which needs their byte-wise sort. Lookups
 * are case-sensitive, so a language code must be lower case and a country code upper case.
 */
#include "bootstrap/locale/iso_codes.h"

#include <algorithm>

namespace orvik_bootstrap::iso_codes {

bool is_language_code(std::string_view code) {
  return std::ranges::binary_search(language_codes(), code);
}

bool is_country_code(std::string_view code) {
  return std::ranges::binary_search(country_codes(), code);
}

}  // namespace orvik_bootstrap::iso_codes
