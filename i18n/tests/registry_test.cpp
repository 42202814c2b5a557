// Registration, lookup and the choice of language.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "i18n/catalogs.h"
#include "i18n/tests/registry_fixture.h"

namespace i18n {
namespace {

using errors::I18NError;
using testing::Registry;

// ASSERT in a helper only returns from the helper, so the calling test carries on after a failed
// registration.
void add_both_catalogs(Registry& registry) {
  ASSERT_TRUE(registry.resources.add_resource("en", catalogs::en));
  ASSERT_TRUE(registry.resources.add_resource("ru", catalogs::ru));
}

TEST(Registry, LookupBeforeAnyRegistrationAndUnknownKeys) {
  Registry registry({{"LANG", "ru_RU.UTF-8"}});
  // With nothing registered, no language is chosen, so the placeholder has an empty language
  // before ": {".
  EXPECT_EQ(registry.resources.i18n("print_create_subdirs"), ": {print_create_subdirs}");
  EXPECT_EQ(registry.resources.current_language(), "");

  // The choice waits for the first lookup after a registration.
  add_both_catalogs(registry);
  // LANG "ru_RU.UTF-8" gives tag "ru-RU", whose first two letters match the "ru" bundle.
  EXPECT_EQ(registry.resources.i18n("no_such_key"), "ru: {no_such_key}");
  EXPECT_EQ(registry.resources.current_language(), "ru");
  // Neither lookup formatted with errors, so nothing reached the error sink.
  EXPECT_TRUE(registry.error_lines->empty());
}

TEST(Registry, UnknownKeyInEnglish) {
  Registry registry({{"LC_ALL", "C"}});
  add_both_catalogs(registry);
  // LC_ALL=C makes the user tag empty, so the choice falls to "en"; arguments do not change the
  // placeholder.
  EXPECT_EQ(registry.resources.i18n("no_such_key", {{"x", "v"}}), "en: {no_such_key}");
}

TEST(Registry, InvalidLanguageTagRegistersNothing) {
  Registry registry;
  // Each tag is rejected by the identifier parser before the catalog is parsed, so no bundle is
  // created.
  for (const char* tag : {"", "e", "e1", "english-", "en-US-x", "en--US"}) {
    auto added = registry.resources.add_resource(tag, "k = v\n");
    ASSERT_FALSE(added) << tag;
    EXPECT_EQ(added.error().kind(), I18NError::Kind::Locale) << tag;
    EXPECT_FALSE(added.error().display().empty()) << tag;
  }
  EXPECT_EQ(registry.resources.add_resource("e1", "k = v\n").error().display(),
            "The language subtag \"e1\" is invalid");
  EXPECT_TRUE(registry.resources.languages().empty());
  EXPECT_EQ(registry.resources.i18n("k"), ": {k}");
}

TEST(Registry, RepeatedKeyFailsButKeepsTheNewKeys) {
  Registry registry({{"LC_ALL", "C"}});
  add_both_catalogs(registry);
  // The first and third keys already exist in "en"; the error lists each repeated key with no
  // separator, and only new_key is added.
  auto added = registry.resources.add_resource(
      "en", "print_create_subdirs = Replaced\nnew_key = New text\nunknown = again\n");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind(), I18NError::Kind::Fluent);
  EXPECT_EQ(added.error().display(),
            "Overriding error message, print_create_subdirsOverriding error message, unknown");
  EXPECT_EQ(registry.resources.i18n("new_key"), "New text");
  EXPECT_EQ(registry.resources.i18n("print_create_subdirs"), "Creating subdirectories ...");
  // The failed catalog leaves languages_ as it was, in registration order.
  EXPECT_EQ(registry.resources.languages(), (std::vector<std::string>{"en", "ru"}));
}

TEST(Registry, RepeatedKeyInOneCatalogKeepsTheFirst) {
  Registry registry;
  // A key repeated inside one catalog keeps its first value, as the "eins" lookup below shows.
  auto added = registry.resources.add_resource("de", "a = eins\na = zwei\nb = drei\n");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().display(), "Overriding error message, a");
  // The language is not counted as registered, so lookups cannot choose it...
  EXPECT_TRUE(registry.resources.languages().empty());
  // ...until a later catalog for it succeeds.
  ASSERT_TRUE(registry.resources.add_resource("de", "c = vier\n"));
  // Only the successful catalog lists "de", yet "a" and "b" from the failed one stay in its
  // bundle.
  EXPECT_EQ(registry.resources.languages(), (std::vector<std::string>{"de"}));
  EXPECT_EQ(registry.resources.i18n("a"), "eins");
  EXPECT_EQ(registry.resources.i18n("b"), "drei");
}

TEST(Registry, RegisteringTheSameLanguageTwiceListsItOnce) {
  Registry registry;
  ASSERT_TRUE(registry.resources.add_resource("en", "a = A\n"));
  ASSERT_TRUE(registry.resources.add_resource("ru", "a = А\n"));
  // The second "en" catalog merges into the existing bundle, and add_resource does not list "en"
  // twice.
  ASSERT_TRUE(registry.resources.add_resource("en", "b = B\n"));
  EXPECT_EQ(registry.resources.languages(), (std::vector<std::string>{"en", "ru"}));
}

TEST(Registry, MissingKeyFallsBackToOtherLanguagesInOrder) {
  // English is current; "b" and "c" come from the fallback search in registration order, so "b" is
  // taken from "ru", not "uk".
  Registry registry({{"LANG", "en_US.UTF-8"}});
  ASSERT_TRUE(registry.resources.add_resource("en", "a = A\n"));
  ASSERT_TRUE(registry.resources.add_resource("ru", "a = А\nb = Б {$x}\n"));
  ASSERT_TRUE(registry.resources.add_resource("uk", "b = Б-uk\nc = В\n"));
  EXPECT_EQ(registry.resources.i18n("a"), "A");
  EXPECT_EQ(registry.resources.i18n("b", {{"x", "1"}}), "Б \u20681\u2069");
  EXPECT_EQ(registry.resources.i18n("c"), "В");
  // The unresolved text and the error line still name the current language.
  EXPECT_EQ(registry.resources.i18n("d"), "en: {d}");
  // Without x, the "ru" text keeps the placeholder's source, and the single error line names the
  // current language "en", not the bundle the message came from.
  EXPECT_EQ(registry.resources.i18n("b"), "Б \u2068{$x}\u2069");
  ASSERT_EQ(registry.error_lines->size(), 1u);
  EXPECT_EQ(registry.error_lines->front(),
            "Error formatting string, language: en, string_id: b, errors: [UnknownVariable(\"x\")]");
}

struct ChoiceCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::string language;
};

// Failure reports name the case rather than dumping its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class LanguageChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Each case builds its own registry, so the one-time language choice starts fresh.
TEST_P(LanguageChoice, FollowsTheUserLocale) {
  const ChoiceCase& c = GetParam();
  Registry registry(c.env);
  add_both_catalogs(registry);
  const std::string subdirs = registry.resources.i18n("print_create_subdirs");
  EXPECT_EQ(registry.resources.current_language(), c.language);
  // The formatted text confirms which bundle the lookup used.
  EXPECT_EQ(subdirs, c.language == "ru" ? "Создание подкаталогов ..." : "Creating subdirectories ...");
}

// The cases cover LC_ALL over LANG, C and POSIX giving English, the prefix match of "ru_UA", and
// case-sensitive matching: "RU_RU" finds no "RU" bundle.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageChoice,
    ::testing::Values(ChoiceCase{"RussianLang", {{"LANG", "ru_RU.UTF-8"}}, "ru"},
                      ChoiceCase{"CLocaleWinsOverLang", {{"LC_ALL", "C"}, {"LANG", "ru_RU.UTF-8"}}, "en"},
                      ChoiceCase{"PosixLcAll", {{"LC_ALL", "POSIX"}, {"LANG", "ru_RU.UTF-8"}}, "en"},
                      ChoiceCase{"GermanFallsBackToEnglish", {{"LANG", "de_DE.UTF-8"}}, "en"},
                      ChoiceCase{"LcAllWins", {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ru"},
                      ChoiceCase{"EmptyLcAllIsUnset", {{"LC_ALL", ""}, {"LANG", "ru_RU.UTF-8"}}, "ru"},
                      ChoiceCase{"RussianInUkraine", {{"LANG", "ru_UA"}}, "ru"},
                      ChoiceCase{"CUtf8", {{"LANG", "C.UTF-8"}}, "en"},
                      ChoiceCase{"NothingSet", {}, "en"},
                      ChoiceCase{"OneLetterTag", {{"LANG", "r"}}, "en"},
                      ChoiceCase{"UpperCaseTagIsNotAMatch", {{"LANG", "RU_RU.UTF-8"}}, "en"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LanguageChoice, FirstRegisteredWhenNeitherUserLanguageNorEnglish) {
  Registry registry({{"LANG", "de_DE.UTF-8"}});
  ASSERT_TRUE(registry.resources.add_resource("ru", "a = А\n"));
  ASSERT_TRUE(registry.resources.add_resource("uk", "a = А-uk\n"));
  // Neither "de" nor "en" has a bundle, so the first entry of languages_, "ru", is used.
  EXPECT_EQ(registry.resources.i18n("a"), "А");
  EXPECT_EQ(registry.resources.current_language(), "ru");
}

TEST(LanguageChoice, IsMadeOnce) {
  Registry registry({{"LANG", "ru_RU.UTF-8"}});
  add_both_catalogs(registry);
  EXPECT_EQ(registry.resources.i18n("unknown"), "неизвестен");
  (*registry.env_vars)["LC_ALL"] = "C";
  // Changing LC_ALL after the first lookup has no effect, because current_language_ is already
  // set.
  EXPECT_EQ(registry.resources.i18n("unknown"), "неизвестен");
  EXPECT_EQ(registry.resources.current_language(), "ru");
}

}  // namespace
}  // namespace i18n
