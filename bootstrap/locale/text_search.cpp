// The default text-search configuration of the new cluster, chosen from its LC_CTYPE.
#include <array>
#include <string>

#include "bootstrap/locale/encoding.h"
#include "bootstrap/locale/locale_name.h"
#include "bootstrap/logging.h"
#include "bootstrap/params/params.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::encoding {

namespace {

// One text-search configuration and the lookup texts that select it.
struct SearchLanguage {
  std::string_view configuration;
  // Language codes and English language names; empty slots unused.
  std::array<std::string_view, 4> inputs;
};

// get_search_language scans entries in order and returns the first whose inputs contain the text,
// so an input should appear in one entry only.
constexpr SearchLanguage kSearchLanguages[] = {
    {"arabic", {"ar", "Arabic"}},
    {"armenian", {"hy", "Armenian"}},
    {"basque", {"eu", "Basque"}},
    {"catalan", {"ca", "Catalan"}},
    {"danish", {"da", "Danish"}},
    {"dutch", {"nl", "Dutch"}},
    {"english", {"C", "POSIX", "en", "English"}},
    {"finnish", {"fi", "Finnish"}},
    {"french", {"fr", "French"}},
    {"german", {"de", "German"}},
    {"greek", {"el", "Greek"}},
    {"hindi", {"hi", "Hindi"}},
    {"hungarian", {"hu", "Hungarian"}},
    {"indonesian", {"id", "Indonesian"}},
    {"irish", {"ga", "Irish"}},
    {"italian", {"it", "Italian"}},
    // The server's snowball set creates a lithuanian configuration.
    {"lithuanian", {"lt", "Lithuanian"}},
    {"nepali", {"ne", "Nepali"}},
    {"norwegian", {"no", "Norwegian"}},
    {"portuguese", {"pt", "Portuguese"}},
    {"romanian", {"ro"}},
    {"russian", {"ru", "Russian"}},
    {"serbian", {"sr", "Serbian"}},
    {"spanish", {"es", "Spanish"}},
    {"swedish", {"sv", "Swedish"}},
    {"tamil", {"ta", "Tamil"}},
    {"turkish", {"tr", "Turkish"}},
    {"yiddish", {"yi", "Yiddish"}},
};

constexpr std::string_view kFallbackConfiguration = "simple";

// The text whose language selects the configuration: C and POSIX names and paths are
// looked up whole, every other name by its language code.
Result<std::string> lookup_text(const std::string& language) {
  // The part before the first '.' is kept, so "en_US.UTF-8" becomes "en_US"; with no '.' the find
  // gives npos and the whole text is kept.
  const std::string_view name = std::string_view(language).substr(0, language.find('.'));
  // C, POSIX and paths are returned whole, including any code set, and are matched against the
  // table as they are.
  if (name == "C" || name == "POSIX" || name.starts_with('/')) return language;
  // A modifier that follows a code set has already been cut off with it; one directly after the
  // territory, as in "de_DE@euro", is parsed and dropped.
  auto parsed = locale_name::parse_locale_name(name);
  if (!parsed) return std::unexpected(BootstrapError(error::LocaleError{parsed.error()}));
  return std::string(parsed->language);
}

}  // namespace

std::optional<std::string> get_search_language(std::string_view language) {
  for (const auto& entry : kSearchLanguages) {
    for (std::string_view input : entry.inputs) {
      // Empty slots are skipped so that an empty lookup text never selects a configuration; the
      // comparison is case-sensitive.
      if (!input.empty() && input == language) return std::string(entry.configuration);
    }
  }
  return std::nullopt;
}

Result<void> set_search_config(params::Opt& opt) {
  const std::string& lc_ctype = opt.locale_config.lc_ctype;
  // A plain "C" becomes "en" and so selects "english"; "fr_FR.UTF-8" becomes "fr_FR", then "fr",
  // then "french".
  auto lookup = lookup_text(lc_ctype == "C" ? std::string("en") : lc_ctype);
  if (!lookup) return std::unexpected(lookup.error());
  const std::optional<std::string> found = get_search_language(*lookup);

  // A configuration given by the user is kept; a different table match for the locale is only
  // logged, and a locale with no match gets "simple".
  if (opt.text_search_config.empty()) {
    opt.text_search_config = found.value_or(std::string(kFallbackConfiguration));
  } else if (found && *found != opt.text_search_config) {
    logging::info(i18n::I18n::i18n("error_params_text_search",
                                   {{"name", opt.text_search_config}, {"locale", lc_ctype}}));
  }
  logging::info(i18n::I18n::i18n("print_text_search", {{"name", opt.text_search_config}}));
  return {};
}

}  // namespace orvik_bootstrap::encoding
