// Real clusters: orvik_bootstrap of the stand-in installation creates them, the
// real server runs them, and libpq looks inside.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "bootstrap/tests/program/cluster_support.h"

namespace fs = std::filesystem;
using namespace cluster_tests;
using testsupport::PgConn;

namespace {

// A superuser name with blanks, capitals and a semicolon, and a password with
// quotes, backslashes and blanks. (Quotes, backslashes and comment marks in the
// name are refused before anything is made: the server refuses them in the
// name of an extension's owner.)
const std::string kTrickyUser = "Big Boss; x";
// The trailing blank belongs to the password; LoginWithExactlyThePassword tries it once without
// that blank and once with quotes and backslashes doubled, and both must be refused.
const std::string kTrickyPassword = "it's a \"pass\" \\ with\\'; spaces ";

// One cluster made once for the tests of a suite, with its server running.
struct SharedCluster {
  testsupport::TempDir dir{"orvik-cluster"};
  // Set in the constructor's list from dir.path(), which works because dir is declared above it
  // and so is built first.
  fs::path data;
  testsupport::RunResult run;
  // Stays null when the bootstrap run fails; up() and why() check it before use.
  std::unique_ptr<testsupport::RunningServer> server;

  explicit SharedCluster(const std::vector<std::string>& extra) : data(dir.path() / "data") {
    const fs::path pwfile = dir.path() / "pw";
    testsupport::write_file(pwfile, kTrickyPassword + "\n");
    std::vector<std::string> args = {"-D", data.string(), "-U", kTrickyUser, "--pwfile", pwfile.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // With TZ removed the program takes the machine's own offset as the default time zone.
    run = testsupport::run_bootstrap(testsupport::stage_dir(), args, {{"TZ", std::nullopt}});
    // The server is started only for a cluster that was made, so a failed run leaves server null
    // and SetUp reports the run's output.
    if (run.exit_code == 0) server = std::make_unique<testsupport::RunningServer>(testsupport::stage_dir(), data);
  }
  bool up() const { return server && server->started(); }
  // The default logs in with the exact password; tests pass another string, or std::nullopt, to
  // try logins that must fail.
  std::string conninfo(const std::string& db, const std::optional<std::string>& pw = kTrickyPassword) const {
    return server->conninfo(kTrickyUser, db, pw);
  }
  // Everything a failing assertion needs: the run's output and, if a server was started, its log.
  std::string why() const { return run.out + run.err + (server ? server->log() : ""); }
};

// Creates the suite's cluster once; every test checks that it exists.
template <const char* const* Args, std::size_t N>
class ClusterSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As root no cluster is made and cluster stays null, so SetUp must skip before it touches
    // cluster.
    if (!testsupport::running_as_root()) cluster = new SharedCluster(std::vector<std::string>(Args, Args + N));
  }
  static void TearDownTestSuite() {
    // Deleting null is a no-op, so this also holds for the root case.
    delete cluster;
    cluster = nullptr;
  }
  void SetUp() override {
    // Must come before the assertions below, which dereference cluster.
    SKIP_IF_ROOT();
    // ASSERT in SetUp stops the test body, so no test queries a cluster that was never made or
    // whose server is down.
    ASSERT_EQ(cluster->run.exit_code, 0) << cluster->why();
    ASSERT_TRUE(cluster->up()) << cluster->why();
  }
  // Runs a query in `db` as the superuser and gives its rows; fails the test on an error.
  static std::vector<testsupport::Row> rows(const std::string& db, const std::string& sql) {
    PgConn conn(cluster->conninfo(db));
    // EXPECT rather than ASSERT, since gtest's ASSERT can only return from a void function; the
    // test goes on with whatever rows the query gave.
    EXPECT_TRUE(conn.ok()) << conn.error();
    auto r = conn.query(sql);
    EXPECT_TRUE(r.ok) << sql << ": " << r.error;
    return r.rows;
  }
  static std::string scalar(const std::string& db, const std::string& sql) {
    auto r = rows(db, sql);
    // No rows, no columns and SQL NULL all give "", so an empty string cannot be told apart from
    // them.
    return r.empty() || r[0].empty() || !r[0][0] ? "" : *r[0][0];
  }
  static SharedCluster* cluster;
};
// Each instantiation has its own pointer, so Md5Cluster and ScramCluster each make and remove
// their own cluster.
template <const char* const* Args, std::size_t N>
SharedCluster* ClusterSuite<Args, N>::cluster = nullptr;

// -N skips the sync to disk, which ProgressLinesAndStartHint checks by the "Sync to disk skipped."
// line.
constexpr const char* kMd5Args[] = {"-A", "md5", "-N"};
// No -N here, so this cluster is synced; SyncedAndComplete checks the "syncing data to disk" line.
constexpr const char* kScramArgs[] = {"--auth-local", "scram-sha-256", "--auth-host", "scram-sha-256"};
using Md5Cluster = ClusterSuite<kMd5Args, std::size(kMd5Args)>;
using ScramCluster = ClusterSuite<kScramArgs, std::size(kScramArgs)>;

TEST_F(Md5Cluster, ProgressLinesAndStartHint) {
  const std::string& out = cluster->run.out;
  // Canonical because the start hint shows the resolved path of the data directory.
  const std::string data = fs::canonical(cluster->data).string();
  const char* in_order[] = {
      "Creating subdirectories ...Ok\n",
      "Creating configuration files ...\n",
      "Selecting default max_connections ...",
      "Selecting default shared_buffers ...",
      "Selecting default time zone ...",
      "Creating configuration files ... Ok\n",
      "Running bootstrap script ...",
      "Performing post-bootstrap initialization ...",
      "Sync to disk skipped.",
      "Success. You can now start the database server using:\n",
  };
  // Each search starts where the previous piece was found, so the pieces must appear in this
  // order.
  std::size_t at = 0;
  for (const char* piece : in_order) {
    const auto found = out.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << out;
    at = found;
  }
  EXPECT_NE(out.find("orvik_ctl -D " + data + " -l logfile start"), std::string::npos) << out;
  EXPECT_EQ(out.find("syncing data to disk"), std::string::npos);
}

TEST_F(Md5Cluster, DatabasesWithTheirOids) {
  auto r = rows("orvik",
                "SELECT datname, oid, datistemplate, datallowconn FROM pg_database ORDER BY oid");
  // Oids 1, 4 and 5: only template0 refuses connections, and only orvik is not a template.
  ASSERT_EQ(r.size(), 3u);
  const testsupport::Row want[] = {
      {"template1", "1", "t", "t"}, {"template0", "4", "t", "f"}, {"orvik", "5", "f", "t"}};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(r[i], want[i]);
  EXPECT_EQ(scalar("orvik", "SELECT shobj_description(5, 'pg_database')"),
            "default administrative connection database");
  EXPECT_EQ(scalar("orvik", "SELECT shobj_description(4, 'pg_database')"), "unmodifiable empty database");
}

TEST_F(Md5Cluster, ExtensionsBelongToTheSuperuser) {
  for (const char* db : {"orvik", "template1"}) {
    auto r = rows(db,
                  "SELECT extname, extversion, extrelocatable, rolname, nspname FROM pg_extension e "
                  "JOIN pg_authid a ON a.oid = e.extowner JOIN pg_namespace n ON n.oid = e.extnamespace "
                  "ORDER BY e.oid");
    // plpgsql first, then the three built-in extensions in oid order, each owned by the tricky
    // superuser.
    ASSERT_EQ(r.size(), 4u) << db;
    EXPECT_EQ(r[0][0], "plpgsql");
    const char* builtins[] = {"mchar", "fulleq", "fasttrun"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(r[i + 1], (testsupport::Row{builtins[i], "2.2", "t", kTrickyUser, "pg_catalog"})) << db;
    }
  }
}

TEST_F(Md5Cluster, InformationSchemaAndVersion) {
  EXPECT_EQ(scalar("orvik",
                   "SELECT character_value FROM information_schema.sql_implementation_info "
                   "WHERE implementation_info_name = 'DBMS VERSION'"),
            "15.10.0000");
  // Only a lower bound, so the check holds whatever the exact number of listed features.
  EXPECT_GT(std::stoi(scalar("orvik", "SELECT count(*) FROM information_schema.sql_features")), 500);
}

TEST_F(Md5Cluster, CollationsAndTextSearch) {
  // Exactly one row, so ucs_basic exists once and uses the C collation.
  EXPECT_EQ(rows("orvik", "SELECT collprovider, collencoding, collcollate, collctype FROM pg_collation "
                          "WHERE collname = 'ucs_basic'"),
            (std::vector<testsupport::Row>{{"c", "6", "C", "C"}}));
  // The system's locales were imported: the ones scripts/setup.sh generates among them.
  EXPECT_EQ(scalar("orvik", "SELECT count(*) FROM pg_collation WHERE collname IN ('en_US.utf8', 'ru_RU.utf8')"),
            "2");
  EXPECT_EQ(scalar("orvik", "SELECT count(*) FROM pg_ts_config WHERE cfgname IN ('simple', 'english', 'russian')"),
            "3");
  EXPECT_EQ(scalar("orvik", "SHOW default_text_search_config"), "pg_catalog.simple");
}

TEST_F(Md5Cluster, CatalogsOfTheServerAndPrivileges) {
  EXPECT_EQ(scalar("orvik",
                   "SELECT count(*) FROM pg_views WHERE schemaname = 'pg_catalog' "
                   "AND viewname IN ('osched_my_log', 'osched_my_jobs')"),
            "2");
  EXPECT_EQ(scalar("orvik", "SELECT count(*) FROM pg_class WHERE relkind = 'S' AND relnamespace = "
                            "'pg_catalog'::regnamespace"),
            "8");
  // The PUBLIC read entry names the superuser, quoted as an ACL names it.
  const std::string acl = scalar("orvik", "SELECT relacl::text FROM pg_class WHERE relname = 'pg_class'");
  // The array's text form quotes an element with blanks and escapes the inner quotes of the quoted
  // owner name with backslashes, hence \" around the name.
  EXPECT_NE(acl.find("=r/\\\"Big Boss; x\\\""), std::string::npos) << acl;
  // PUBLIC must not read pg_authid, where password hashes are kept.
  EXPECT_EQ(scalar("orvik", "SELECT has_table_privilege('public', 'pg_authid', 'SELECT')"), "f");
  EXPECT_GT(std::stoi(scalar("orvik", "SELECT count(*) FROM pg_init_privs")), 100);
}

TEST_F(Md5Cluster, LoginWithExactlyThePassword) {
  // Only the first three characters of the stored hash are checked: md5 encryption was used, not
  // the password's plain text.
  EXPECT_EQ(scalar("orvik", "SELECT current_user || '|' || rolsuper::text || '|' || left(rolpassword, 3) "
                            "FROM pg_authid WHERE rolname = current_user"),
            kTrickyUser + "|true|md5");
  EXPECT_EQ(scalar("orvik", "SHOW password_encryption"), "md5");
  // The first lacks the trailing blank; the second is the password with quotes and backslashes
  // doubled, as an escaped SQL literal would write it.
  for (const std::string wrong : {"it's a \"pass\" \\ with\\'; spaces", "it''s a \"pass\" \\\\ with\\''; spaces "}) {
    PgConn conn(cluster->conninfo("orvik", wrong));
    EXPECT_FALSE(conn.ok()) << "[" << wrong << "]";
    EXPECT_NE(conn.error().find("password authentication failed"), std::string::npos) << conn.error();
  }
}

TEST_F(Md5Cluster, ProbedSettingsAreInOrvikConf) {
  const std::string& out = cluster->run.out;
  // The probed values are read from the progress output, then must match both orvik.conf and what
  // the running server shows.
  const std::string connections = completed_title(out, "Selecting default max_connections ...");
  const std::string buffers = completed_title(out, "Selecting default shared_buffers ...");
  // Guards against an empty title matching a setting that is also missing from orvik.conf.
  ASSERT_FALSE(connections.empty()) << out;
  EXPECT_EQ(conf_setting(cluster->data, "max_connections"), connections);
  EXPECT_EQ(conf_setting(cluster->data, "shared_buffers"), buffers);
  EXPECT_EQ(scalar("orvik", "SHOW max_connections"), connections);
  EXPECT_EQ(scalar("orvik", "SHOW shared_buffers"), buffers);
}

TEST_F(ScramCluster, LoginWithExactlyThePassword) {
  EXPECT_EQ(scalar("orvik", "SHOW password_encryption"), "scram-sha-256");
  // 14 characters cover exactly "SCRAM-SHA-256$".
  EXPECT_EQ(scalar("orvik", "SELECT left(rolpassword, 14) FROM pg_authid WHERE rolname = current_user"),
            "SCRAM-SHA-256$");
  PgConn wrong(cluster->conninfo("orvik", "it's a pass"));
  EXPECT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().find("password authentication failed"), std::string::npos) << wrong.error();
  // Local logins also need SCRAM here, so connecting without a password fails.
  PgConn none(cluster->conninfo("template1", std::nullopt));
  EXPECT_FALSE(none.ok());
}

TEST_F(ScramCluster, SyncedAndComplete) {
  // The sync line is printed only because this cluster was made without -N.
  EXPECT_NE(cluster->run.out.find("syncing data to disk ...Ok\n"), std::string::npos) << cluster->run.out;
  EXPECT_EQ(scalar("template1", "SELECT string_agg(datname, ',' ORDER BY oid) FROM pg_database"),
            "template1,template0,orvik");
  for (const char* file : {"PG_VERSION", "base/1/PG_VERSION"})
    EXPECT_EQ(testsupport::read_file(cluster->data / file), "15\n") << file;
  for (const char* file : {"ORVIK_VERSION", "base/1/ORVIK_VERSION"})
    EXPECT_EQ(testsupport::read_file(cluster->data / file), "1.5.2\n") << file;
}

// --sync-only flushes an existing cluster (its server may run) and touches nothing else.
TEST_F(ScramCluster, SyncOnly) {
  // Taken before the run so the comparison below shows that --sync-only left the configuration
  // byte for byte as it was.
  const std::string before = testsupport::read_file(cluster->data / "orvik.conf");
  auto run = testsupport::run_bootstrap(testsupport::stage_dir(), {"--sync-only", "-D", cluster->data.string()});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(run.out.ends_with("\nData page checksums are disabled.\nsyncing data to disk ...Ok\n")) << run.out;
  EXPECT_EQ(testsupport::read_file(cluster->data / "orvik.conf"), before);
  // The suite's server still answers after the sync, which ran while it was up.
  EXPECT_EQ(scalar("orvik", "SELECT 1"), "1");
}

}  // namespace
