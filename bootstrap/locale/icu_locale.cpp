/*
 * Accepts a candidate ICU locale name by its characters alone: it must be non-empty, and each byte
 * must be an ASCII letter, a digit or one of six punctuation marks.
 */
#include "bootstrap/locale/icu_locale.h"

#include <algorithm>

namespace orvik_bootstrap::locale_name {

namespace {

bool is_name_char(char c) {
  // Explicit ASCII ranges are used rather than the C character classes, so the current locale
  // cannot change the result.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_@=;.").find(c) != std::string_view::npos;
}

}  // namespace

bool is_icu_locale_name(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_name_char);
}

}  // namespace orvik_bootstrap::locale_name
