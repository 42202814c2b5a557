// table_script in a real server: golden scripts of fixture relations, their
// replay in an empty database compared through the server's own deparse
// functions, and every relation of a database described without a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/extension/extension_cluster.h"
#include "tests/extension/temp_plants.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;
using testsupport::PgConn;
using testsupport::QueryResult;

// Fixture and golden files are found relative to this source file's path, so the source tree must
// be present. A missing file shows up as an empty read, reported by SetUpTestSuite.
const fs::path kFiles = fs::path(__FILE__).parent_path() / "table_script";

// The fixture relations in replay order: parents and referenced tables first.
struct Fixture {
  // Quoting is kept as written, for example "\"Mixed Case\".\"Order\"", and passed through
  // `quote_literal` to a ::regclass cast.
  const char* relation;  // as a regclass literal
  const char* golden;    // file under table_script/golden
};
// The order matters because the replay test runs every script, in this order, in one shared replay
// database. A relation that depends on another (parent, referenced table, base table of a view)
// must come after it.
const Fixture kFixtures[] = {
    {"gold.ref", "ref.sql"},
    {"gold.serials", "serials.sql"},
    {"gold.identities", "identities.sql"},
    {"gold.collated", "collated.sql"},
    {"gold.constrained", "constrained.sql"},
    {"gold.indexed", "indexed.sql"},
    {"gold.ident_full", "ident_full.sql"},
    {"gold.ident_nothing", "ident_nothing.sql"},
    {"gold.triggered", "triggered.sql"},
    {"gold.parent_a", "parent_a.sql"},
    {"gold.parent_b", "parent_b.sql"},
    {"gold.child", "child.sql"},
    {"gold.measures", "measures.sql"},
    {"gold.measures_2024", "measures_2024.sql"},
    {"gold.measures_default", "measures_default.sql"},
    {"gold.measures_2025", "measures_2025.sql"},
    {"gold.people", "people.sql"},
    {"gold.v_cascaded", "v_cascaded.sql"},
    {"gold.v_local", "v_local.sql"},
    {"gold.v_plain", "v_plain.sql"},
    {"gold.mv", "mv.sql"},
    {"gold.seq_plain", "seq_plain.sql"},
    {"gold.seq_small", "seq_small.sql"},
    {"gold.seq_int", "seq_int.sql"},
    {"gold.tuned", "tuned.sql"},
    {"gold.commented", "commented.sql"},
    {"\"Mixed Case\".\"Order\"", "mixed_case_order.sql"},
    {"gold.gapped", "gapped.sql"},
    {"gold.constants", "constants.sql"},
    {"gold.remote", "remote.sql"},
    {"gold.labelled", "labelled.sql"},
    {"gold.gen_parent", "gen_parent.sql"},
    {"gold.gen_child", "gen_child.sql"},
    {"gold.gen_parts", "gen_parts.sql"},
    {"gold.gen_parts_1", "gen_parts_1.sql"},
    {"gold.trp", "trp.sql"},
    {"gold.trp1", "trp1.sql"},
    {"gold.trp2", "trp2.sql"},
    {"gold.trp3", "trp3.sql"},
    {"gold.trp3_1", "trp3_1.sql"},
    {"gold.\"Fk's Target\"", "fk_target.sql"},
    {"gold.fk_off", "fk_off.sql"},
};

// Differences between a relation and its replayed copy that the script makes
// on purpose: the line of the source's description and the replay's.
struct IntendedDifference {
  const char* relation;
  const char* source;
  const char* replay;
};
// For each relation, the set of differing line pairs must equal exactly its entries here; a
// fixture without entries must replay with no difference at all.
const IntendedDifference kIntended[] = {
    // A sequence is always written without UNLOGGED.
    {"gold.seq_int", "relation S persistence=u replident=n rls=false force_rls=false populated=true",
     "relation S persistence=p replident=n rls=false force_rls=false populated=true"},
    {"gold.seq_int", "sequence gold.seq_int integer start=100 inc=1 min=1 max=1000 cache=1 cycle=false persistence=u",
     "sequence gold.seq_int integer start=100 inc=1 min=1 max=1000 cache=1 cycle=false persistence=p"},
    // A partition's inherited checks are created with the table, so they are
    // validated there even when the parent's is not.
    {"gold.measures_2024", "constraint value_small c CHECK ((value < (1000)::numeric)) NOT VALID local=false inhcount=1",
     "constraint value_small c CHECK ((value < (1000)::numeric)) local=false inhcount=1"},
    {"gold.measures_default",
     "constraint value_small c CHECK ((value < (1000)::numeric)) NOT VALID local=false inhcount=1",
     "constraint value_small c CHECK ((value < (1000)::numeric)) local=false inhcount=1"},
    {"gold.measures_2025", "constraint value_small c CHECK ((value < (1000)::numeric)) NOT VALID local=false inhcount=1",
     "constraint value_small c CHECK ((value < (1000)::numeric)) local=false inhcount=1"},
};

std::string read_text(const fs::path& path) {
  // A file that cannot be opened gives an empty string, which SetUpTestSuite treats as a missing
  // fixture.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The server gives every column a version option of its own; its value
// changes from one cluster to the next.
std::string without_column_versions(const std::string& script) {
  // Compiled once for all calls. For example, "pg_attver=17" becomes "pg_attver=N", so golden
  // files match on any cluster.
  static const std::regex version("pg_attver=[0-9]+");
  return std::regex_replace(script, version, "pg_attver=N");
}

std::vector<std::string> lines_of(const QueryResult& result) {
  std::vector<std::string> out;
  // An empty row or a NULL first column becomes "<null>", so the result keeps one line per row for
  // the positional comparison in the replay test.
  for (const auto& row : result.rows) out.push_back(row.empty() || !row[0] ? "<null>" : *row[0]);
  return out;
}

class TableScriptTest : public ::testing::Test {
 protected:
  // The suite builds one cluster with the test library preloaded and creates the src and replay
  // databases. Prerequisites and describe.sql are loaded into both, but the fixtures and the
  // extension only into src. The first failing step stores its message and stops set-up, and every
  // test's SetUp then fails with it.
  static void SetUpTestSuite() {
    if (testsupport::running_as_root()) return;
    cluster_ = new ExtensionCluster(ClusterOptions{.preload = {"relgraft_test"}});
    if (!cluster_->ready()) return;
    auto admin = cluster_->connect("orvik");
    for (const char* db : {"src", "replay"}) {
      if (!step(*admin, std::string("CREATE DATABASE ") + db)) return;
    }
    // `release()` hands the connections to the raw pointers that TearDownTestSuite deletes.
    source_ = cluster_->connect("src").release();
    replay_ = cluster_->connect("replay").release();
    const std::string prerequisites = read_text(kFiles / "prerequisites.sql");
    const std::string describe = read_text(kFiles / "describe.sql");
    if (prerequisites.empty() || describe.empty()) {
      setup_error_ = "fixture files not found under " + kFiles.string();
      return;
    }
    // `||` short-circuits, so set-up stops at the first failing step and `setup_error_` keeps that
    // step's message.
    if (!step(*source_, prerequisites) || !step(*source_, read_text(kFiles / "fixtures.sql")) ||
        !step(*source_, describe) || !step(*source_, "CREATE EXTENSION relgraft") ||
        !step(*replay_, prerequisites) || !step(*replay_, describe))
      return;
  }

  static void TearDownTestSuite() {
    delete source_;
    delete replay_;
    delete cluster_;
    // The pointers are reset so nothing dangles if the suite is set up again in the same process.
    source_ = replay_ = nullptr;
    cluster_ = nullptr;
  }

  void SetUp() override {
    EXTENSION_SKIP_IF_ROOT();
    ASSERT_NE(cluster_, nullptr);
    ASSERT_TRUE(cluster_->ready()) << cluster_->failure();
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  static bool step(PgConn& conn, const std::string& sql) {
    QueryResult r = conn.query(sql, kQueryTimeout);
    // Only the first 400 characters of the statement are kept, since set-up scripts can be whole
    // files.
    if (!r.ok) setup_error_ = "set-up statement failed: " + r.error + "\n" + sql.substr(0, 400);
    return r.ok;
  }

  static QueryResult run(PgConn& conn, const std::string& sql) { return conn.query(sql, kQueryTimeout); }

  static std::string value(PgConn& conn, const std::string& sql) {
    QueryResult r = run(conn, sql);
    EXPECT_TRUE(r.ok) << sql << ": " << r.error;
    return r.scalar();
  }

  static std::optional<std::string> script_of(PgConn& conn, const std::string& relation) {
    QueryResult r = run(conn, "SELECT public.table_script(" + quote_literal(relation) + "::regclass)");
    EXPECT_TRUE(r.ok) << relation << ": " << r.error;
    // A failed call, no row, or a NULL result all give `nullopt`.
    if (!r.ok || r.rows.empty() || r.rows[0].empty()) return std::nullopt;
    return r.rows[0][0];
  }

  static inline ExtensionCluster* cluster_ = nullptr;
  static inline PgConn* source_ = nullptr;
  static inline PgConn* replay_ = nullptr;
  static inline std::string setup_error_;
};

TEST_F(TableScriptTest, GoldenScripts) {
  // ORVIK_UPDATE_GOLDEN=1 rewrites the golden files from the current output;
  // every change must then be checked by hand.
  const bool update = std::getenv("ORVIK_UPDATE_GOLDEN") != nullptr;
  for (const Fixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.relation);
    std::optional<std::string> script = script_of(*source_, fixture.relation);
    ASSERT_TRUE(script.has_value());
    // Column versions are normalized before both writing and comparing, so the golden file never
    // holds a cluster's own numbers.
    const std::string actual = without_column_versions(*script);
    const fs::path golden = kFiles / "golden" / fixture.golden;
    if (update) std::ofstream(golden, std::ios::binary) << actual;
    EXPECT_EQ(actual, read_text(golden));
    // The same definition always gives the same script.
    EXPECT_EQ(script_of(*source_, fixture.relation), script);
  }
}

TEST_F(TableScriptTest, ReplayedScriptsRecreateTheSameDefinitions) {
  for (const Fixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.relation);
    std::optional<std::string> script = script_of(*source_, fixture.relation);
    ASSERT_TRUE(script.has_value());
    // The script runs as one multi-statement query in the replay database, where each fixture's
    // objects stay for those that follow.
    QueryResult replayed = run(*replay_, *script);
    ASSERT_TRUE(replayed.ok) << replayed.error << "\n" << *script;

    // `rt.describe` comes from describe.sql, loaded in both databases, and gives one text line per
    // described property.
    const std::string describe = "SELECT rt.describe(" + quote_literal(fixture.relation) + "::regclass)";
    std::vector<std::string> source = lines_of(run(*source_, describe));
    std::vector<std::string> copy = lines_of(run(*replay_, describe));
    std::set<std::pair<std::string, std::string>> expected;
    for (const IntendedDifference& d : kIntended)
      if (std::string(d.relation) == fixture.relation) expected.emplace(d.source, d.replay);
    // Line counts must match because lines are paired by position; both descriptions are printed
    // when they differ.
    ASSERT_EQ(source.size(), copy.size()) << ::testing::PrintToString(source) << "\n"
                                          << ::testing::PrintToString(copy);
    std::set<std::pair<std::string, std::string>> found;
    // Differing pairs are collected as a set, so equality with `expected` means every intended
    // difference appears and no other does.
    for (size_t i = 0; i < source.size(); ++i)
      if (source[i] != copy[i]) found.emplace(source[i], copy[i]);
    EXPECT_EQ(found, expected);
  }
}

// The reader over a client connection, pointed at the same database, gives
// the in-server script byte for byte.
TEST_F(TableScriptTest, RemoteReaderGivesTheSameScripts) {
  auto caller = cluster_->connect("orvik");
  // The caller sits in another database and reaches src only through this connection string.
  const std::string conninfo = quote_literal(cluster_->conninfo("src"));
  for (const Fixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.relation);
    std::optional<std::string> local = script_of(*source_, fixture.relation);
    ASSERT_TRUE(local.has_value());
    // The oid is taken from src because the remote reader takes an oid, not a name.
    const std::string oid = value(*source_, "SELECT " + quote_literal(fixture.relation) + "::regclass::oid");
    QueryResult remote = run(*caller, "SELECT rt_remote_table_script(" + conninfo + ", " + oid + ")");
    ASSERT_TRUE(remote.ok) << remote.error;
    EXPECT_EQ(remote.scalar(), *local);
  }
  // Oid 0 names no relation, so the reader's lookup returns no row.
  QueryResult missing = run(*caller, "SELECT rt_remote_table_script(" + conninfo + ", 0)");
  ASSERT_TRUE(missing.server_error.has_value()) << missing.error;
  EXPECT_EQ(missing.server_error->primary, "query returned an unexpected number of rows");
  QueryResult composite = run(*caller, "SELECT rt_remote_table_script(" + conninfo + ", " +
                                           value(*source_, "SELECT 'gold.person'::regclass::oid") + ")");
  ASSERT_TRUE(composite.server_error.has_value()) << composite.error;
  EXPECT_EQ(composite.server_error->primary,
            "relation \"person\" is a composite type, which a table script cannot describe");
}

TEST_F(TableScriptTest, ClearErrorsForWhatItCannotDescribe) {
  struct Case {
    const char* what;
    std::string argument;
    std::string message;
  };
  // An index, a TOAST table and an oid with no relation all give the same "no row" message. A
  // composite type gets a message of its own.
  const Case cases[] = {
      {"composite type", "'gold.person'::regclass",
       "relation \"person\" is a composite type, which a table script cannot describe"},
      {"index", "'gold.ref_pkey'::regclass", "expected one result row but found: 0"},
      {"no relation", "0::oid", "expected one result row but found: 0"},
      {"TOAST table", "(SELECT reltoastrelid FROM pg_class WHERE oid = 'gold.tuned'::regclass)",
       "expected one result row but found: 0"},
  };
  for (const Case& c : cases) {
    QueryResult r = run(*source_, "SELECT public.table_script(" + c.argument + ")");
    ASSERT_FALSE(r.ok) << c.what;
    ASSERT_TRUE(r.server_error.has_value()) << c.what << ": " << r.error;
    EXPECT_EQ(r.server_error->severity, "ERROR") << c.what;
    EXPECT_EQ(r.server_error->primary, c.message) << c.what;
    // Every case must report the same source file and line.
    EXPECT_EQ(r.server_error->source_file, "relgraft") << c.what;
    EXPECT_EQ(r.server_error->source_line, "1936") << c.what;
  }
  // A NULL argument gives a NULL result rather than an error.
  QueryResult null = run(*source_, "SELECT public.table_script(NULL) IS NULL");
  ASSERT_TRUE(null.ok) << null.error;
  EXPECT_EQ(null.scalar(), "t");
}

TEST_F(TableScriptTest, SearchPathIsExactlyRestored) {
  auto s = cluster_->connect("src");
  // A quoted mixed-case schema placed first checks that both quoting and order survive the
  // restore.
  ASSERT_TRUE(run(*s, "SET search_path = \"Mixed Case\", gold").ok);
  const std::string session = value(*s, "SHOW search_path");

  ASSERT_TRUE(script_of(*s, "gold.constrained").has_value());
  EXPECT_EQ(value(*s, "SHOW search_path"), session);

  // A value set for the transaction only stays that, and goes with it.
  ASSERT_TRUE(run(*s, "BEGIN").ok);
  ASSERT_TRUE(run(*s, "SET LOCAL search_path = pg_temp, public").ok);
  const std::string local = value(*s, "SHOW search_path");
  ASSERT_TRUE(script_of(*s, "gold.child").has_value());
  EXPECT_EQ(value(*s, "SHOW search_path"), local);
  // The savepoint lets the failing call be rolled back without ending the transaction, so the
  // local value can be checked after an error.
  ASSERT_TRUE(run(*s, "SAVEPOINT before_error").ok);
  EXPECT_FALSE(run(*s, "SELECT public.table_script('gold.person'::regclass)").ok);
  ASSERT_TRUE(run(*s, "ROLLBACK TO SAVEPOINT before_error").ok);
  EXPECT_EQ(value(*s, "SHOW search_path"), local);
  ASSERT_TRUE(run(*s, "COMMIT").ok);
  // After COMMIT the session value returns, showing that the call did not turn the transaction's
  // value into a session one.
  EXPECT_EQ(value(*s, "SHOW search_path"), session);

  // A failing call outside a transaction block.
  EXPECT_FALSE(run(*s, "SELECT public.table_script(0::oid)").ok);
  EXPECT_EQ(value(*s, "SHOW search_path"), session);
}

// A session whose output settings cut float digits, order date fields day
// first, name zones by abbreviation, write intervals and bytea otherwise,
// double backslashes and quote every name gets the scripts that a session at
// the defaults gets, and keeps its settings, after success and failure alike.
TEST_F(TableScriptTest, SessionOutputSettingsChangeNoScript) {
  auto s = cluster_->connect("src");
  // Each setting changes how values, names or literals are written out. A script built from such
  // text output would differ from the reference one.
  for (const char* set : {"SET extra_float_digits = -15", "SET DateStyle = 'Postgres, DMY'",
                          "SET TimeZone = 'Asia/Kolkata'", "SET IntervalStyle = 'sql_standard'",
                          "SET bytea_output = 'escape'", "SET standard_conforming_strings = off",
                          "SET quote_all_identifiers = on"})
    ASSERT_TRUE(run(*s, set).ok) << set;
  // Reads all seven settings back through SHOW, so they can be compared before and after each
  // call.
  const auto settings = [&] {
    std::vector<std::string> values;
    for (const char* name : {"extra_float_digits", "DateStyle", "TimeZone", "IntervalStyle", "bytea_output",
                             "standard_conforming_strings", "quote_all_identifiers"})
      values.push_back(value(*s, std::string("SHOW ") + name));
    return values;
  };
  const std::vector<std::string> session = settings();

  for (const Fixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.relation);
    // The reference script comes from the set-up session, which runs at the default settings.
    std::optional<std::string> expected = script_of(*source_, fixture.relation);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(script_of(*s, fixture.relation), expected);
    EXPECT_EQ(settings(), session);
  }
  EXPECT_FALSE(run(*s, "SELECT public.table_script(0::oid)").ok);
  EXPECT_EQ(settings(), session);

  // A value set for the transaction only stays that, and goes with it.
  ASSERT_TRUE(run(*s, "BEGIN").ok);
  // SET LOCAL here must still show after the call and be gone after COMMIT, as the two checks that
  // follow require.
  ASSERT_TRUE(run(*s, "SET LOCAL TimeZone = 'America/Chicago'").ok);
  EXPECT_EQ(script_of(*s, "gold.constants"), script_of(*source_, "gold.constants"));
  EXPECT_EQ(value(*s, "SHOW TimeZone"), "America/Chicago");
  ASSERT_TRUE(run(*s, "COMMIT").ok);
  EXPECT_EQ(settings(), session);
}

// A superuser's session where a role's SECURITY DEFINER function planted
// temporary views, tables and domains under catalog names: table_script
// reaches none of them and gives the scripts it gives elsewhere.
TEST_F(TableScriptTest, TemporaryObjectsUnderCatalogNamesAreNeverReached) {
  // `prepare` returns an empty string on success, otherwise a message that ASSERT_EQ prints.
  const std::string prepared = TempPlants::prepare(*cluster_, "src");
  ASSERT_EQ(prepared, "");
  auto s = cluster_->connect("src");
  ASSERT_TRUE(run(*s, "SET search_path = gold").ok);
  // The plant runs in this session, whose search_path names gold, so the planted temporary objects
  // are visible to it.
  QueryResult plant = run(*s, TempPlants::kPlant);
  ASSERT_TRUE(plant.ok) << plant.error;
  const std::string session = value(*s, "SHOW search_path");
  for (const Fixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.relation);
    std::optional<std::string> expected = script_of(*source_, fixture.relation);
    // The cast names pg_catalog.regclass explicitly, so the argument itself is not resolved
    // through anything planted.
    QueryResult planted =
        run(*s, "SELECT public.table_script(" + quote_literal(fixture.relation) + "::pg_catalog.regclass)");
    ASSERT_TRUE(planted.ok) << planted.error;
    EXPECT_EQ(planted.scalar(), expected);
    EXPECT_EQ(value(*s, "SHOW search_path"), session);
  }
  // Read from the other session: no call recorded and no escalation show that no planted object
  // ran during the scripts.
  EXPECT_EQ(value(*source_, TempPlants::kCalls), "0");
  EXPECT_EQ(value(*source_, TempPlants::kEscalated), "f");
  // The plants are there and would have done harm.
  ASSERT_TRUE(run(*s, TempPlants::kReachPlant).ok);
  EXPECT_NE(value(*source_, TempPlants::kCalls), "0");
  EXPECT_EQ(value(*source_, TempPlants::kEscalated), "t");
}

TEST_F(TableScriptTest, EveryRelationOfADatabaseGivesAScriptOrAClearError) {
  auto s = cluster_->connect("src");
  ASSERT_TRUE(run(*s, "SET search_path = \"Mixed Case\", gold").ok);
  const std::string session = value(*s, "SHOW search_path");
  // Every relation is included, catalogs, TOAST tables and indexes among them, in oid order for a
  // repeatable sequence.
  QueryResult relations = run(*s, "SELECT oid, relkind FROM pg_class ORDER BY oid");
  ASSERT_TRUE(relations.ok) << relations.error;
  // Both bounds guard against a listing that is almost empty or far larger than a fresh database
  // holds.
  ASSERT_GT(relations.rows.size(), 300u) << "catalogs, TOAST tables and indexes included";
  ASSERT_LT(relations.rows.size(), 5000u);

  const std::regex known_error(
      "expected one result row but found: 0|relation \".*\" is a composite type, which a table "
      "script cannot describe");
  // One ten-minute deadline for the whole loop, checked before each call, turns a slow descent
  // into a failure naming how far it got.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  size_t scripts = 0;
  size_t errors = 0;
  for (const auto& row : relations.rows) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "after " << scripts + errors << " calls";
    // A NULL column falls back to "0" or "?", which then fails one of the checks below with the
    // trace naming it.
    const std::string oid = row[0].value_or("0");
    const std::string kind = row[1].value_or("?");
    SCOPED_TRACE("oid " + oid + " relkind " + kind);
    QueryResult r = run(*s, "SELECT public.table_script(" + oid + "::oid)");
    ASSERT_FALSE(r.timed_out);
    if (r.ok) {
      ++scripts;
      ASSERT_FALSE(r.scalar().empty());
      // Only tables, partitioned tables, views, materialized views, sequences and foreign tables
      // may yield a script.
      ASSERT_NE(std::string("rpvmSf").find(kind), std::string::npos)
          << "a relation of an undescribable kind gave a script";
    } else {
      ++errors;
      ASSERT_TRUE(r.server_error.has_value()) << r.error << "\n" << cluster_->server_log();
      ASSERT_EQ(r.server_error->severity, "ERROR");
      // 38000 is the code panics come out with, so it is excluded here: an error must come from
      // the described checks and not from a panic.
      ASSERT_NE(r.server_error->sqlstate, "38000") << r.server_error->primary;
      ASSERT_TRUE(std::regex_match(r.server_error->primary, known_error)) << r.server_error->primary;
      // Only indexes, TOAST tables, partitioned indexes and composite types may fail, and only
      // with a known message.
      ASSERT_NE(std::string("itIc").find(kind), std::string::npos) << r.server_error->primary;
    }
    // After every call the session must still be open and the search_path unchanged, even after an
    // error.
    ASSERT_TRUE(s->ok()) << "the session is gone\n" << cluster_->server_log();
    ASSERT_EQ(value(*s, "SHOW search_path"), session);
  }
  // Both outcomes must occur at least once, so the loop really covered describable and
  // undescribable kinds.
  EXPECT_GT(scripts, 0u);
  EXPECT_GT(errors, 0u);
}

}  // namespace
}  // namespace extension_tests
