#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/support/process.h"

namespace {

TEST(LibraryExportsTest, ExactlyTheServerEntryPoints) {
  testsupport::RunOptions options;
  options.argv = {"nm", "-D", "--defined-only", RELGRAFT_LIBRARY};
  options.timeout = std::chrono::seconds(60);
  auto r = testsupport::run(options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> names;
  std::istringstream lines(r.out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"Pg_magic_func", "_PG_init", "pg_finfo_table_script", "table_script",
                                          "pg_finfo_partial_import", "partial_import", "orvik_init_error_handling",
                                          "orvik_generate_backtrace"}));
}

// The library as installed, and as the tests' server loads it: no debug information,
// which is most of its size, but the symbol table that backtrace files name frames from.
TEST(LibraryExportsTest, InstalledWithoutDebugInformationButWithItsSymbolTable) {
  for (const char* library : {RELGRAFT_INSTALLED_LIBRARY, RELGRAFT_STAGED_LIBRARY}) {
    SCOPED_TRACE(library);
    auto r = testsupport::run({.argv = {"readelf", "--section-headers", "--wide", library},
                               .timeout = std::chrono::seconds(60)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find(" .debug_"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" .symtab "), std::string::npos) << r.out;
  }
  EXPECT_EQ(testsupport::read_file(RELGRAFT_STAGED_LIBRARY), testsupport::read_file(RELGRAFT_INSTALLED_LIBRARY));
}

}  // namespace
