/*
 * Checks how a text-search configuration is chosen from the LC_CTYPE locale name.
 * set_search_config reads opt.locale_config.lc_ctype, checks the name's shape, then its language
 * and territory against the ISO code tables. On success it stores the configuration for that
 * language, or "simple", in opt.text_search_config and prints the choice to stdout. On failure it
 * returns a LocaleError of a given kind, prints nothing and leaves the field empty. Further tests
 * cover get_search_language, parse_locale_name and the sort order of the code tables, then run
 * every locale listed by the system through the checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "bootstrap/locale/encoding.h"
#include "bootstrap/locale/iso_codes.h"
#include "bootstrap/locale/locale_name.h"
#include "bootstrap/params/params.h"
#include "i18n/i18n.h"
#include "log_capture.h"

namespace orvik_bootstrap::encoding {
namespace {

using error::LocaleErrorKind;
using testing_support::captured_stdout;

// Built from the same catalog message as the code under test, so the expected text follows the
// installed translations.
std::string chosen_line(const std::string& name) {
  return i18n::I18n::i18n("print_text_search", {{"name", name}}) + "\n";
}

// Printed before the chosen line when a configuration given in advance differs from the one the
// locale's language implies.
std::string mismatch_line(const std::string& name, const std::string& locale) {
  return i18n::I18n::i18n("error_params_text_search", {{"name", name}, {"locale", locale}}) + "\n";
}

class SetSearchConfig : public ::testing::Test {
 protected:
  // The helpers above call i18n, so the catalogs must be installed before any test builds an
  // expected line.
  void SetUp() override { testing_support::install_logger_and_catalogs(); }
};

TEST_F(SetSearchConfig, ChoosesTheConfigurationOfTheCtypeLanguage) {
  struct Case {
    const char* lc_ctype;
    const char* expected;
  };
  // Only the language part decides; territory, code set and modifier are ignored. C and POSIX give
  // english, and any name with no mapped configuration gives "simple".
  const Case cases[] = {
      {"en_US.UTF-8", "english"},
      {"ru_RU.UTF-8", "russian"},
      {"de_DE", "german"},
      {"de_DE@euro", "german"},
      {"sv_SE.UTF-8", "swedish"},
      {"pt_BR.UTF-8", "portuguese"},
      {"ro_RO.UTF-8", "romanian"},
      {"lt_LT.UTF-8", "lithuanian"},
      {"sr_RS.UTF-8@latin", "serbian"},
      {"en", "english"},
      {"C", "english"},
      {"POSIX", "english"},
      // A language without a configuration of its own, and a three-letter code.
      {"ja_JP.UTF-8", "simple"},
      {"ast_ES.UTF-8", "simple"},
      // The C locale with a code set and paths are looked up whole and match nothing.
      {"C.UTF-8", "simple"},
      {"C.utf8", "simple"},
      {"/usr/lib/locale/en_US.utf8", "simple"},
  };
  for (const auto& c : cases) {
    params::Opt opt;
    opt.locale_config.lc_ctype = c.lc_ctype;
    Result<void> r;
    // captured_stdout runs the lambda and returns what it printed, so r is assigned inside it.
    const std::string out = captured_stdout([&] { r = set_search_config(opt); });
    ASSERT_TRUE(r.has_value()) << c.lc_ctype << ": " << r.error().display();
    EXPECT_EQ(opt.text_search_config, c.expected) << c.lc_ctype;
    EXPECT_EQ(out, chosen_line(c.expected)) << c.lc_ctype;
  }
}

TEST_F(SetSearchConfig, MalformedCtypeNamesFailWithTheirKind) {
  struct Case {
    const char* lc_ctype;
    LocaleErrorKind kind;
  };
  // The shape check runs before the table lookups. A name with no language part gives EmptyString,
  // and "english" passes the shape check but fails the language table.
  const Case cases[] = {
      {"", LocaleErrorKind::EmptyString},
      {".UTF-8", LocaleErrorKind::EmptyString},
      {"en_us.UTF-8", LocaleErrorKind::RegexFailure},  // territory in lower case
      {"EN_US.UTF-8", LocaleErrorKind::RegexFailure},
      {"e_US.UTF-8", LocaleErrorKind::RegexFailure},
      {"en_U.UTF-8", LocaleErrorKind::RegexFailure},
      {"en-US.UTF-8", LocaleErrorKind::RegexFailure},
      {"en_US_X", LocaleErrorKind::RegexFailure},
      {"en_US@", LocaleErrorKind::RegexFailure},
      {"en_US@euro!", LocaleErrorKind::RegexFailure},
      {"en_US@de-DE", LocaleErrorKind::RegexFailure},
      {" en_US", LocaleErrorKind::RegexFailure},
      {"CC", LocaleErrorKind::RegexFailure},
      {"xx_US.UTF-8", LocaleErrorKind::InvalidLanguageCode},
      {"english_US.UTF-8", LocaleErrorKind::InvalidLanguageCode},
      {"zz", LocaleErrorKind::InvalidLanguageCode},
      {"en_XX.UTF-8", LocaleErrorKind::InvalidCountryCode},
      {"xx_XX.UTF-8", LocaleErrorKind::InvalidLanguageCode},  // the language is checked first
  };
  for (const auto& c : cases) {
    params::Opt opt;
    opt.locale_config.lc_ctype = c.lc_ctype;
    Result<void> r;
    const std::string out = captured_stdout([&] { r = set_search_config(opt); });
    ASSERT_FALSE(r.has_value()) << c.lc_ctype;
    ASSERT_TRUE(r.error().is<error::LocaleError>()) << c.lc_ctype;
    EXPECT_EQ(r.error().as<error::LocaleError>().description, c.kind)
        << c.lc_ctype << " gave " << error::kind_name(r.error().as<error::LocaleError>().description);
    // The displayed error is the localized locale-error message followed by the kind's name.
    EXPECT_EQ(r.error().display(),
              i18n::I18n::i18n("error_params_locale") + " " + error::kind_name(c.kind));
    // A failed choice leaves nothing behind.
    EXPECT_EQ(opt.text_search_config, "") << c.lc_ctype;
    EXPECT_EQ(out, "") << c.lc_ctype;
  }
}

TEST_F(SetSearchConfig, GivenConfigurationIsKeptAndAMismatchIsNoted) {
  struct Case {
    const char* given;
    const char* lc_ctype;
    bool notice;
  };
  // A notice needs a configuration derived from the locale that differs from the given one; the
  // given value is kept either way.
  const Case cases[] = {
      {"english", "ru_RU.UTF-8", true},
      {"simple", "de_DE.UTF-8", true},
      {"russian", "ru_RU.UTF-8", false},
      {"english", "C", false},
      // No configuration is found for these, so nothing can mismatch.
      {"german", "C.UTF-8", false},
      {"english", "ja_JP.UTF-8", false},
  };
  for (const auto& c : cases) {
    params::Opt opt;
    opt.text_search_config = c.given;
    opt.locale_config.lc_ctype = c.lc_ctype;
    Result<void> r;
    const std::string out = captured_stdout([&] { r = set_search_config(opt); });
    ASSERT_TRUE(r.has_value()) << c.lc_ctype;
    EXPECT_EQ(opt.text_search_config, c.given);
    const std::string expected =
        (c.notice ? mismatch_line(c.given, c.lc_ctype) : std::string()) + chosen_line(c.given);
    EXPECT_EQ(out, expected) << c.given << " / " << c.lc_ctype;
  }
}

TEST(GetSearchLanguage, CodesAndEnglishNamesMatchExactly) {
  struct Case {
    const char* input;
    std::optional<std::string> expected;
  };
  // Only exact table entries match, in lower-case codes or capitalized English names, so "ro" maps
  // to romanian while "Romanian" gives nothing.
  const Case cases[] = {
      {"en", "english"}, {"English", "english"}, {"C", "english"}, {"POSIX", "english"},
      {"ru", "russian"}, {"Russian", "russian"}, {"ro", "romanian"}, {"lt", "lithuanian"},
      {"Lithuanian", "lithuanian"}, {"id", "indonesian"}, {"yi", "yiddish"},
      {"english", std::nullopt}, {"EN", std::nullopt}, {"Romanian", std::nullopt},
      {"en_US", std::nullopt}, {"C.UTF-8", std::nullopt}, {"", std::nullopt}, {"ja", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(get_search_language(c.input), c.expected) << c.input;
}

TEST(LocaleName, SplitsIntoItsParts) {
  auto name = locale_name::parse_locale_name("sr_RS.UTF-8@latin");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->language, "sr");
  EXPECT_EQ(name->territory, "RS");
  EXPECT_EQ(name->code_set, "UTF-8");
  EXPECT_EQ(name->modifier, "latin");

  // Lower-case "utf8" and a one-letter code set fail the shape check, while an underscore inside a
  // code set is accepted.
  EXPECT_EQ(locale_name::parse_locale_name("en_US.utf8").error(), LocaleErrorKind::RegexFailure);
  EXPECT_EQ(locale_name::parse_locale_name("en_US.U").error(), LocaleErrorKind::RegexFailure);
  EXPECT_TRUE(locale_name::parse_locale_name("en_US.ISO8859_15").has_value());
}

TEST(IsoCodes, TablesAreSortedAndHoldTheCodesLocaleNamesUse) {
  for (auto table : {iso_codes::language_codes(), iso_codes::country_codes()}) {
    ASSERT_FALSE(table.empty());
    // greater_equal finds any neighbouring pair that is not strictly ascending, which also catches
    // duplicates.
    EXPECT_TRUE(std::ranges::adjacent_find(table, std::ranges::greater_equal{}) == table.end())
        << "binary search needs strictly ascending codes";
  }
  for (const char* code : {"en", "eng", "ru", "ast", "fil", "yue", "ger", "aa", "zu"})
    EXPECT_TRUE(iso_codes::is_language_code(code)) << code;
  // A reserved range, upper case, the empty string and four letters are all rejected.
  for (const char* code : {"xx", "qaa-qtz", "qaa", "", "EN", "engl"})
    EXPECT_FALSE(iso_codes::is_language_code(code)) << code;
  for (const char* code : {"US", "GB", "RU", "SE", "AD", "ZW", "USA", "DEU"})
    EXPECT_TRUE(iso_codes::is_country_code(code)) << code;
  for (const char* code : {"XX", "us", "", "U", "EU"})
    EXPECT_FALSE(iso_codes::is_country_code(code)) << code;
}

// Every locale the C library can build must pass the name checks.
TEST_F(SetSearchConfig, AcceptsEveryLocaleTheSystemSupports) {
  // The list of locales the C library can build; the test is skipped where that file is absent.
  std::ifstream supported("/usr/share/i18n/SUPPORTED");
  if (!supported) GTEST_SKIP() << "/usr/share/i18n/SUPPORTED is missing (package locales)";
  std::string line;
  int checked = 0;
  // Reads at most 5000 lines. Each locale name is the text before the first space, and blank or
  // "#" lines are skipped.
  for (int n = 0; n < 5000 && std::getline(supported, line); ++n) {
    const std::string name = line.substr(0, line.find(' '));
    if (name.empty() || name.starts_with('#')) continue;
    params::Opt opt;
    opt.locale_config.lc_ctype = name;
    Result<void> r;
    captured_stdout([&] { r = set_search_config(opt); });
    EXPECT_TRUE(r.has_value()) << name << ": " << r.error().display();
    ++checked;
  }
  // More than 100 names must have been checked, so a nearly empty list cannot pass.
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace orvik_bootstrap::encoding
