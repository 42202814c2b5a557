// Reports: errors of every kind, their texts as the server shows them, the
// error-context set-up, argument errors and what the extension declares.
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace extension_tests {
namespace {

using testsupport::ServerMessage;

// The first column of each row as text; a SQL NULL and an empty row both read as "", so here they
// compare equal to an empty string.
std::vector<std::string> column(const testsupport::QueryResult& r) {
  std::vector<std::string> out;
  for (const auto& row : r.rows) out.push_back(row.empty() || !row[0] ? "" : *row[0]);
  return out;
}

// The error memory contexts of the current backend, sorted by name so the expected vectors can be
// compared in order.
const char* kContexts =
    "SELECT name FROM pg_backend_memory_contexts WHERE name LIKE 'Error context%' ORDER BY name";

TEST_F(RuntimeTest, LoadHookCreatesTheErrorContextOnce) {
  auto s = cluster().connect();
  ASSERT_TRUE(run(*s, "LOAD 'librelgraft'").ok);
  EXPECT_EQ(column(run(*s, kContexts)), (std::vector<std::string>{"Error context of extension relgraft"}));
  // The server's own set-up call after the load hook changes nothing.
  ASSERT_TRUE(run(*s, "SELECT rt_init_error_handling()").ok);
  // After two calls the list holds exactly two names, so repeating the call adds no further
  // context.
  ASSERT_TRUE(run(*s, "SELECT rt_init_error_handling()").ok);
  EXPECT_EQ(column(run(*s, kContexts)), (std::vector<std::string>{"Error context of an unknown extension",
                                                                  "Error context of extension relgraft"}));
}

TEST_F(RuntimeTest, MissingSetUpWarnsOnceThenSetsUp) {
  // The companion's load hook leaves the context unset.
  auto s = cluster().connect();
  // debug5 lets the initialisation's DEBUG report reach the client; take_notices then discards
  // whatever the SET produced, so only the first function call's notices are examined.
  ASSERT_TRUE(run(*s, "SET client_min_messages = debug5").ok);
  s->take_notices();
  // The first extension call in this backend finds no error context and sets one up; its notices
  // are collected right after it.
  EXPECT_EQ(value(*s, "SELECT rt_spi_level()"), "1");
  auto notices = s->take_notices();
  std::vector<std::string> warnings, debug;
  for (const auto& n : notices) {
    if (n.severity == "WARNING") {
      warnings.push_back(n.primary);
      EXPECT_EQ(n.source_file, "orvik_panic_handler");
      EXPECT_EQ(n.sqlstate, "01000");
    }
    // DEBUG notices from the panic handler carry their source line, so one comparison checks both
    // the text and where it came from.
    if (n.severity == "DEBUG" && n.source_file == "orvik_panic_handler") debug.push_back(n.primary + "@" + n.source_line);
  }
  // Three warnings: the missing context, the name of the context created for it, and a third whose
  // text mentions _PG_init().
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "Error context has not been initialized for extension!");
  EXPECT_EQ(warnings[1], "Initializing new error context with name 'Error context of an unknown extension'");
  EXPECT_NE(warnings[2].find("_PG_init()"), std::string::npos) << warnings[2];
  std::vector<std::string> lines;
  for (const auto& n : notices)
    if (n.severity == "WARNING") lines.push_back(n.source_line);
  // Source lines of the panic handler's warnings, in the order they were raised.
  EXPECT_EQ(lines, (std::vector<std::string>{"153", "157", "162"}));
  EXPECT_EQ(debug, (std::vector<std::string>{"Error context of the extension initialized@202"}));
  // Only the fallback context exists in this backend, because the companion's load hook created
  // none.
  EXPECT_EQ(column(run(*s, kContexts)), (std::vector<std::string>{"Error context of an unknown extension"}));

  // A second call in the same backend raises no warning, so the set-up happens once per backend.
  EXPECT_EQ(value(*s, "SELECT rt_spi_level()"), "1");
  EXPECT_TRUE(notices_of(*s, "WARNING").empty());
}

TEST_F(RuntimeTest, EveryErrorKindReachesTheClient) {
  const std::vector<std::string> texts = {
      "db error: ERROR: connection closed",
      "Failed to connect to the server connection closed",
      "LSN parsing error Cannot parse byte offset: cannot parse integer from empty string",
      "Error parsing file size from header No such file or directory (os error 2)",
      "Error unpacking stream unexpected end of file",
      "Permission denied (os error 13)",
      "Error on parsing integer cannot parse integer from empty string",
      "code: -6, description: Conn::execute (SPI_execute) error, SPI_ERROR_ARGUMENT",
      "Missing database oid value",
      "Missing default tablespace oid value",
      "No enough free space in memory",
      "Missing mandatory value \"start_lsn\" in response",
      "Missing column named \"oid\" in result set",
      "Invalid data stream",
      "Unknown stream prefix \"122\"",
      "Invalid archive name decoding",
      "Invalid spc location name decoding",
      "a custom text",
      "Server reported invalid version",
  };
  auto s = cluster().connect();
  // Position of the first panic marker in the log, or npos, compared again after the loop.
  const auto panics_before = cluster().server_log().find("Panic detected");
  // Kinds are numbered by their position in texts, 0 to 18; each must come back as an ERROR with
  // SQLSTATE XX000 from source file relgraft, with no detail or hint.
  for (std::size_t kind = 0; kind < texts.size(); ++kind) {
    auto r = run(*s, "SELECT rt_raise_error(" + std::to_string(kind) + ")");
    ASSERT_FALSE(r.ok) << kind;
    ASSERT_TRUE(r.server_error) << r.error;
    const ServerMessage& e = *r.server_error;
    EXPECT_EQ(e.primary, texts[kind]) << kind;
    EXPECT_EQ(e.severity, "ERROR");
    EXPECT_EQ(e.sqlstate, "XX000");
    EXPECT_EQ(e.source_file, "relgraft");
    EXPECT_EQ(e.source_line, kind == 17 ? "1936" : "1937") << kind;
    EXPECT_EQ(e.detail, "");
    EXPECT_EQ(e.hint, "");
  }
  // Raising an error of the extension is not a panic: no panic LOG line.
  EXPECT_EQ(cluster().server_log().find("Panic detected"), panics_before);
}

struct Shown {
  std::string argument;  // an SQL bytea expression
  std::string primary;   // what the client is shown
};

TEST_F(RuntimeTest, MessagesAreShownAsTheyWerePrepared) {
  // '%' is doubled and shown once; '\' is doubled and shown twice, as the
  // server does not read it; a NUL byte becomes 0x14 and the text goes on.
  const std::vector<Shown> cases = {
      {"'100% sure'::bytea", "100% sure"},
      {"'%s %d %'::bytea", "%s %d %"},
      {"decode('615c62', 'hex')", "a\\\\b"},
      {"decode('610062', 'hex')", "a\x14" "b"},
      {"decode('25005c', 'hex')", "%\x14\\\\"},
      {"convert_to('Ünïcødé %', 'UTF8')", "Ünïcødé %"},
      {"decode(repeat('78', 100), 'hex')", std::string(100, 'x')},
  };
  auto s = cluster().connect();
  for (const auto& c : cases) {
    // Each argument is a bytea expression, so a NUL byte or a backslash reaches the extension as a
    // raw byte.
    auto r = run(*s, "SELECT rt_raise_custom(" + c.argument + ")");
    ASSERT_TRUE(r.server_error) << c.argument << ": " << r.error;
    EXPECT_EQ(r.server_error->primary, c.primary) << c.argument;
    EXPECT_EQ(r.server_error->source_line, "1936");
  }
}

TEST_F(RuntimeTest, ReportsBelowErrorFollowTheServerThresholds) {
  auto s = cluster().connect();
  // The first call in a new backend raises the error-context set-up warnings; running it first and
  // discarding them leaves only the reported warning to count.
  ASSERT_TRUE(run(*s, "SELECT rt_spi_level()").ok);  // the set-up warnings go first
  s->take_notices();
  ASSERT_TRUE(run(*s, "SELECT rt_report('warning', '50% \\ done')").ok);
  auto warnings = notices_of(*s, "WARNING");
  ASSERT_EQ(warnings.size(), 1u);
  // The single backslash sent is shown doubled, as in the custom-error cases, while '%' comes
  // through once.
  EXPECT_EQ(warnings[0].primary, "50% \\\\ done");
  EXPECT_EQ(warnings[0].source_file, "relgraft");
  EXPECT_EQ(warnings[0].source_line, "7");

  // With the default client_min_messages a debug5 report never reaches the client; after lowering
  // it to debug5 the same report arrives, and it is told apart from the server's own DEBUG output
  // by source file relgraft.
  ASSERT_TRUE(run(*s, "SELECT rt_report('debug5', 'quiet')").ok);
  EXPECT_TRUE(s->take_notices().empty());
  ASSERT_TRUE(run(*s, "SET client_min_messages = debug5").ok);
  ASSERT_TRUE(run(*s, "SELECT rt_report('debug5', 'now shown')").ok);
  std::vector<std::string> ours;
  for (const auto& n : notices_of(*s, "DEBUG"))
    if (n.source_file == "relgraft") ours.push_back(n.primary);
  EXPECT_EQ(ours, (std::vector<std::string>{"now shown"}));
}

TEST_F(RuntimeTest, NullArguments) {
  struct Case {
    std::string sql;
    bool ok;
    std::string text;  // the value, or the error message
  };
  const std::vector<Case> cases = {
      {"SELECT partial_import(NULL, '{a}')", false, "Missing mandatory parameter: Argument 1 value is NULL."},
      {"SELECT partial_import(NULL, NULL)", false, "Missing mandatory parameter: Argument 1 value is NULL."},
      {"SELECT partial_import('host=nowhere', NULL)", false, "Missing mandatory parameter: Argument 2 value is NULL."},
      {"SELECT table_script(NULL) IS NULL", true, "t"},
      {"SELECT rt_args(1, NULL)", true,
       "1 | absent | The argument position is too large. Argument position: 2. Max position: 2."},
      {"SELECT rt_args(NULL, -5)", true,
       "absent | -5 | The argument position is too large. Argument position: 2. Max position: 2."},
  };
  auto s = cluster().connect();
  for (const auto& c : cases) {
    auto r = run(*s, c.sql);
    ASSERT_EQ(r.ok, c.ok) << c.sql << ": " << r.error;
    // Successful cases compare the single value of the result; failing ones compare their server
    // error.
    if (c.ok) {
      EXPECT_EQ(r.scalar(), c.text) << c.sql;
      continue;
    }
    ASSERT_TRUE(r.server_error);
    EXPECT_EQ(r.server_error->primary, c.text) << c.sql;
    EXPECT_EQ(r.server_error->source_file, "relgraft");
    EXPECT_EQ(r.server_error->source_line, "1998");
  }
}

// partial_import is not strict, so the NULL checks above run inside the extension, and it is
// volatile; table_script is strict, so the server returns NULL for a NULL argument without calling
// it, and it is stable.
TEST_F(RuntimeTest, InstallScriptDeclaresTheFunctions) {
  auto s = cluster().connect();
  auto r = run(*s,
               "SELECT proname, proisstrict, provolatile, pg_get_function_identity_arguments(oid), "
               "prorettype::regtype FROM pg_proc WHERE proname IN ('table_script', 'partial_import') ORDER BY proname");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0], (testsupport::Row{"partial_import", "f", "v", "conninfo text, tables text[]", "integer"}));
  EXPECT_EQ(r.rows[1], (testsupport::Row{"table_script", "t", "s", "rel_oid oid", "text"}));

  // A new login role has no EXECUTE on partial_import, so calling it as that role fails with
  // SQLSTATE 42501, insufficient privilege.
  ASSERT_TRUE(run(*s, "CREATE ROLE rt_plain LOGIN").ok);
  auto granted = run(*s,
                     "SELECT has_function_privilege('rt_plain', 'partial_import(text, text[])', 'EXECUTE'), "
                     "has_function_privilege('rt_plain', 'table_script(oid)', 'EXECUTE')");
  ASSERT_TRUE(granted.ok) << granted.error;
  EXPECT_EQ(granted.rows.at(0), (testsupport::Row{"f", "t"}));

  // connect takes the database first, then the user.
  auto plain = cluster().connect("orvik", "rt_plain");
  auto denied = run(*plain, "SELECT partial_import('host=nowhere', '{a}')");
  ASSERT_TRUE(denied.server_error) << denied.error;
  EXPECT_EQ(denied.server_error->sqlstate, "42501");
  EXPECT_EQ(denied.server_error->primary, "permission denied for function partial_import");
}

}  // namespace
}  // namespace extension_tests
