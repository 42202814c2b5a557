// SPI through the client: server errors inside statements, nested calls,
// the locks and nesting level afterwards, results and the column reader.
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace extension_tests {
namespace {

// Many calls in one session after a failure: none may hang on a lock or
// trip over the nesting level.
void expect_session_still_works(testsupport::PgConn& s, int calls) {
  // Each call runs a fresh SPI statement under its own ten-second limit. A lock left held or a
  // nesting level left raised by an earlier failure then shows up on the first iteration as a
  // timeout or an error, instead of stalling the whole run.
  for (int i = 0; i < calls; ++i) {
    auto r = s.query("SELECT rt_spi_exec('SELECT 1')", std::chrono::seconds(10));
    // A hung call also fails `ok`, so `timed_out` is checked first to give a hang its own message
    // naming the call that hung.
    ASSERT_FALSE(r.timed_out) << "call " << i << " hung";
    ASSERT_TRUE(r.ok) << "call " << i << ": " << r.error;
    ASSERT_EQ(r.scalar(), "1");
  }
  // The level is read from inside one call, so "1" means only that call's own level is open and no
  // earlier failure left a level behind.
  auto level = s.query("SELECT rt_spi_level()", std::chrono::seconds(10));
  ASSERT_TRUE(level.ok) << level.error;
  EXPECT_EQ(level.scalar(), "1");
}

TEST_F(RuntimeTest, ServerErrorInAStatementReachesTheClientUnchanged) {
  auto s = cluster().connect();
  // The same failing statement run directly gives the reference error that every field of the
  // nested one is compared against.
  auto direct = run(*s, "SELECT 1/0");
  ASSERT_TRUE(direct.server_error);
  auto via = run(*s, "SELECT rt_spi_exec('SELECT 1/0')");
  ASSERT_TRUE(via.server_error) << via.error;
  const auto& d = *direct.server_error;
  const auto& v = *via.server_error;
  EXPECT_EQ(v.severity, "ERROR");
  EXPECT_EQ(v.sqlstate, "22012");
  EXPECT_EQ(v.sqlstate, d.sqlstate);
  EXPECT_EQ(v.primary, d.primary);
  EXPECT_EQ(v.detail, d.detail);
  EXPECT_EQ(v.hint, d.hint);
  // Equal source file and line show that the server's own error is passed through rather than
  // raised anew with a copied message.
  EXPECT_EQ(v.source_file, d.source_file);
  EXPECT_EQ(v.source_line, d.source_line);
  // The context is the one field allowed to differ: the nested run gains a line naming the inner
  // SQL statement.
  EXPECT_NE(v.context.find("SQL statement \"SELECT 1/0\""), std::string::npos) << v.context;
  // A hundred calls afterwards give any leak from the error path many chances to pile up into a
  // hang or a wrong level.
  expect_session_still_works(*s, 100);
}

TEST_F(RuntimeTest, OtherServerErrorsInStatements) {
  struct Case {
    std::string statement;
    std::string sqlstate;
    std::string primary;
  };
  const std::vector<Case> cases = {
      {"SELECT * FROM no_such_table", "42P01", "relation \"no_such_table\" does not exist"},
      {"SELEC 1", "42601", "syntax error at or near \"SELEC\""},
      // Statements always run read-only.
      {"CREATE TABLE rt_written(a int)", "0A000", "CREATE TABLE is not allowed in a non-volatile function"},
  };
  auto s = cluster().connect();
  for (const auto& c : cases) {
    // Dollar quoting passes each statement to `rt_spi_exec` as a text literal without doubling any
    // quotes inside it.
    auto r = run(*s, "SELECT rt_spi_exec($$" + c.statement + "$$)");
    ASSERT_TRUE(r.server_error) << c.statement << ": " << r.error;
    EXPECT_EQ(r.server_error->sqlstate, c.sqlstate) << c.statement;
    EXPECT_EQ(r.server_error->primary, c.primary) << c.statement;
  }
  expect_session_still_works(*s, 10);
}

TEST_F(RuntimeTest, NestedCallsFailAndRecover) {
  struct Case {
    std::string sql;
    std::string sqlstate;  // empty: succeeds
    std::string primary;
  };
  // Errors raised by the server keep their own codes (22012, 42P01). `rt_raise_custom` keeps its
  // message under XX000. A panic, or a C++ standard exception, comes out as 38000 with a "panic: "
  // prefix.
  const std::vector<Case> cases = {
      {"SELECT rt_nested(3, 'SELECT 1')", "", ""},
      {"SELECT rt_nested(3, 'SELECT 1/0')", "22012", "division by zero"},
      {"SELECT rt_nested(2, 'SELECT rt_raise_custom(''inner''::bytea)')", "XX000", "inner"},
      {"SELECT rt_nested(2, 'SELECT rt_panic(''deep''::bytea)')", "38000", "panic: deep"},
      {"SELECT rt_nested(2, 'SELECT rt_throw(''std'')')", "38000", "panic: a standard exception"},
      {"SELECT rt_nested(1, 'SELECT rt_nested(1, ''SELECT * FROM no_such_table'')')", "42P01",
       "relation \"no_such_table\" does not exist"},
  };
  auto s = cluster().connect();
  for (const auto& c : cases) {
    auto r = run(*s, c.sql);
    if (c.sqlstate.empty()) {
      ASSERT_TRUE(r.ok) << c.sql << ": " << r.error;
      EXPECT_EQ(r.scalar(), "1");
    } else {
      ASSERT_TRUE(r.server_error) << c.sql << ": " << r.error;
      EXPECT_EQ(r.server_error->sqlstate, c.sqlstate) << c.sql;
      EXPECT_EQ(r.server_error->primary, c.primary) << c.sql;
    }
    // The session is checked after every case, so a leaked lock or level is pinned to the case
    // that caused it rather than to the next one.
    expect_session_still_works(*s, 5);
  }
}

TEST_F(RuntimeTest, ErrorsCaughtBySubtransactionsLeaveTheSessionUsable) {
  auto s = cluster().connect();
  // Each BEGIN…EXCEPTION block runs as a subtransaction that is rolled back when its error is
  // caught. 20 loops with two caught errors each give the expected "caught 40". The final
  // `rt_spi_exec` checks that SPI still works inside the same block after all those rollbacks.
  auto r = run(*s,
               "DO $$ DECLARE caught int := 0; BEGIN "
               "FOR i IN 1..20 LOOP "
               "  BEGIN PERFORM rt_nested(1, 'SELECT 1/0'); EXCEPTION WHEN division_by_zero THEN caught := caught + 1; "
               "  END; "
               "  BEGIN PERFORM rt_raise_custom('x'::bytea); EXCEPTION WHEN internal_error THEN caught := caught + 1; "
               "  END; "
               "END LOOP; "
               "PERFORM rt_spi_exec('SELECT 1'); RAISE NOTICE 'caught %', caught; END $$");
  ASSERT_TRUE(r.ok) << r.error;
  auto notices = notices_of(*s, "NOTICE");
  ASSERT_FALSE(notices.empty());
  // `back()` is used because the notice with the count is the last one the block raises.
  EXPECT_EQ(notices.back().primary, "caught 40");
  expect_session_still_works(*s, 10);
}

TEST_F(RuntimeTest, LockAndNestingMisuseArePanicsNotHangs) {
  auto s = cluster().connect();
  // The 20-second limit turns a second lock attempt that blocked, instead of panicking, into a
  // timeout that the next line reports.
  auto twice = s->query("SELECT rt_double_client()", std::chrono::seconds(20));
  ASSERT_FALSE(twice.timed_out);
  ASSERT_TRUE(twice.server_error) << twice.error;
  EXPECT_EQ(twice.server_error->sqlstate, "38000");
  EXPECT_EQ(twice.server_error->primary, "panic: the SPI access lock is already held by this thread");
  expect_session_still_works(*s, 5);

  // This misuse panics, yet it leaves the global level raised, which is why the level read below
  // is "3" rather than "1".
  auto mismatch = run(*s, "SELECT rt_nesting_mismatch()");
  ASSERT_TRUE(mismatch.server_error) << mismatch.error;
  EXPECT_EQ(mismatch.server_error->sqlstate, "38000");
  EXPECT_EQ(mismatch.server_error->primary,
            "panic: attempt to call an SPI function from nesting level 1when global nesting level is 2");
  // The level left behind only shifts the numbers; connections still open and close.
  EXPECT_EQ(value(*s, "SELECT rt_spi_level()"), "3");
  // Opening and closing an SPI connection still works at the shifted level.
  EXPECT_EQ(value(*s, "SELECT rt_spi_exec('SELECT 1')"), "1");
}

// `rt_rows` writes "<count> rows:" and then each row's columns joined by commas and closed by ";
// ". NULL is written as "absent" and a boolean as "t"; for example, rows (1,NULL) and (2,3) give
// "2 rows: 1,absent; 2,3;".
TEST_F(RuntimeTest, StatementResults) {
  struct Case {
    std::string statement;
    std::string rows;
  };
  const std::vector<Case> cases = {
      {"SELECT 1 WHERE false", "0 rows:"},
      {"SELECT 1, NULL::int UNION ALL SELECT 2, 3", "2 rows: 1,absent; 2,3;"},
      {"SELECT 'héllo'::text, true", "1 rows: héllo,t;"},
  };
  auto s = cluster().connect();
  // EXPECT keeps the remaining cases running after a mismatch, and the statement is printed to
  // tell them apart.
  for (const auto& c : cases) EXPECT_EQ(value(*s, "SELECT rt_rows($$" + c.statement + "$$)"), c.rows) << c.statement;
}

TEST_F(RuntimeTest, ColumnReaderGetters) {
  struct Case {
    std::string statement;
    std::string getter;
    std::string column;
    bool ok;
    std::string text;  // the rendered value, or the error message
  };
  // Getters without `opt_` fail on NULL, while `get_opt_*` return "absent". Vector getters drop
  // NULL elements, so {1,NULL,3} reads as [1, 3]. Every getter fails unless exactly one row comes
  // back. `get_i16` keeps the low 16 bits: 70000 − 65536 = 4464.
  const std::vector<Case> cases = {
      {"SELECT 7::int2 AS a", "get_i16", "a", true, "7"},
      {"SELECT 70000 AS a", "get_i16", "a", true, "4464"},  // cut to the width
      {"SELECT -5::int8 AS a", "get_i64", "a", true, "-5"},
      {"SELECT 4000000000::oid AS a", "get_u32", "a", true, "4000000000"},
      {"SELECT 'a'::\"char\" AS a", "get_i8", "a", true, "97"},
      {"SELECT true AS a", "get_bool", "a", true, "true"},
      {"SELECT 'héllo'::text AS a", "get_str", "a", true, "'héllo'"},
      {"SELECT NULL::int AS a", "get_i32", "a", false, "expected value but missing"},
      {"SELECT NULL::bool AS a", "get_bool", "a", false, "expected value but missing"},
      {"SELECT NULL::text AS a", "get_str", "a", false, "expected value but missing"},
      {"SELECT NULL::int AS a", "get_opt_i32", "a", true, "absent"},
      {"SELECT NULL::bool AS a", "get_opt_bool", "a", true, "absent"},
      {"SELECT NULL::text AS a", "get_opt_str", "a", true, "absent"},
      {"SELECT 1 AS oid, 2 AS oid", "get_i32", "oid", true, "2"},  // the later column wins
      {"SELECT 1 AS a", "get_i32", "b", false, "Missing column named \"b\" in result set"},
      {"SELECT '{1,NULL,3}'::oid[] AS a", "get_opt_vec_oid", "a", true, "[1, 3]"},
      {"SELECT NULL::oid[] AS a", "get_opt_vec_oid", "a", true, "absent"},
      {"SELECT '{}'::oid[] AS a", "get_opt_vec_oid", "a", true, "[]"},
      {"SELECT '{1,-2}'::int2[] AS a", "get_opt_vec_i16", "a", true, "[1, -2]"},
      {"SELECT ARRAY['a', NULL, 'ccc', repeat('z', 200)] AS a", "get_opt_vec_str", "a", true,
       "['a', 'ccc', '" + std::string(200, 'z') + "']"},
      {"SELECT NULL::text[] AS a", "get_opt_vec_str", "a", true, "absent"},
      {"SELECT 1 AS a FROM generate_series(1, 2)", "get_i32", "a", false, "expected one result row but found: 2"},
      {"SELECT 1 AS a WHERE false", "get_i32", "a", false, "expected one result row but found: 0"},
  };
  auto s = cluster().connect();
  for (const auto& c : cases) {
    // `rt_read` runs the statement and applies the named getter to the named column, returning the
    // rendered value. On failure the server error's primary message is compared instead.
    auto r = run(*s, "SELECT rt_read($$" + c.statement + "$$, '" + c.getter + "', '" + c.column + "')");
    // ASSERT rather than EXPECT because the failure branch dereferences `server_error`, which only
    // exists when the call did fail.
    ASSERT_EQ(r.ok, c.ok) << c.statement << " " << c.getter << ": " << r.error;
    if (c.ok) EXPECT_EQ(r.scalar(), c.text) << c.statement << " " << c.getter;
    else EXPECT_EQ(r.server_error->primary, c.text) << c.statement << " " << c.getter;
  }
}

// The server reads an array's elements with the type the caller names; it
// must be the array's own, whatever the column (a server built with
// assertions stops the backend otherwise).
TEST_F(RuntimeTest, ArraysAreReadWithTheirOwnElementType) {
  // Besides arrays built in the query, the list reads catalog columns whose element types are not
  // text: aclitem[] in relacl, int2vector in indkey and oidvector in indclass. The relacl value
  // cast to text[] gives the same data with a text element type.
  const std::vector<std::string> arrays = {
      "ARRAY['a', 'b']",
      "'{x}'::varchar[]",
      "'{x}'::name[]",
      "(SELECT reloptions FROM pg_class WHERE relname = 'rt_options')",
      "(SELECT relacl FROM pg_class WHERE relname = 'rt_options')",
      "(SELECT relacl FROM pg_class WHERE relname = 'rt_options')::text[]",
      "(SELECT indkey FROM pg_index WHERE indexrelid = 'rt_options_pkey'::regclass)",
      "(SELECT indclass FROM pg_index WHERE indexrelid = 'rt_options_pkey'::regclass)",
      "'{1,2}'::int8[]",
  };
  auto s = cluster().connect();
  // The table must exist before the subqueries in the list run. The fillfactor option and the
  // grant give reloptions and relacl non-NULL values to read.
  ASSERT_TRUE(run(*s, "CREATE TABLE rt_options(id int PRIMARY KEY) WITH (fillfactor = 70)").ok);
  ASSERT_TRUE(run(*s, "GRANT SELECT ON rt_options TO PUBLIC").ok);
  for (const auto& array : arrays) {
    // pg_type.typelem of the value's own type is the element type the server records. "0" would
    // mean the value is no array, which would make the comparison meaningless.
    const std::string own = value(*s, "SELECT typelem FROM pg_type WHERE oid = pg_typeof(" + array + ")");
    ASSERT_NE(own, "0") << array;
    EXPECT_EQ(value(*s, "SELECT rt_read($$SELECT " + array + " AS a$$, 'element_type', 'a')"), own) << array;
  }
  // The describer's text arrays (options and privileges) come out whole.
  EXPECT_EQ(value(*s, "SELECT rt_read($$SELECT reloptions AS a FROM pg_class WHERE relname = 'rt_options'$$, "
                      "'get_opt_vec_str', 'a')"),
            "['fillfactor=70']");
}

TEST_F(RuntimeTest, TextArraysStoredInATable) {
  // Elements stored on disk have short headers: each is copied, read, then freed.
  auto s = cluster().connect();
  // A value read back from a table comes from stored tuples, unlike the literal arrays built in
  // the earlier queries.
  ASSERT_TRUE(run(*s, "CREATE TABLE rt_arrays(a text[])").ok);
  ASSERT_TRUE(run(*s, "INSERT INTO rt_arrays VALUES (ARRAY['one', NULL, 'three'])").ok);
  // The NULL element is dropped, as with the other vector getters.
  EXPECT_EQ(value(*s, "SELECT rt_read('SELECT a FROM rt_arrays', 'get_opt_vec_str', 'a')"), "['one', 'three']");
}

}  // namespace
}  // namespace extension_tests
