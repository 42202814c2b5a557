#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "import_pair.h"

namespace extension_tests {

// One relation whose files an import replaces, as one cluster sees it. The key
// names it the same way on both clusters: the listed table's name, alone or
// followed by "/toast", "/toast_index" or "/" and the dependency's name.
struct ImportedRelation {
  std::string key;
  std::uint32_t oid = 0;
  std::uint32_t relfilenode = 0;
  // The database's default tablespace where pg_class says 0.
  std::uint32_t tablespace = 0;
  std::uint32_t database = 0;
  std::uint32_t toast_oid = 0;
  char kind = 0;
  // pg_relation_filepath, relative to the data directory.
  std::filesystem::path path;
};

// The table and every relation that comes with it: TOAST table and index,
// indexes, owned sequences.
std::expected<std::vector<ImportedRelation>, std::string> imported_relations(const ExtensionCluster& cluster,
                                                                             const std::string& table,
                                                                             const std::string& dbname = "orvik");

// Temporary relation files ("t<backend>_<relfilenode>...") below a data
// directory's relation directories, relative to it, sorted.
std::vector<std::filesystem::path> temp_relation_files(const std::filesystem::path& data_dir);
// Scratch directories an import may have left: pg_wal/<label>.
std::vector<std::filesystem::path> scratch_dirs(const std::filesystem::path& data_dir);

// Lets a role of the source log in, also for replication, with its password
// only. A failure is a fatal failure of the test.
void require_password_on_source(ExtensionCluster& source, const std::string& role);

// A source and a target cluster for each test.
class ImportPairTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // What the test's clusters are made with.
  virtual ImportPairOptions pair_options() const { return {}; }

  ImportPair& pair() { return *pair_; }

 private:
  std::unique_ptr<ImportPair> pair_;
};

// One table made on each side, and what importing it must give: the error's
// whole text, or "" when it goes through.
struct ImportCase {
  std::string table;
  std::vector<std::string> source;
  std::vector<std::string> target;
  std::string message;
};

// The pair, and a target session that imports and stays open for the whole
// test, so that its backend can be seen to live on after a failure.
class ImportTest : public ImportPairTest {
 protected:
  void SetUp() override;

  testsupport::PgConn& session() { return *session_; }

  // Statements that must succeed, run one by one in a new session.
  static bool run_all(const ExtensionCluster& cluster, const std::vector<std::string>& statements,
                      const std::string& dbname = "orvik");
  bool on_source(const std::vector<std::string>& statements) { return run_all(pair().source(), statements); }
  bool on_target(const std::vector<std::string>& statements) { return run_all(pair().target(), statements); }
  bool on_both(const std::vector<std::string>& statements) { return on_source(statements) && on_target(statements); }
  // The first value of a query that must succeed.
  static std::string value(const ExtensionCluster& cluster, const std::string& sql,
                           const std::string& dbname = "orvik");

  // partial_import of these tables in the test's session.
  testsupport::QueryResult import(const std::vector<std::string>& tables, const std::string& dbname = "orvik");
  // Imports one table: with an empty message it must go through (counted in
  // `passed`), else fail with that text; either way the hand-overs so far
  // number `passed` and the session works on.
  void expect_import(const std::string& table, const std::string& message, std::size_t& passed,
                     const std::string& dbname = "orvik");
  // Makes and imports each case in turn, as expect_import; how many went
  // through. Stops at a case whose tables cannot be made.
  std::size_t expect_imports(const std::vector<ImportCase>& cases);
  // The session still answers, with nothing pending from the import.
  void expect_session_works();
  // The import's connections to the source end: soon no session of the
  // source but the asking one matches `condition` on pg_stat_activity.
  void expect_source_sessions_end(const std::string& condition);

 private:
  std::unique_ptr<testsupport::PgConn> session_;
};

// Imports can take longer than a catalog query: the source streams its whole
// cluster through the proxy.
inline constexpr std::chrono::seconds kImportTimeout{120};

}  // namespace extension_tests
