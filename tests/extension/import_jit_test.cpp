// partial_import in a session where the JIT is on, against a source with the
// server's default JIT settings: none of the import's own statements is
// compiled, on either side, and the session's setting is what it was.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "import_fixture.h"

namespace extension_tests {
namespace {

using ImportJit = ImportTest;

// Whether a server process has the JIT provider's library mapped: a process
// loads it for the first statement it compiles and keeps it.
bool maps_jit_provider(const std::string& pid) {
  std::ifstream maps("/proc/" + pid + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("llvmjit") != std::string::npos) return true;
  return false;
}

// What a session logs at DEBUG1 as it loads the JIT provider.
constexpr const char* kProviderProbe = "probing availability of JIT provider";

TEST_F(ImportJit, NoStatementOfTheImportIsCompiledAndTheSettingStays) {
  ASSERT_TRUE(on_both({"CREATE TABLE items (id int PRIMARY KEY, body text)"}));
  ASSERT_TRUE(on_source({"INSERT INTO items SELECT g, md5(g::text) FROM generate_series(1, 50) g",
                         // The import's sessions there log it when they load the provider.
                         "ALTER DATABASE orvik SET log_min_messages = debug1"}));
  ASSERT_TRUE(on_target({"CREATE TABLE only_here (a int)"}));
  ASSERT_TRUE(session().query("SET jit = on", kQueryTimeout).ok);
  const std::string pid = session().query("SELECT pg_backend_pid()", kQueryTimeout).scalar();
  ASSERT_FALSE(pid.empty());
  auto show_jit = [&] { return session().query("SHOW jit", kQueryTimeout).scalar(); };
  ASSERT_FALSE(maps_jit_provider(pid));

  auto r = import({"items"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  EXPECT_FALSE(maps_jit_provider(pid));
  EXPECT_EQ(show_jit(), "on");
  EXPECT_EQ(pair().source().server_log().find(kProviderProbe), std::string::npos);

  EXPECT_FALSE(import({"only_here"}).ok);
  EXPECT_EQ(show_jit(), "on");
  EXPECT_FALSE(maps_jit_provider(pid));

  // Either side shows a statement that is compiled.
  ASSERT_TRUE(session().query("SET jit_above_cost = 0", kQueryTimeout).ok);
  ASSERT_TRUE(session().query("SELECT count(*) FROM pg_catalog.pg_class", kQueryTimeout).ok);
  EXPECT_TRUE(maps_jit_provider(pid));
  auto source = pair().source().connect();
  ASSERT_TRUE(source->query("SET jit_above_cost = 0", kQueryTimeout).ok);
  ASSERT_TRUE(source->query("SELECT count(*) FROM pg_catalog.pg_class", kQueryTimeout).ok);
  EXPECT_NE(pair().source().server_log().find(kProviderProbe), std::string::npos);
}

}  // namespace
}  // namespace extension_tests
