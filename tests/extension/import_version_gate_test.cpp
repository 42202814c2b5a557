// The source must answer version() as an orvik server of 1.5.0 or later.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace extension_tests {
namespace {

using ImportVersionGate = ImportTest;

TEST_F(ImportVersionGate, SourceVersionTextDecides) {
  ASSERT_TRUE(on_both({"CREATE TABLE vt (a int)"}));
  ASSERT_TRUE(on_source({"INSERT INTO vt SELECT generate_series(1, 10)"}));
  const std::string not_orvik = "Remote server must be ORVIK-server.";
  const std::string too_old = "You must use at least 1.5.0 version ORVIK-server but used: ";
  struct Case {
    std::string answer;
    std::string message;  // "" when the import goes through
  };
  const std::vector<Case> cases = {
      {"ORVIK 1.5", ""},
      {"ORVIK 1.4.999", too_old + "1.4.999"},
      {"ORVIK 2", ""},
      {"ORVIK 1.5.0beta", ""},
      {"ORVIK x.9", too_old + "0.0.0"},
      {"ORVIK 1.4", too_old + "1.4.0"},
      {"ORVIK 1.x.7", too_old + "1.0.0"},
      // White space around the number, also beyond ASCII, does not count.
      {"ORVIK \t 1.5.1 on x86_64 \n", ""},
      {"ORVIK \u3000\u00a01.4.2\u2003", too_old + "1.4.2"},
      {"PostgreSQL 15.10 on x86_64-pc-linux-gnu, compiled by gcc", not_orvik},
      {"orvik 1.5.2", not_orvik},
      {" ORVIK 1.5.2", not_orvik},
      {"ORVIK", not_orvik},
      {"ORV", not_orvik},
  };
  std::size_t passed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(pair().set_source_version(c.answer).ok);
    ASSERT_EQ(value(pair().source(), "SELECT pg_catalog.version()"), c.answer);
    expect_import("vt", c.message, passed);
  }
  // A refused source is never asked for a backup.
  EXPECT_EQ(pair().proxy().record().texts("removed").size(), passed);
}

}  // namespace
}  // namespace extension_tests
