// The process-wide registry behind i18n::I18n.
#include <gtest/gtest.h>

#include <cstdlib>

#include "i18n/catalogs.h"
#include "i18n/i18n.h"

namespace i18n {
namespace {

// One test, since the registry and its language choice live for the whole process.
TEST(Facade, RegistersThenFormatsInTheChosenLanguage) {
  ASSERT_EQ(::setenv("LC_ALL", "C", 1), 0);
  EXPECT_EQ(I18n::i18n("print_create_subdirs"), ": {print_create_subdirs}");

  ASSERT_TRUE(I18n::add_resource("en", catalogs::en));
  ASSERT_TRUE(I18n::add_resource("ru", catalogs::ru));
  auto bad = I18n::add_resource("ru", "broken\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), errors::I18NError::Kind::Parse);

  EXPECT_EQ(I18n::i18n("print_create_subdirs"), "Creating subdirectories ...");
  EXPECT_EQ(I18n::i18n("error_params_range", {{"min", 1u}, {"max", 1024u}}),
            "Possible value should be in range \u20681\u2069 to \u20681024\u2069");
  EXPECT_EQ(I18n::i18n("no_such_key"), "en: {no_such_key}");
}

}  // namespace
}  // namespace i18n
