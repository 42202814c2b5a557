/*
 * Checks how set_and_check_locale settles one locale category's name. It takes the category's
 * value (empty when not given), an optional --locale fallback and a setlocale category id. The
 * tests expect it to write the chosen name back into the value, or to return a ParamsError. A
 * given value wins over --locale, and --locale wins over the environment, where LC_ALL comes
 * before the category's own variable and that variable before LANG. POSIX becomes C, and the
 * process's own locale stays as it was. The fixture clears every locale variable in SetUp. Its
 * ProcessLocaleGuard restores all six categories afterwards, because setlocale changes the whole
 * process.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/params/params.h"
#include "i18n/i18n.h"
#include "log_capture.h"
#include "tests/support/scoped_env.h"

namespace orvik_bootstrap::params {
namespace {

// Pairs a setlocale category constant with the environment variable of the same name, so one loop
// can both query the process and set the variable.
struct Category {
  int id;
  const char* variable;
};

// The six categories every loop walks. LC_ALL is not one of them; the tests only clear it or set
// it as a variable.
constexpr std::array<Category, 6> kCategories = {{
    {LC_COLLATE, "LC_COLLATE"},
    {LC_CTYPE, "LC_CTYPE"},
    {LC_MONETARY, "LC_MONETARY"},
    {LC_NUMERIC, "LC_NUMERIC"},
    {LC_TIME, "LC_TIME"},
    {LC_MESSAGES, "LC_MESSAGES"},
}};

// Passing nullptr to setlocale only queries the category. The "(null)" text keeps comparisons and
// failure messages printable if setlocale gives no name.
std::string current_locale(int category) {
  const char* name = std::setlocale(category, nullptr);
  return name ? name : "(null)";
}

// Puts the process's six categories back as they were: setlocale is process-wide.
class ProcessLocaleGuard {
 public:
  // Saves the names in kCategories order, so the destructor can pair saved_[i] with
  // kCategories[i].
  ProcessLocaleGuard() {
    for (const auto& c : kCategories) saved_.push_back(current_locale(c.id));
  }
  // Puts back each category by index, using the order the constructor recorded.
  ~ProcessLocaleGuard() {
    for (std::size_t i = 0; i < kCategories.size(); ++i)
      std::setlocale(kCategories[i].id, saved_[i].c_str());
  }

 private:
  std::vector<std::string> saved_;
};

// Every test starts from an environment without locale variables.
class SetAndCheckLocale : public ::testing::Test {
 protected:
  // The catalogs must be in place before any test compares an error text. Both members below are
  // already built when SetUp runs, so the guard records the locale before any test changes it.
  void SetUp() override {
    testing_support::install_logger_and_catalogs();
    env_.unset("LC_ALL");
    env_.unset("LANG");
    for (const auto& c : kCategories) env_.unset(c.variable);
  }

  testsupport::ScopedEnv env_;
  // Declared after env_, so it is destroyed first: the locale is restored before env_ goes away.
  ProcessLocaleGuard process_locale_;
};

// With no value and no --locale, the name comes from the environment. For example, with
// LANG=de_DE.UTF-8 and LC_CTYPE=ru_RU.UTF-8, LC_CTYPE resolves to ru_RU.UTF-8 and LC_TIME to
// de_DE.UTF-8. With no variables at all, the result is "C".
TEST_F(SetAndCheckLocale, EmptyValueTakesTheCanonicalNameFromTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    int category;
    const char* expected;
  };
  const Case cases[] = {
      {{}, LC_CTYPE, "C"},
      {{{"LANG", "en_US.UTF-8"}}, LC_COLLATE, "en_US.UTF-8"},
      {{{"LANG", "C.UTF-8"}}, LC_CTYPE, "C.UTF-8"},
      {{{"LANG", "en_US.utf8"}}, LC_NUMERIC, "en_US.utf8"},
      // The category's own variable comes before LANG ...
      {{{"LANG", "de_DE.UTF-8"}, {"LC_CTYPE", "ru_RU.UTF-8"}}, LC_CTYPE, "ru_RU.UTF-8"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_CTYPE", "ru_RU.UTF-8"}}, LC_TIME, "de_DE.UTF-8"},
      // ... and LC_ALL before both.
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}, {"LC_ALL", "sv_SE.UTF-8"}},
       LC_MESSAGES, "sv_SE.UTF-8"},
  };
  for (const auto& c : cases) {
    // Each case sets its variables on its own ScopedEnv, which lives only for that loop iteration.
    testsupport::ScopedEnv env;
    for (const auto& [name, value] : c.env) env.set(name, value);
    std::string value;
    auto r = set_and_check_locale(value, std::nullopt, c.category);
    // gtest evaluates the streamed message only when the assertion fails, so r.error() is called
    // only when r holds no value.
    ASSERT_TRUE(r.has_value()) << c.expected << ": " << r.error().display();
    EXPECT_EQ(value, c.expected);
  }
}

// LANG alone is enough for every category when no other variable is set.
TEST_F(SetAndCheckLocale, AllSixCategoriesFollowLang) {
  env_.set("LANG", "en_GB.UTF-8");
  for (const auto& c : kCategories) {
    std::string value;
    ASSERT_TRUE(set_and_check_locale(value, std::nullopt, c.id).has_value()) << c.variable;
    EXPECT_EQ(value, "en_GB.UTF-8") << c.variable;
  }
}

TEST_F(SetAndCheckLocale, ExplicitValuesAndTheLocaleOption) {
  // LANG is set so that an explicit value or --locale is seen to win over the environment.
  env_.set("LANG", "de_DE.UTF-8");
  struct Case {
    const char* value;
    std::optional<std::string> locale;
    const char* expected;
  };
  const Case cases[] = {
      {"ru_RU.UTF-8", std::nullopt, "ru_RU.UTF-8"},
      {"sv_SE.UTF-8", std::nullopt, "sv_SE.UTF-8"},
      {"C", std::nullopt, "C"},
      {"POSIX", std::nullopt, "C"},
      {"C.UTF-8", std::nullopt, "C.UTF-8"},
      // --locale fills only a category that was not given ...
      {"", "ru_RU.UTF-8", "ru_RU.UTF-8"},
      {"", "C", "C"},
      // ... and never overrides one that was.
      {"en_US.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8"},
  };
  for (const auto& c : cases) {
    for (const auto& category : kCategories) {
      // value is an in/out argument, so it is reset from the case before every category.
      std::string value = c.value;
      auto r = set_and_check_locale(value, c.locale, category.id);
      ASSERT_TRUE(r.has_value()) << c.value << " " << category.variable << ": " << r.error().display();
      EXPECT_EQ(value, c.expected) << c.value << " " << category.variable;
    }
  }
}

// The unknown name, en_US without a code set, and an unknown LANG behind an empty value must all
// give the same catalog error.
TEST_F(SetAndCheckLocale, NameTheSystemLacksIsInvalid) {
  struct Case {
    const char* value;
    const char* lang;
  };
  const Case cases[] = {
      {"xx_YY.UTF-8", nullptr},
      {"en_US", nullptr},  // a language and territory the system has, but not without a code set
      {"", "xx_YY.UTF-8"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv env;
    if (c.lang) env.set("LANG", c.lang);
    // Saved so the test can prove that a failed check leaves LC_CTYPE as it found it.
    const std::string before = current_locale(LC_CTYPE);
    std::string value = c.value;
    auto r = set_and_check_locale(value, std::nullopt, LC_CTYPE);
    ASSERT_FALSE(r.has_value()) << c.value;
    ASSERT_TRUE(r.error().is<error::ParamsError>());
    EXPECT_EQ(r.error().display(), i18n::I18n::i18n("error_params_locale"));
    EXPECT_EQ(current_locale(LC_CTYPE), before);
  }
}

// Sets every category to sv_SE.UTF-8 and then calls the function for each requested name in each
// category. The requests include an empty one that falls back to LANG and one that fails.
TEST_F(SetAndCheckLocale, TheProgramsOwnLocaleIsLeftAsItWas) {
  // Start from something other than C, so that falling back to C cannot pass for a restore.
  for (const auto& c : kCategories) ASSERT_NE(std::setlocale(c.id, "sv_SE.UTF-8"), nullptr);
  env_.set("LANG", "de_DE.UTF-8");

  for (const char* requested : {"ru_RU.UTF-8", "", "C", "no_SUCH.UTF-8"}) {
    for (const auto& c : kCategories) {
      std::string value = requested;
      (void)set_and_check_locale(value, std::nullopt, c.id);
      // After every call, all six categories are checked, not only the one passed in.
      for (const auto& other : kCategories)
        EXPECT_EQ(current_locale(other.id), "sv_SE.UTF-8")
            << "after " << c.variable << "='" << requested << "', " << other.variable;
    }
  }
}

}  // namespace
}  // namespace orvik_bootstrap::params
