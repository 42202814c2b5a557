/*
 * Shared helpers and fixture setup for the import tests. ImportPairTest::SetUp builds the source
 * and target pair from the options a subclass returns in pair_options(), and ImportTest::SetUp
 * then opens the one target session that import, expect_import and expect_session_works reuse. The
 * free functions read from the catalog a table's relations, require a password for a role on the
 * source, and scan the target's data directory for relation files under temporary names and for
 * scratch directories under pg_wal. The helpers that wait for something poll until a deadline,
 * because configuration reloads and session ends take effect asynchronously.
 */
#include "import_fixture.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace extension_tests {

namespace {

// A NULL column reads as 0.
std::uint32_t u32(const std::optional<std::string>& v) { return v ? static_cast<std::uint32_t>(std::stoul(*v)) : 0; }

// Directories that hold relation files: base/<db> and the tablespaces' <version>/<db>.
std::vector<fs::path> relation_dirs(const fs::path& data_dir) {
  std::vector<fs::path> out;
  // One error_code is shared by every iterator: a missing directory, such as pg_tblspc with no
  // tablespaces, gives an empty range instead of throwing.
  std::error_code ec;
  for (const auto& db : fs::directory_iterator(data_dir / "base", ec)) out.push_back(db.path());
  for (const auto& spc : fs::directory_iterator(data_dir / "pg_tblspc", ec))
    for (const auto& version : fs::directory_iterator(spc.path(), ec))
      for (const auto& db : fs::directory_iterator(version.path(), ec)) out.push_back(db.path());
  return out;
}

}  // namespace

std::expected<std::vector<ImportedRelation>, std::string> imported_relations(const ExtensionCluster& cluster,
                                                                             const std::string& table,
                                                                             const std::string& dbname) {
  // The name is resolved as a regclass in the connection's search path; key keeps it as text to
  // build each row's key.
  const std::string t = quote_literal(table) + "::pg_catalog.regclass";
  const std::string key = quote_literal(table);
  // One row each for the table, its TOAST table, the TOAST index, each index and each sequence
  // that depends on it, keyed table, table/toast, table/toast_index and table/<name>;
  // reltablespace 0 becomes the database's default. For f with a serial key and a text column that
  // gives five rows: f, f/f_id_seq, f/f_pkey, f/toast, f/toast_index.
  const std::string sql =
      "SELECT r.key, c.oid, c.relfilenode, CASE c.reltablespace WHEN 0 THEN d.dattablespace ELSE c.reltablespace END,"
      " d.oid, c.reltoastrelid, c.relkind, pg_catalog.pg_relation_filepath(c.oid)"
      " FROM (SELECT " + key + " AS key, " + t + "::oid AS oid"
      "  UNION ALL SELECT " + key + " || '/toast', reltoastrelid FROM pg_class WHERE oid = " + t +
      "   AND reltoastrelid <> 0"
      "  UNION ALL SELECT " + key + " || '/toast_index', i.indexrelid FROM pg_index i"
      "   JOIN pg_class x ON i.indrelid = x.reltoastrelid WHERE x.oid = " + t +
      "  UNION ALL SELECT " + key + " || '/' || ic.relname, i.indexrelid FROM pg_index i"
      "   JOIN pg_class ic ON ic.oid = i.indexrelid WHERE i.indrelid = " + t +
      "  UNION ALL SELECT " + key + " || '/' || s.relname, s.oid FROM pg_depend dp"
      "   JOIN pg_class s ON s.oid = dp.objid AND s.relkind = 'S' WHERE dp.refobjid = " + t + ") r"
      " JOIN pg_class c ON c.oid = r.oid, pg_database d WHERE d.datname = current_database() ORDER BY 1";
  auto r = cluster.connect(dbname)->query(sql, kQueryTimeout);
  // The error carries the whole query, so a failing catalog query can be read from the test
  // output.
  if (!r.ok) return std::unexpected(sql + ": " + r.error);
  std::vector<ImportedRelation> out;
  for (const auto& row : r.rows) {
    ImportedRelation rel;
    rel.key = row[0].value_or("");
    rel.oid = u32(row[1]);
    rel.relfilenode = u32(row[2]);
    rel.tablespace = u32(row[3]);
    rel.database = u32(row[4]);
    rel.toast_oid = u32(row[5]);
    // relkind is one character; a NULL or empty value becomes 0.
    rel.kind = row[6] && !row[6]->empty() ? (*row[6])[0] : 0;
    rel.path = row[7].value_or("");
    out.push_back(std::move(rel));
  }
  return out;
}

void require_password_on_source(ExtensionCluster& source, const std::string& role) {
  const auto hba = source.data_dir() / "orvik_hba.conf";
  // The new lines go first, so they win over any later line that matches the same role.
  testsupport::write_file(hba, "local all " + role + " scram-sha-256\nlocal replication " + role +
                                   " scram-sha-256\n" + testsupport::read_file(hba));
  ASSERT_EQ(source.connect()->query("SELECT pg_reload_conf()", kQueryTimeout).scalar(), "t");
  // New sessions see the file once the postmaster has read it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // The wait ends when a login without a password fails, which means the new file is in effect.
    if (!source.connect("orvik", role)->ok()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // FAIL returns only from this function; callers check HasFatalFailure themselves.
  FAIL() << "the source did not take the new orvik_hba.conf";
}

std::vector<fs::path> temp_relation_files(const fs::path& data_dir) {
  // Names like t3_16384 or t3_16384_fsm, a backend number, an underscore and a filenode, as the
  // import uses for files it is still writing.
  static const std::regex temp_name("t[0-9]+_[0-9]+.*");
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& dir : relation_dirs(data_dir))
    for (const auto& f : fs::directory_iterator(dir, ec))
      if (std::regex_match(f.path().filename().string(), temp_name)) out.push_back(f.path().lexically_relative(data_dir));
  // Relative and sorted, so results compare equal to a plain expected vector, such as an empty
  // one.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> scratch_dirs(const fs::path& data_dir) {
  // Eight digits or capital letters, and only directories directly under pg_wal; lower-case
  // entries such as archive_status do not match.
  static const std::regex label("[0-9A-Z]{8}");
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(data_dir / "pg_wal", ec))
    if (f.is_directory() && std::regex_match(f.path().filename().string(), label))
      out.push_back(f.path().lexically_relative(data_dir));
  std::sort(out.begin(), out.end());
  return out;
}

void ImportPairTest::SetUp() {
  EXTENSION_SKIP_IF_ROOT();
  // pair_options() is virtual and called here rather than in a constructor, so a subclass's
  // override, such as the environment test's, takes effect.
  pair_ = std::make_unique<ImportPair>(pair_options());
  ASSERT_TRUE(pair_->ready()) << pair_->failure();
}

void ImportTest::SetUp() {
  ImportPairTest::SetUp();
  // The session is opened only when the pair was set up.
  if (IsSkipped() || HasFatalFailure()) return;
  session_ = pair().target().connect();
  ASSERT_TRUE(session_->ok()) << session_->error();
}

bool ImportTest::run_all(const ExtensionCluster& cluster, const std::vector<std::string>& statements,
                         const std::string& dbname) {
  // One connection for all statements, so they run in order in one session; the first failure is
  // reported and stops the rest.
  auto conn = cluster.connect(dbname);
  for (const auto& sql : statements) {
    auto r = conn->query(sql, kImportTimeout);
    if (!r.ok) {
      ADD_FAILURE() << sql << ": " << r.error;
      return false;
    }
  }
  return true;
}

std::string ImportTest::value(const ExtensionCluster& cluster, const std::string& sql, const std::string& dbname) {
  // A fresh connection for each call; after a failed query the test goes on with whatever scalar()
  // gives.
  auto r = cluster.connect(dbname)->query(sql, kQueryTimeout);
  EXPECT_TRUE(r.ok) << sql << ": " << r.error;
  return r.scalar();
}

testsupport::QueryResult ImportTest::import(const std::vector<std::string>& tables, const std::string& dbname) {
  const std::string sql = pair().import_statement(tables, dbname);
  // In orvik the import runs on the kept session, so later checks of that session see its state;
  // other databases get a connection of their own.
  if (dbname == "orvik") return session().query(sql, kImportTimeout);
  return pair().target().connect(dbname)->query(sql, kImportTimeout);
}

void ImportTest::expect_import(const std::string& table, const std::string& message, std::size_t& passed,
                               const std::string& dbname) {
  auto r = import({table}, dbname);
  // An empty message means success is expected. passed counts the successful imports and must
  // equal the hand-overs after each call: success, failure, success gives 1, 1, 2.
  if (message.empty()) {
    EXPECT_TRUE(r.ok) << r.error;
    passed += r.ok;
  } else if (!r.server_error) {
    ADD_FAILURE() << "no server error: " << (r.ok ? "the import went through" : r.error);
  } else {
    EXPECT_EQ(r.server_error->primary, message);
  }
  EXPECT_EQ(pair().hand_overs().size(), passed);
  expect_session_works();
}

std::size_t ImportTest::expect_imports(const std::vector<ImportCase>& cases) {
  std::size_t passed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Stops at the first statement that fails; run_all has already reported it.
    if (!on_source(c.source) || !on_target(c.target)) break;
    expect_import(c.table, c.message, passed);
  }
  return passed;
}

void ImportTest::expect_source_sessions_end(const std::string& condition) {
  // The checking session itself is left out.
  const std::string sql = "SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND " + condition;
  std::string left;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
    if ((left = value(pair().source(), sql)) == "0") return;
  ADD_FAILURE() << left << " source sessions left: " << condition;
}

void ImportTest::expect_session_works() {
  // A trivial query showing that a failed import left the session usable.
  auto r = session().query("SELECT 6 * 7", kQueryTimeout);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.scalar(), "42");
}

}  // namespace extension_tests
