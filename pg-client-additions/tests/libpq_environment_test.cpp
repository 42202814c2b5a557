// The environment that libpq would fill a connection's settings from is out
// of its sight while a connection starts, and back afterwards.
#include "pg-client-additions/vantar/libpq_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using vantar::libpq_environment::Hidden;
using vantar::libpq_environment::variable_names;

// Keeps an unset variable apart from one set to an empty string.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(LibpqEnvironment, CoversTheOptionsDefaultsAndWhatLibpqReadsBesides) {
  // Only checks that each listed name is present; the list may hold more.
  const auto& names = variable_names();
  for (const char* name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGPASSWORD", "PGPASSFILE",
                           "PGOPTIONS", "PGAPPNAME", "PGSERVICE", "PGREQUIREPEER", "PGSSLMODE", "PGCONNECT_TIMEOUT",
                           "PGSERVICEFILE", "PGSYSCONFDIR", "PGREQUIRESSL", "PGDATESTYLE", "PGTZ", "PGGEQO"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(LibpqEnvironment, HiddenWhileHeldAndBackAfter) {
  // The previous values are saved so the end of the test can put the environment back for later
  // tests.
  const auto before_port = env("PGPORT"), before_service = env("PGSERVICE"), before_host = env("PGHOST");
  ::setenv("PGPORT", "5999", 1);
  ::setenv("PGSERVICE", "trap", 1);
  ::unsetenv("PGHOST");
  ::setenv("ORVIK_UNRELATED", "kept", 1);
  {
    // While it lives, the libpq variables are unset and a variable outside that list is left
    // alone.
    const Hidden hidden;
    EXPECT_EQ(env("PGPORT"), std::nullopt);
    EXPECT_EQ(env("PGSERVICE"), std::nullopt);
    EXPECT_EQ(env("ORVIK_UNRELATED"), "kept");
  }
  // After destruction each variable returns to its earlier state, and one that was unset, like
  // PGHOST, stays unset rather than becoming empty.
  EXPECT_EQ(env("PGPORT"), "5999");
  EXPECT_EQ(env("PGSERVICE"), "trap");
  EXPECT_EQ(env("PGHOST"), std::nullopt);
  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  };
  restore("PGPORT", before_port);
  restore("PGSERVICE", before_service);
  restore("PGHOST", before_host);
  ::unsetenv("ORVIK_UNRELATED");
}

}  // namespace
