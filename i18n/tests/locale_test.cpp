// Language tags and the user's locale.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "i18n/locale/language_identifier.h"
#include "i18n/locale/user_locale.h"

namespace i18n::locale {
namespace {

// Each input maps to its expected canonical string, covering case folding ("EN"), '_' separators,
// title-case scripts, three-digit regions and variants.
TEST(LanguageIdentifier, ValidTagsInCanonicalForm) {
  const std::map<std::string, std::string> cases = {
      {"en", "en"},           {"ru", "ru"},           {"EN", "en"},
      {"en-US", "en-US"},     {"en_us", "en-US"},     {"sr-latn-rs", "sr-Latn-RS"},
      {"es-419", "es-419"},   {"ast", "ast"},         {"de-CH-1996", "de-CH-1996"},
      {"sl-rozaj-biske", "sl-rozaj-biske"},           {"zh-Hant", "zh-Hant"},
  };
  for (const auto& [tag, canonical] : cases) {
    auto id = parse_language_identifier(tag);
    // ASSERT leaves the test at the first tag that fails to parse, before *id is dereferenced on
    // the next line.
    ASSERT_TRUE(id) << tag << ": " << id.error();
    EXPECT_EQ(id->to_string(), canonical) << tag;
  }
}

// The error names the subtag where parsing stopped: a trailing '-' leaves an empty subtag, and
// "ru.UTF-8" splits only at '-' and '_', so the language subtag read is "ru.UTF".
TEST(LanguageIdentifier, InvalidTags) {
  const std::map<std::string, std::string> cases = {
      {"", "The language subtag \"\" is invalid"},
      {"e", "The language subtag \"e\" is invalid"},
      {"engl", "The language subtag \"engl\" is invalid"},
      {"toolonglang", "The language subtag \"toolonglang\" is invalid"},
      {"r1", "The language subtag \"r1\" is invalid"},
      {"ru-", "The subtag \"\" is invalid"},
      {"en-US-x", "The subtag \"x\" is invalid"},
      {"en-U", "The subtag \"U\" is invalid"},
      {"ru.UTF-8", "The language subtag \"ru.UTF\" is invalid"},
      {"de-1996-1996", "The variant \"1996\" is repeated"},
  };
  for (const auto& [tag, text] : cases) {
    auto id = parse_language_identifier(tag);
    ASSERT_FALSE(id) << tag;
    EXPECT_EQ(id.error(), text) << tag;
  }
}

// The cases show LC_ALL winning over LANG, an empty LC_ALL counting as unset, and LC_MESSAGES
// being ignored.
TEST(UserLocale, TagFromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string tag;
  };
  const Case cases[] = {
      {{{"LANG", "ru_RU.UTF-8"}}, "ru-RU"},
      {{{"LANG", "de_DE.ISO-8859-1@euro"}}, "de-DE"},
      {{{"LANG", "sr_RS@latin"}}, "sr-RS"},
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, "en-GB"},
      {{{"LC_ALL", ""}, {"LANG", "ru_RU.UTF-8"}}, "ru-RU"},
      {{{"LC_ALL", "C"}, {"LANG", "ru_RU.UTF-8"}}, ""},
      {{{"LC_ALL", "C.UTF-8"}}, ""},
      {{{"LANG", "POSIX"}}, ""},
      {{{"LC_MESSAGES", "ru_RU.UTF-8"}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // The lookup answers only from the case's map, so the real process environment plays no part.
    EnvLookup env = [&c](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::string label;
    // The label lists the variables, so a failing expectation shows which environment produced it.
    for (const auto& [name, value] : c.env) label += name + "=" + value + " ";
    EXPECT_EQ(user_locale_tag(env), c.tag) << label;
  }
}

}  // namespace
}  // namespace i18n::locale
