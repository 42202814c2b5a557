/*
 * Parses a POSIX-style locale name into views of its parts in two stages. match_pattern runs a
 * Scanner over the text, takes each optional part only when its separator is present, and returns
 * RegexFailure for a short part or leftover text. parse_locale_name then checks the language, and
 * any territory, against the iso_codes tables. The views point into the caller's text, so that
 * text must outlive the LocaleName.
 */
#include "bootstrap/locale/locale_name.h"

#include "bootstrap/locale/iso_codes.h"

namespace orvik_bootstrap::locale_name {

namespace {

using error::LocaleErrorKind;

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return is_lower(c) || is_upper(c) || is_digit(c) || c == '_'; }
// Adding '-' to the word class lets a code set such as "UTF-8" be read as one part.
bool is_code_set_char(char c) { return is_word(c) || c == '-'; }

// Reads the input left to right; every part's character class excludes the separators
// that may follow it, so a greedy scan accepts exactly what the pattern accepts.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  template <typename Pred>
  std::string_view take_while(Pred pred) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && pred(text_[pos_])) ++pos_;
    // The result is empty when the first character already fails the predicate, so the callers'
    // length checks decide whether the part was present.
    return text_.substr(start, pos_ - start);
  }

  bool consume(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// language: [a-z]{2,}; territory: _[A-Z]{2,}; code set: .[A-Z][A-Za-z0-9_-]+; modifier: @\w+
std::expected<LocaleName, LocaleErrorKind> match_pattern(std::string_view text) {
  Scanner scan(text);
  LocaleName name;
  name.language = scan.take_while(is_lower);
  // "en_US.UTF-8@euro" yields "en", "US", "UTF-8" and "euro"; "e_US" stops here because its
  // language has only one letter.
  if (name.language.size() < 2) return std::unexpected(LocaleErrorKind::RegexFailure);
  if (scan.consume('_')) {
    name.territory = scan.take_while(is_upper);
    if (name.territory.size() < 2) return std::unexpected(LocaleErrorKind::RegexFailure);
  }
  if (scan.consume('.')) {
    name.code_set = scan.take_while(is_code_set_char);
    if (name.code_set.size() < 2 || !is_upper(name.code_set.front()))
      return std::unexpected(LocaleErrorKind::RegexFailure);
  }
  if (scan.consume('@')) {
    name.modifier = scan.take_while(is_word);
    if (name.modifier.empty()) return std::unexpected(LocaleErrorKind::RegexFailure);
  }
  // Text that no part's class takes fails here: "en-US" reads "en", finds no separator and is left
  // holding "-US".
  if (!scan.at_end()) return std::unexpected(LocaleErrorKind::RegexFailure);
  return name;
}

}  // namespace

std::expected<LocaleName, LocaleErrorKind> parse_locale_name(std::string_view text) {
  // An empty input is checked before the pattern so that it reports EmptyString rather than
  // RegexFailure.
  if (text.empty()) return std::unexpected(LocaleErrorKind::EmptyString);
  auto name = match_pattern(text);
  if (!name) return name;
  if (!iso_codes::is_language_code(name->language))
    return std::unexpected(LocaleErrorKind::InvalidLanguageCode);
  if (!name->territory.empty() && !iso_codes::is_country_code(name->territory))
    return std::unexpected(LocaleErrorKind::InvalidCountryCode);
  return name;
}

}  // namespace orvik_bootstrap::locale_name
