#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace i18n::locale {

// A simple language identifier: language, optional script and region, and
// variants, in their canonical letter case. Extensions are not accepted.
struct LanguageIdentifier {
  std::string language;
  std::string script;
  std::string region;
  std::vector<std::string> variants;

  // The canonical form with "-" between subtags, e.g. "en-US".
  std::string to_string() const;
};

// Parses a tag such as "ru", "en-US" or "sr_Latn_RS"; "-" and "_" both
// separate subtags. The error is a text naming the offending subtag.
std::expected<LanguageIdentifier, std::string> parse_language_identifier(std::string_view tag);

}  // namespace i18n::locale
