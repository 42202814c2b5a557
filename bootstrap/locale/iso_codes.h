#pragma once

#include <span>
#include <string_view>

namespace orvik_bootstrap::iso_codes {

// The code tables, sorted byte-wise without duplicates (generated into iso_codes_data.cpp
// by tools/gen_iso_codes.py from Debian's iso-codes).
// Two- and three-letter language codes of ISO 639-2 and 639-3, lower case.
std::span<const std::string_view> language_codes();
// Two- and three-letter territory codes of ISO 3166-1, upper case.
std::span<const std::string_view> country_codes();

bool is_language_code(std::string_view code);
bool is_country_code(std::string_view code);

}  // namespace orvik_bootstrap::iso_codes
