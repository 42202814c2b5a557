/*
 * Parses a language tag into a LanguageIdentifier and writes it back as text. The tag is split on
 * '-' or '_'. The first subtag must be a language, an optional script and then an optional region
 * are taken if they match, and every remaining subtag must be a distinct variant. Case is
 * normalised: language and variants to lower case, the script to title case and the region to
 * upper case, so "EN_latn_us" becomes "en-Latn-US".
 */
#include "i18n/locale/language_identifier.h"

#include <algorithm>

namespace i18n::locale {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

bool all_of(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string title(std::string_view s) {
  std::string out = lower(s);
  if (!out.empty()) out[0] = upper(out.substr(0, 1))[0];
  return out;
}

bool is_language(std::string_view s) {
  // Four letters are not a language subtag, so "abcd" is rejected here.
  return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) && all_of(s, is_alpha);
}

bool is_script(std::string_view s) { return s.size() == 4 && all_of(s, is_alpha); }

bool is_region(std::string_view s) {
  return (s.size() == 2 && all_of(s, is_alpha)) || (s.size() == 3 && all_of(s, is_digit));
}

bool is_variant(std::string_view s) {
  if (s.size() >= 5 && s.size() <= 8) return all_of(s, is_alnum);
  // A variant is five to eight letters or digits, or four characters starting with a digit, such
  // as "1996".
  return s.size() == 4 && is_digit(s[0]) && all_of(s, is_alnum);
}

std::vector<std::string_view> split_subtags(std::string_view tag) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Empty subtags are kept, so "en--US" gives "en", "", "US", and the empty one later fails as a
  // variant. At least one part is always returned, even for an empty tag.
  for (std::size_t i = 0; i <= tag.size(); ++i) {
    if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
      parts.push_back(tag.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

std::string LanguageIdentifier::to_string() const {
  std::string out = language;
  // Script and then region, each written only when set.
  for (const std::string* part : {&script, &region}) {
    if (!part->empty()) out += "-" + *part;
  }
  for (const std::string& variant : variants) out += "-" + variant;
  return out;
}

std::expected<LanguageIdentifier, std::string> parse_language_identifier(std::string_view tag) {
  const std::vector<std::string_view> parts = split_subtags(tag);
  // parts[0] always exists; an empty tag gives an empty first part, which fails here.
  if (!is_language(parts[0])) {
    return std::unexpected("The language subtag " + quoted(parts[0]) + " is invalid");
  }
  LanguageIdentifier id;
  id.language = lower(parts[0]);
  std::size_t i = 1;
  // The script is tried before the region; a subtag that is not a script may still be a region.
  if (i < parts.size() && is_script(parts[i])) id.script = title(parts[i++]);
  if (i < parts.size() && is_region(parts[i])) id.region = upper(parts[i++]);
  for (; i < parts.size(); ++i) {
    if (!is_variant(parts[i])) return std::unexpected("The subtag " + quoted(parts[i]) + " is invalid");
    std::string variant = lower(parts[i]);
    // Repeats are found on the lower-cased form, so "fonipa-FONIPA" is rejected.
    if (std::find(id.variants.begin(), id.variants.end(), variant) != id.variants.end()) {
      return std::unexpected("The variant " + quoted(parts[i]) + " is repeated");
    }
    id.variants.push_back(std::move(variant));
  }
  return id;
}

}  // namespace i18n::locale
