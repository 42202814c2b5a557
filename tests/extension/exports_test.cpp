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

}  // namespace
