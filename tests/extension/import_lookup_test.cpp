// partial_import's local half: what the list may name, and who may import.
// Every refusal here comes before the source is contacted.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "import_fixture.h"

namespace extension_tests {
namespace {

using ImportLookup = ImportTest;

// The password given to tab_owner on the source; with_password appends it to the proxy's conninfo.
constexpr const char* kPassword = "owner-secret";

// "SELECT partial_import('<conninfo>', <array>)"
std::string call(const std::string& conninfo, const std::string& array) {
  // The conninfo is quoted as a literal, but the array text goes in raw, so a case can pass any
  // array expression, casts and NULL elements included.
  return "SELECT partial_import(" + quote_literal(conninfo) + ", " + array + ")";
}

// Turns every outcome into one string for a single EXPECT_EQ: the server's primary message, "no
// error" when the call went through, or a "no server error" text when the failure never reached
// the server.
std::string failure_of(testsupport::PgConn& session, const std::string& sql) {
  auto r = session.query(sql, kImportTimeout);
  if (r.ok) return "no error";
  if (!r.server_error) return "no server error: " + r.error;
  return r.server_error->primary;
}

TEST_F(ImportLookup, ListsThatCannotBeImportedAreRefusedBeforeTheSourceIsAsked) {
  // Created on the target only, because every refusal here must come before the source is asked.
  // There is one relation for each kind refused: a view, a partitioned table, a sequence, a quoted
  // schema and name, a table in a system schema, an unlogged table, and an unlogged sequence owned
  // by a logged table.
  ASSERT_TRUE(on_target({"CREATE TABLE items (a int)", "CREATE VIEW v AS SELECT 1 AS a",
                         "CREATE TABLE parted (a int) PARTITION BY RANGE (a)",
                         "CREATE TABLE parted_1 PARTITION OF parted FOR VALUES FROM (0) TO (10)",
                         "CREATE SEQUENCE sq", "CREATE SCHEMA \"Odd\"", "CREATE VIEW \"Odd\".\"V w\" AS SELECT 1 AS a",
                         "CREATE TABLE information_schema.mine (a int)", "CREATE UNLOGGED TABLE ul (a int)",
                         "CREATE TABLE with_ul_seq (a int)", "CREATE UNLOGGED SEQUENCE ul_seq OWNED BY with_ul_seq.a"}));
  // A temporary table's file has the very name an import writes under.
  ASSERT_TRUE(session().query("CREATE TEMP TABLE scratch AS SELECT g AS a FROM generate_series(1, 500) g", kQueryTimeout).ok);
  // The temporary schema's name depends on the session, so the expected message is built at run
  // time.
  const std::string temp_schema =
      session().query("SELECT nspname FROM pg_namespace WHERE oid = pg_my_temp_schema()", kQueryTimeout).scalar();
  // Shared tail of both unlogged messages, for the table itself and for the owned sequence.
  const std::string unlogged = " is unlogged and cannot be imported: an unlogged relation's rows are never in a base backup";
  struct Case {
    std::string array;
    std::string message;
    std::string sqlstate;
    // When non-empty, the error's source_file must be "relgraft" and its source_line this value;
    // when empty, neither is checked.
    std::string line;  // of the report, when the extension reports it directly
  };
  // A list of only NULLs is refused like an empty array. Lists that start with a valid 'items'
  // show that a bad later name is still refused. Only the last case carries the server's 42P01
  // rather than XX000.
  const std::vector<Case> cases = {
      {"'{}'::text[]", "Input relation list is empty", "XX000", "1978"},
      {"ARRAY[NULL, NULL]::text[]", "Input relation list is empty", "XX000", "1978"},
      {"ARRAY['v']", "object \"public\".\"v\" neither table nor materialized view", "XX000", ""},
      {"ARRAY['items', 'parted']", "object \"public\".\"parted\" neither table nor materialized view", "XX000", ""},
      {"ARRAY['\"Odd\".\"V w\"']", "object \"Odd\".\"V w\" neither table nor materialized view", "XX000", ""},
      {"ARRAY['sq']", "object \"public\".\"sq\" neither table nor materialized view", "XX000", ""},
      {"ARRAY['pg_catalog.pg_class']",
       "object \"pg_catalog\".\"pg_class\" is a system relation and cannot be imported", "XX000", ""},
      {"ARRAY['items', 'pg_database']",
       "object \"pg_catalog\".\"pg_database\" is a system relation and cannot be imported", "XX000", ""},
      // A user's table, but in a system schema.
      {"ARRAY['information_schema.mine']",
       "object \"information_schema\".\"mine\" is a system relation and cannot be imported", "XX000", ""},
      {"ARRAY['scratch']", "object \"" + temp_schema + "\".\"scratch\" is temporary and cannot be imported", "XX000", ""},
      {"ARRAY['items', 'ul']", "object \"public\".\"ul\"" + unlogged, "XX000", ""},
      {"ARRAY['with_ul_seq']", "object \"public\".\"ul_seq\" of table \"public\".\"with_ul_seq\"" + unlogged, "XX000", ""},
      // The server's own error, from the name's conversion.
      {"ARRAY['items', 'nope']", "relation \"nope\" does not exist", "42P01", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.array);
    // Every case runs in the fixture's long-lived session; expect_session_works then checks that
    // the error left it usable.
    auto r = session().query(call(pair().import_conninfo(), c.array), kImportTimeout);
    ASSERT_TRUE(r.server_error) << r.error;
    EXPECT_EQ(r.server_error->primary, c.message);
    EXPECT_EQ(r.server_error->sqlstate, c.sqlstate);
    if (!c.line.empty()) {
      EXPECT_EQ(r.server_error->source_file, "relgraft");
      EXPECT_EQ(r.server_error->source_line, c.line);
    }
    expect_session_works();
  }
  // With no "startup" recorded by the proxy, no case ever contacted the source.
  EXPECT_TRUE(pair().proxy().record().texts("startup").empty());
  EXPECT_TRUE(pair().hand_overs().empty());
  // All 500 rows are still in scratch: refusing the temporary table left it as it was.
  EXPECT_EQ(session().query("SELECT count(*) FROM scratch", kQueryTimeout).scalar(), "500");
}

TEST_F(ImportLookup, OnlyTheOwnerOfEveryListedTableImports) {
  const std::string ddl = "CREATE TABLE owned (id int PRIMARY KEY, body text)";
  // tab_member is a member of tab_owner and outsider is not. All three may execute partial_import,
  // so their refusals come from the function's own checks.
  ASSERT_TRUE(on_target({"CREATE ROLE tab_owner LOGIN", "CREATE ROLE tab_member LOGIN IN ROLE tab_owner",
                         "CREATE ROLE outsider LOGIN",
                         "GRANT EXECUTE ON FUNCTION partial_import(text, text[]) TO tab_owner, tab_member, outsider", ddl,
                         "ALTER TABLE owned OWNER TO tab_owner", "CREATE TABLE theirs (a int)"}));
  // On the source only tab_owner exists, with a password and REPLICATION, so the with_password
  // conninfo can log in there.
  ASSERT_TRUE(on_source({std::string("CREATE ROLE tab_owner LOGIN REPLICATION PASSWORD '") + kPassword + "'", ddl,
                         "INSERT INTO owned SELECT g, md5(g::text) FROM generate_series(1, 100) g"}));
  require_password_on_source(pair().source(), "tab_owner");
  // require_password_on_source reports its failures as fatal; this return skips the cases that
  // depend on it.
  if (HasFatalFailure()) return;

  // Without a password, the conninfo the superuser session uses as it is.
  const std::string trusted = pair().import_conninfo();
  const std::string with_password = pair().proxy().conninfo("tab_owner", "orvik") + " password=" + kPassword;
  auto owner = pair().target().connect("orvik", "tab_owner");
  auto member = pair().target().connect("orvik", "tab_member");
  auto other = pair().target().connect("orvik", "outsider");
  const std::string needs_password =
      "Failed to connect to the server invalid configuration: a caller who is not a superuser must give the password "
      "in the connection string";
  struct Case {
    testsupport::PgConn* session;
    std::string sql;
    std::string message;
  };
  // The ownership check runs before the password check, so outsider, and owner with 'theirs', get
  // the ownership error. tab_member passes ownership through its membership but then needs a
  // password. Only the last two cases go through.
  const std::vector<Case> cases = {
      {other.get(), call(trusted, "ARRAY['owned']"), "must be owner of table \"public\".\"owned\" to import it"},
      {owner.get(), call(trusted, "ARRAY['owned', 'theirs']"), "must be owner of table \"public\".\"theirs\" to import it"},
      {owner.get(), call(trusted, "ARRAY['pg_class']"),
       "object \"pg_catalog\".\"pg_class\" is a system relation and cannot be imported"},
      // Past the ownership check, a caller who is not a superuser must bring a password.
      {owner.get(), call(trusted, "ARRAY['owned']"), needs_password},
      {member.get(), call(trusted, "ARRAY['owned']"), needs_password},
      {owner.get(), call(with_password, "ARRAY['owned']"), "no error"},
      // A superuser owns nothing here and passes.
      {&session(), call(trusted, "ARRAY['owned']"), "no error"},
  };
  {
    // reader holds ACCESS SHARE on owned in an open transaction. outsider's call must still fail
    // with the ownership error within its 10-second timeout instead of waiting behind reader.
    SCOPED_TRACE("who may not import locks nothing, so waits for nobody");
    auto reader = pair().target().connect();
    ASSERT_TRUE(reader->query("BEGIN", kQueryTimeout).ok);
    ASSERT_TRUE(reader->query("LOCK TABLE owned IN ACCESS SHARE MODE", kQueryTimeout).ok);
    auto r = other->query(call(trusted, "ARRAY['owned']"), std::chrono::seconds(10));
    ASSERT_TRUE(r.server_error) << r.error;
    EXPECT_EQ(r.server_error->primary, "must be owner of table \"public\".\"owned\" to import it");
    // Committing here frees owned before the cases, so the imports that go through do not wait.
    ASSERT_TRUE(reader->query("COMMIT", kQueryTimeout).ok);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(failure_of(*c.session, c.sql), c.message);
  }
  const auto calls = pair().hand_overs();
  // Two hand-overs, one for each "no error" case, and the proxy records "removed" as many times.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& h : calls) EXPECT_EQ(h.count, 4u);  // the table, its TOAST table and index, its key
  EXPECT_EQ(pair().proxy().record().texts("removed").size(), 2u);
}

// A target in binary-upgrade mode, where a test chooses the OIDs and the file
// number of the next table it creates: the one way to give a temporary table
// the file number of a permanent one without wrapping the OID counter.
class ImportLookupChosenFiles : public ImportTest {
 protected:
  // "-b" starts the target in binary-upgrade mode, which the binary_upgrade_set_next_* calls below
  // rely on.
  ImportPairOptions pair_options() const override {
    ImportPairOptions options;
    options.target.server_options = "-b";
    return options;
  }

  // `create` (a table of int columns) in the session, with OIDs from
  // `first_oid` on and the file number `relfilenode`.
  static bool create_with_file_number(testsupport::PgConn& session, const std::string& create, unsigned first_oid,
                                      unsigned relfilenode) {
    // Each table takes three OIDs: the type at first_oid, the array type at first_oid + 1 and the
    // class at first_oid + 2. That is why the callers step by 3 (900001, 900004, 900007). The
    // settings come before `create`, which uses them.
    const std::vector<std::string> statements = {
        "SELECT binary_upgrade_set_next_pg_type_oid(" + std::to_string(first_oid) + ")",
        "SELECT binary_upgrade_set_next_array_pg_type_oid(" + std::to_string(first_oid + 1) + ")",
        "SELECT binary_upgrade_set_next_heap_pg_class_oid(" + std::to_string(first_oid + 2) + ")",
        "SELECT binary_upgrade_set_next_heap_relfilenode(" + std::to_string(relfilenode) + ")",
        "SELECT binary_upgrade_set_next_attribute_versions(ARRAY['0/1']::pg_lsn[])",
        create};
    // Stops at the first failing statement and reports it, so that the caller's ASSERT_TRUE ends
    // the test.
    for (const auto& sql : statements) {
      auto r = session.query(sql, kQueryTimeout);
      if (!r.ok) {
        ADD_FAILURE() << sql << ": " << r.error;
        return false;
      }
    }
    return true;
  }
};

TEST_F(ImportLookupChosenFiles, ATemporaryTableOfTheSessionWithAListedFileNumberIsRefused) {
  ASSERT_TRUE(on_source({"CREATE TABLE victim (a int)"}));
  // victim and the temporary clash share file number 900100 in this session. The temporary table's
  // file is named t<backend>_900100, which is the name the import would write victim's received
  // file under.
  ASSERT_TRUE(create_with_file_number(session(), "CREATE TABLE victim (a int)", 900001, 900100));
  ASSERT_TRUE(create_with_file_number(session(), "CREATE TEMP TABLE clash (a int)", 900004, 900100));
  // The rows give clash's file content whose survival is checked below.
  ASSERT_TRUE(session().query("INSERT INTO clash SELECT generate_series(1, 500)", kQueryTimeout).ok);
  const std::string temp_schema =
      session().query("SELECT nspname FROM pg_namespace WHERE oid = pg_my_temp_schema()", kQueryTimeout).scalar();

  // victim exists on the source as well, so clash is the only thing standing in the way, as the
  // second attempt shows.
  auto r = session().query(pair().import_statement({"victim"}), kImportTimeout);
  ASSERT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
  EXPECT_EQ(r.server_error->primary, "temporary relation \"" + temp_schema +
                                         "\".\"clash\" has the file number of \"public\".\"victim\" in the same "
                                         "tablespace: the import's temporary files would be its own files; drop it or "
                                         "import in another session");
  // The clash is found before any connection to the source.
  EXPECT_TRUE(pair().proxy().record().texts("startup").empty());
  EXPECT_EQ(session().query("SELECT count(*) FROM clash", kQueryTimeout).scalar(), "500");
  // Another session's temporary table names its files with its own backend number.
  auto other = pair().target().connect();
  // clash is dropped first, so that only the other session's table shares the file number.
  ASSERT_TRUE(session().query("DROP TABLE clash", kQueryTimeout).ok);
  // elsewhere also has file number 900100, but its files carry the other session's backend number,
  // so the import goes through.
  ASSERT_TRUE(create_with_file_number(*other, "CREATE TEMP TABLE elsewhere (a int)", 900007, 900100));
  auto again = session().query(pair().import_statement({"victim"}), kImportTimeout);
  EXPECT_TRUE(again.ok) << again.error;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
}

// Replacing a table's files writes data: refused where TRUNCATE is, with the
// server's own error. And the import's connections are its own: a string
// cannot make them replication connections.
TEST_F(ImportLookup, WritesAndReplicationStringsAreRefusedBeforeTheSourceIsAsked) {
  ASSERT_TRUE(on_both({"CREATE TABLE items (a int)"}));
  const std::string import = pair().import_statement({"items"});
  const std::string read_only = "cannot execute partial_import() in a read-only transaction";
  const std::string no_replication =
      "Failed to connect to the server invalid connection string: option `replication` is not allowed";
  struct Case {
    std::vector<std::string> before;
    std::string sql;
    std::string sqlstate;
    std::string message;
  };
  // Three ways of being read-only for the import, TRUNCATE in the same state as the reference, and
  // two replication settings in the conninfo.
  const std::vector<Case> cases = {
      {{"BEGIN READ ONLY"}, import, "25006", read_only},
      {{"BEGIN", "SET TRANSACTION READ ONLY"}, import, "25006", read_only},
      {{"SET default_transaction_read_only = on"}, import, "25006", read_only},
      {{"BEGIN READ ONLY"}, "TRUNCATE items", "25006", "cannot execute TRUNCATE TABLE in a read-only transaction"},
      {{}, call(pair().import_conninfo() + " replication=database", "ARRAY['items']"), "XX000", no_replication},
      {{}, call(pair().import_conninfo() + " replication=true", "ARRAY['items']"), "XX000", no_replication},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    for (const auto& sql : c.before) ASSERT_TRUE(session().query(sql, kQueryTimeout).ok) << sql;
    auto r = session().query(c.sql, kImportTimeout);
    ASSERT_TRUE(r.server_error) << (r.ok ? "no error" : r.error);
    EXPECT_EQ(r.server_error->primary, c.message);
    EXPECT_EQ(r.server_error->sqlstate, c.sqlstate);
    // ROLLBACK ends any transaction the case opened, and the RESET undoes the third case's SET.
    // That SET ran outside a transaction block, so a rollback alone would leave it in force.
    ASSERT_TRUE(session().query("ROLLBACK", kQueryTimeout).ok);
    ASSERT_TRUE(session().query("RESET default_transaction_read_only", kQueryTimeout).ok);
    expect_session_works();
  }
  EXPECT_TRUE(pair().proxy().record().texts("startup").empty());
  EXPECT_TRUE(pair().hand_overs().empty());
  // In a read-write transaction the same call goes through.
  ASSERT_TRUE(session().query("BEGIN READ WRITE", kQueryTimeout).ok);
  // An explicit read-write transaction lifts the refusal; it is committed before the hand-over is
  // counted.
  auto r = session().query(import, kImportTimeout);
  EXPECT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(session().query("COMMIT", kQueryTimeout).ok);
  EXPECT_EQ(pair().hand_overs().size(), 1u);
}

// A table that the calling session is reading, or whose trigger events wait
// for the end of its transaction: refused as TRUNCATE refuses it, with the
// server's own error, before the source is asked; a dependent as well as the
// table.
TEST_F(ImportLookup, ATableInUseByTheSessionIsRefusedAsTruncateRefusesIt) {
  // serial gives c1 an owned sequence, c1_id_seq, which is imported with the table. The deferred
  // constraint trigger queues an event for each insert until commit.
  const std::vector<std::string> ddl = {
      "CREATE TABLE c1 (id serial PRIMARY KEY, body text)",
      "CREATE FUNCTION later() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NULL; END'",
      "CREATE CONSTRAINT TRIGGER c1_later AFTER INSERT ON c1 DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
      "EXECUTE FUNCTION later()"};
  ASSERT_TRUE(on_both(ddl));
  // Target-only rows, which must still be there after every refusal.
  ASSERT_TRUE(on_target({"INSERT INTO c1 (body) VALUES ('one'), ('two')"}));
  const std::string import = pair().import_statement({"c1"});
  // The server's TRUNCATE wording with the command swapped in, so the import's message and
  // TRUNCATE's can be compared.
  const auto in_use = [](const std::string& command, const std::string& relation) {
    return "cannot " + command + " \"" + relation + "\" because it is being used by active queries in this session";
  };
  struct Case {
    std::string name;
    std::vector<std::string> before;
    std::string sql;
    std::string message;
  };
  // Cursor cases on the table and on its sequence show that a dependent is refused too. In the
  // calling-query case the CASE runs the import only on the row with id 1, while the scan of c1 is
  // still open. The last case's INSERT leaves a deferred trigger event pending.
  const std::vector<Case> cases = {
      {"an open cursor on the table",
       {"BEGIN", "DECLARE c CURSOR FOR SELECT * FROM c1", "FETCH 1 FROM c"},
       import,
       in_use("import into", "c1")},
      {"TRUNCATE in the same place",
       {"BEGIN", "DECLARE c CURSOR FOR SELECT * FROM c1", "FETCH 1 FROM c"},
       "TRUNCATE c1",
       in_use("TRUNCATE", "c1")},
      {"an open cursor on its sequence",
       {"BEGIN", "DECLARE c CURSOR FOR SELECT * FROM c1_id_seq", "FETCH 1 FROM c"},
       import,
       in_use("import into", "c1_id_seq")},
      {"the calling query reading the table",
       {"BEGIN"},
       "SELECT id, CASE WHEN id = 1 THEN partial_import(" + quote_literal(pair().import_conninfo()) +
           ", ARRAY['c1']) END FROM c1",
       in_use("import into", "c1")},
      {"a trigger event pending",
       {"BEGIN", "INSERT INTO c1 (body) VALUES ('three')"},
       import,
       "cannot import into \"c1\" because it has pending trigger events"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& sql : c.before) ASSERT_TRUE(session().query(sql, kQueryTimeout).ok) << sql;
    auto r = session().query(c.sql, kImportTimeout);
    ASSERT_TRUE(r.server_error) << (r.ok ? "no error" : r.error);
    EXPECT_EQ(r.server_error->primary, c.message);
    // Every refusal, TRUNCATE's included, has SQLSTATE 55006.
    EXPECT_EQ(r.server_error->sqlstate, "55006");
    // Rolling back drops the cursor and the pending insert, so the next case starts clean.
    ASSERT_TRUE(session().query("ROLLBACK", kQueryTimeout).ok);
    expect_session_works();
  }
  EXPECT_TRUE(pair().proxy().record().texts("startup").empty());
  EXPECT_TRUE(pair().hand_overs().empty());
  // Neither an import nor the rolled-back 'three' changed the target's rows.
  EXPECT_EQ(session().query("SELECT string_agg(body, ',' ORDER BY id) FROM c1", kQueryTimeout).scalar(), "one,two");
  // With the cursor closed the same call goes through.
  for (const std::string sql : {"BEGIN", "DECLARE c CURSOR FOR SELECT * FROM c1", "FETCH 1 FROM c", "CLOSE c"})
    ASSERT_TRUE(session().query(sql, kQueryTimeout).ok) << sql;
  // The same transaction with its cursor closed imports, and COMMIT makes the hand-over count.
  auto r = session().query(import, kImportTimeout);
  EXPECT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(session().query("COMMIT", kQueryTimeout).ok);
  EXPECT_EQ(pair().hand_overs().size(), 1u);
}

// A server in recovery: the target made a standby (no primary to follow, so
// it stays in recovery and serves read-only sessions).
TEST_F(ImportLookup, AServerInRecoveryRefusesTheImportAsItRefusesTruncate) {
  // The table exists on both sides, so recovery is the only reason left to refuse.
  ASSERT_TRUE(on_both({"CREATE TABLE items (a int)"}));
  ExtensionCluster& target = pair().target();
  // The server is stopped, given an empty standby.signal and started again, so it comes up as a
  // standby.
  ASSERT_TRUE(target.stop("fast")) << target.server_log();
  testsupport::write_file(target.data_dir() / "standby.signal", "");
  ASSERT_TRUE(target.start()) << target.server_log();
  auto standby = target.connect();
  ASSERT_TRUE(standby->ok()) << standby->error();
  ASSERT_EQ(standby->query("SELECT pg_is_in_recovery()", kQueryTimeout).scalar(), "t");
  // Counted here, so that the check below covers only the statements sent to the standby.
  const auto startups = pair().proxy().record().texts("startup").size();
  // TRUNCATE's refusal is the reference: the import must match its SQLSTATE, and its message with
  // the command name changed.
  auto truncate = standby->query("TRUNCATE items", kQueryTimeout);
  ASSERT_TRUE(truncate.server_error) << truncate.error;
  auto r = standby->query(pair().import_statement({"items"}), kImportTimeout);
  ASSERT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
  EXPECT_EQ(r.server_error->sqlstate, "25006");
  EXPECT_EQ(truncate.server_error->sqlstate, "25006");
  EXPECT_EQ(r.server_error->primary, "cannot execute partial_import() in a read-only transaction");
  EXPECT_EQ(truncate.server_error->primary, "cannot execute TRUNCATE TABLE in a read-only transaction");
  EXPECT_EQ(pair().proxy().record().texts("startup").size(), startups);
  EXPECT_TRUE(pair().hand_overs().empty());
  // items is still empty: nothing was imported into it.
  EXPECT_EQ(standby->query("SELECT count(*) FROM items", kQueryTimeout).scalar(), "0");
}

}  // namespace
}  // namespace extension_tests
