// Argument access, text results and the stand-in's import function.
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace extension_tests {
namespace {

TEST_F(RuntimeTest, TextArgumentsAreDetoastedWhenNeeded) {
  auto s = cluster().connect();
  // A constant has a 4-byte header: read in place.
  EXPECT_EQ(value(*s, "SELECT rt_text_arg('abc')"), "borrowed:abc");
  // A short value stored in a table has a 1-byte header: copied, then freed.
  ASSERT_TRUE(run(*s, "CREATE TABLE rt_short(t text)").ok);
  ASSERT_TRUE(run(*s, "INSERT INTO rt_short VALUES ('short'), (repeat('long', 1000))").ok);
  // Ordering by length puts the short row first, so each expectation meets its own row.
  auto r = run(*s, "SELECT rt_text_arg(t) FROM rt_short ORDER BY length(t)");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0][0], "copy:short");
  // The long value, 'long' repeated 1000 times, is 4000 bytes and also comes back as a copy.
  EXPECT_EQ(r.rows[1][0], "copy:" + std::string() + [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "long";
    return s;
  }());
}

TEST_F(RuntimeTest, TextArgumentThatIsNotUtf8) {
  // Only a SQL_ASCII database lets such bytes into a text value.
  auto admin = cluster().connect();
  ASSERT_TRUE(run(*admin,
                  "CREATE DATABASE rt_ascii ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0")
                  .ok);
  auto s = cluster().connect("rt_ascii");
  ASSERT_TRUE(run(*s, "CREATE EXTENSION relgraft_test").ok);
  // E'a\xffb' puts byte 0xff right after 'a', so decoding fails at index 1 on a sequence of one
  // byte, as the expected message says.
  auto r = run(*s, "SELECT rt_text_arg(E'a\\xffb')");
  ASSERT_TRUE(r.server_error) << r.error;
  EXPECT_EQ(r.server_error->primary, "UTF-8 decoding error: invalid utf-8 sequence of 1 bytes from index 1.");
  // The session still answers normally after the error.
  EXPECT_EQ(value(*s, "SELECT rt_text_arg('plain')"), "borrowed:plain");
}

TEST_F(RuntimeTest, StandInRecordsTheImportHandOver) {
  auto s = cluster().connect();
  ASSERT_TRUE(run(*s, "SELECT rt_partial_log_update('rt-label')").ok);
  const std::string record = testsupport::read_file(cluster().data_dir() / "orvik_standin_partial_log_update");
  std::string control;
  // The expected control_file text: 296 bytes counting up from 0 and wrapping after 0xff, each
  // written as two lowercase hex digits.
  for (int i = 0; i < 296; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", i & 0xFF);
    control += b;
  }
  // LSNs print as their high and low 32-bit halves in hex, so 3/100 is (3 << 32) + 0x100. There is
  // no pg_wal/rt-label directory, hence scratch_missing. The leading newlines make those lines
  // match whole.
  const std::vector<std::string> lines = {
      "call\ncount 2\n",
      "remote 0 1663 5 16384 0\nremote 1 1663 5 16390 0\n",
      "local 0 1663 16401 24576 0 24576 24579 0 114\nlocal 1 1663 16401 24579 0 24579 0 24576 116\n",
      "start_lsn 0/2000028\nstart_timeline 1\nstop_lsn 3/100\nstop_timeline 2\n",
      "control_file " + control + "\n",
      "label rt-label\n",
      "\nscratch_missing\n",
      "\nend\n",
  };
  // Each piece is searched for anywhere in the record, so lines between the pieces, such as the
  // file listing, need not be predicted.
  for (const auto& l : lines) EXPECT_NE(record.find(l), std::string::npos) << l << "\n--- in ---\n" << record.substr(0, 3000);
}

TEST_F(RuntimeTest, SettingsChangedForOneCallAreUndoneAfterIt) {
  auto s = cluster().connect();
  // While its query runs, rt_with_setting gives search_path the empty value; the query reads it
  // back.
  const std::string read_path = "SELECT rt_with_setting('search_path', '', 'SELECT current_setting(''search_path'')')";
  ASSERT_TRUE(run(*s, "SET search_path = a, public").ok);
  EXPECT_EQ(value(*s, read_path), "");
  EXPECT_EQ(value(*s, "SHOW search_path"), "a, public");

  // A value set for the transaction only stays as it was, and goes with it.
  ASSERT_TRUE(run(*s, "BEGIN").ok);
  ASSERT_TRUE(run(*s, "SET LOCAL search_path = b, public").ok);
  EXPECT_EQ(value(*s, read_path), "");
  EXPECT_EQ(value(*s, "SHOW search_path"), "b, public");
  ASSERT_TRUE(run(*s, "COMMIT").ok);
  EXPECT_EQ(value(*s, "SHOW search_path"), "a, public");

  // A failing call: the server's rollback undoes the change.
  auto failed = run(*s, "SELECT rt_with_setting('search_path', '', 'SELECT 1/0')");
  ASSERT_TRUE(failed.server_error);
  // 22012 is division_by_zero.
  EXPECT_EQ(failed.server_error->sqlstate, "22012");
  EXPECT_EQ(value(*s, "SHOW search_path"), "a, public");

  auto bad = run(*s, "SELECT rt_with_setting('work_mem', 'lots', 'SELECT 1')");
  ASSERT_TRUE(bad.server_error);
  // 22023 is invalid_parameter_value.
  EXPECT_EQ(bad.server_error->sqlstate, "22023");
  EXPECT_EQ(bad.server_error->primary, "invalid value for parameter \"work_mem\": \"lots\"");
  // After both failed calls, a new call sees SPI level 1.
  EXPECT_EQ(value(*s, "SELECT rt_spi_level()"), "1");
}

}  // namespace
}  // namespace extension_tests
