// Backups that break on the way, through the proxy's faults or a table
// rewritten on the source: each import ends with a clear error, hands nothing
// over, keeps what it wrote and leaves the session working.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <set>

#include "backup_stream_client.h"
#include "import_fixture.h"
#include "relation_files.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;

using ImportFaults = ImportTest;

const ImportedRelation& with_key(const std::vector<ImportedRelation>& relations, const std::string& key) {
  return *std::find_if(relations.begin(), relations.end(), [&](auto& r) { return r.key == key; });
}

// The key of the local relation a temporary file belongs to, or "" for none.
std::string owner_of(const fs::path& file, const std::vector<ImportedRelation>& local) {
  auto name = parse_temp_file_name(file.filename().string());
  if (!name) return "";
  for (const auto& r : local)
    if (r.relfilenode == name->relfilenode && r.path.parent_path() == file.parent_path()) return r.key;
  return "";
}

TEST_F(ImportFaults, BrokenBackupsEndTheImportWithNothingHandedOver) {
  ASSERT_TRUE(on_target({"CREATE TABLE pad (a int)"}));
  ASSERT_TRUE(on_both({"CREATE TABLE f (id serial PRIMARY KEY, body text)"}));
  ASSERT_TRUE(on_source({"INSERT INTO f (body) SELECT CASE WHEN g % 20 = 0 THEN (SELECT string_agg(md5(x::text || g), "
                         "'') FROM generate_series(1, 300) x) ELSE md5(g::text) END FROM generate_series(1, 20000) g",
                         "VACUUM f"}));
  ASSERT_TRUE(on_target({"INSERT INTO f (body) VALUES ('kept')"}));
  ASSERT_TRUE(pair().checkpoint_source().ok);
  auto local = imported_relations(pair().target(), "f");
  ASSERT_TRUE(local) << local.error();
  ASSERT_EQ(local->size(), 5u);  // table, TOAST table and index, key, sequence
  auto remote = imported_relations(pair().source(), "f");
  ASSERT_TRUE(remote) << remote.error();
  const fs::path data = pair().target().data_dir();
  const std::string rewritten =
      "The backup holds no main file of relation \"public\".\"f\"; it may have been rewritten on the remote server "
      "after it was verified. Nothing was imported.";
  const std::set<std::string> every = {"f", "f/f_id_seq", "f/f_pkey", "f/toast", "f/toast_index"};

  struct Case {
    std::string name;
    ProxyFaults faults;
    // The error's text, or its beginning.
    std::string message;
    bool whole_message;
    // The relations whose files are all there, byte for byte, and no others;
    // nullopt: the files of some relations, maybe cut short.
    std::optional<std::set<std::string>> complete;
    // The table's main file was refused before it was begun.
    bool no_table_file = false;
  };
  const std::vector<Case> cases = {
      {"connection dropped",
       {.drop_after_bytes = 3000000},
       "error communicating with the server: server closed the connection unexpectedly",
       false,
       std::nullopt},
      {"control file cut", {.cut_control = 295}, "Missing mandatory value \"control_fd\" in response", true, every},
      {"malformed tar header",
       {.bad_tar_header = remote->front().path.string()},
       "Error parsing file size from header the size field of tar entry \"" + remote->front().path.string() +
           "\" is not a number",
       true,
       std::nullopt,
       true},
      {"unknown message type", {.unknown_message = 'z'}, "Unknown stream prefix \"122\"", true,
       std::set<std::string>{}},
      // The table, its TOAST table and its indexes get new files; the sequence does not.
      {"table rewritten", {.run_before_backup = {"VACUUM FULL f"}}, rewritten, true,
       std::set<std::string>{"f/f_id_seq"}},
      {"table truncated", {.run_before_backup = {"TRUNCATE f"}}, rewritten, true, std::set<std::string>{"f/f_id_seq"}},
  };
  std::optional<std::uint32_t> backend;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pair().proxy().set_faults(c.faults);
    auto r = import({"f"});
    ASSERT_TRUE(r.server_error) << r.error;
    if (c.whole_message) {
      EXPECT_EQ(r.server_error->primary, c.message);
    } else {
      EXPECT_TRUE(r.server_error->primary.starts_with(c.message)) << r.server_error->primary;
    }
    EXPECT_TRUE(pair().hand_overs().empty());
    expect_session_works();
    EXPECT_EQ(value(pair().target(), "SELECT string_agg(body, ',') FROM f"), "kept");
    expect_source_sessions_end("backend_type = 'walsender' AND query LIKE 'BASE_BACKUP%'");

    // Nothing was removed: the scratch directory with its subdirectories...
    const auto scratch = scratch_dirs(data);
    ASSERT_EQ(scratch.size(), 1u);
    for (const char* sub : {"pg_xact", "pg_multixact/members", "pg_multixact/offsets"})
      EXPECT_TRUE(fs::is_directory(data / scratch[0] / sub)) << sub;
    // ...and the relation files written so far, under the relations' temporary names.
    std::map<std::string, std::vector<fs::path>> by_relation;
    for (const auto& f : temp_relation_files(data)) {
      backend = parse_temp_file_name(f.filename().string())->backend;
      const std::string key = owner_of(f, *local);
      EXPECT_FALSE(key.empty()) << f;
      by_relation[key].push_back(f);
    }
    if (c.no_table_file) {
      EXPECT_FALSE(by_relation.contains("f"));
    }
    if (c.complete) {
      std::set<std::string> present;
      for (const auto& [key, files] : by_relation) present.insert(key);
      EXPECT_EQ(present, *c.complete);
      for (const auto& key : *c.complete) {
        auto source_files = relation_files(pair().source(), std::to_string(with_key(*remote, key).oid));
        ASSERT_TRUE(source_files) << source_files.error();
        ASSERT_EQ(by_relation[key].size(), source_files->files.size()) << key;
        for (const auto& f : source_files->files) {
          const auto t = std::find_if(by_relation[key].begin(), by_relation[key].end(), [&](const fs::path& p) {
            return parse_temp_file_name(p.filename().string())->suffix == f.suffix;
          });
          ASSERT_NE(t, by_relation[key].end()) << key << f.suffix;
          EXPECT_EQ(fs::file_size(data / *t), f.size) << *t;
          EXPECT_EQ(file_crc32c(data / *t), f.crc32c) << *t;
        }
      }
    }
    // What the import left is cleared for the next case.
    for (const auto& [key, files] : by_relation)
      for (const auto& f : files) fs::remove(data / f);
    fs::remove_all(data / scratch[0]);
  }

  // The files are made new: a link at a file's place is not followed.
  ASSERT_TRUE(backend);
  testsupport::TempDir outside("orvik-outside");
  const fs::path victim = outside.path() / "victim";
  testsupport::write_file(victim, "untouched");
  const ImportedRelation& table = with_key(*local, "f");
  const fs::path link =
      data / table.path.parent_path() / ("t" + std::to_string(*backend) + "_" + std::to_string(table.relfilenode));
  fs::create_symlink(victim, link);
  pair().proxy().set_faults({});
  auto r = import({"f"});
  ASSERT_TRUE(r.server_error) << r.error;
  EXPECT_TRUE(r.server_error->primary.starts_with("Error unpacking stream ")) << r.server_error->primary;
  EXPECT_NE(r.server_error->primary.find(link.lexically_relative(data).string()), std::string::npos)
      << r.server_error->primary;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testsupport::read_file(victim), "untouched");
  EXPECT_TRUE(pair().hand_overs().empty());
  expect_session_works();
}

// A table rewritten while the backup runs, after its start: the old main
// file is still there, emptied, until the source's next checkpoint. It must
// not be handed over as the table.
TEST_F(ImportFaults, TableRewrittenWhileTheBackupStreams) {
  // Which file the source sends first depends on its name; find two tables
  // whose files go in the order the test needs.
  std::vector<std::string> ddl;
  for (int i = 1; i <= 16; ++i) ddl.push_back("CREATE TABLE c" + std::to_string(i) + " (id int, pad text)");
  ASSERT_TRUE(on_both(ddl));
  ASSERT_TRUE(pair().checkpoint_source().ok);
  auto probe = run_base_backup(pair().import_conninfo(), "BASE_BACKUP (LABEL 'probe')");
  ASSERT_TRUE(probe.completed) << probe.error;
  std::vector<std::pair<std::size_t, std::string>> order;  // position in the archive, table
  for (int i = 1; i <= 16; ++i) {
    const std::string table = "c" + std::to_string(i);
    const std::string path = value(pair().source(), "SELECT pg_relation_filepath('" + table + "')");
    const auto at = std::find_if(probe.entries.begin(), probe.entries.end(), [&](auto& e) { return e.path == path; });
    ASSERT_NE(at, probe.entries.end()) << path;
    order.push_back({static_cast<std::size_t>(at - probe.entries.begin()), table});
  }
  std::sort(order.begin(), order.end());
  const std::string big = order.front().second, late = order.back().second;
  ASSERT_TRUE(on_source({"INSERT INTO " + late + " SELECT g, md5(g::text) FROM generate_series(1, 1000) g",
                         "INSERT INTO " + big + " SELECT g, repeat(md5(g::text), 28) FROM generate_series(1, 200000) g"}));
  ASSERT_TRUE(pair().checkpoint_source().ok);

  // The late table is rewritten once the big one has begun to arrive: its
  // old file, emptied, may still be sent in this backup.
  const fs::path data = pair().target().data_dir();
  const std::string big_file = "_" + value(pair().target(), "SELECT pg_relation_filenode('" + big + "')");
  auto running = std::async(std::launch::async, [&] { return import({big, late}); });
  bool rewritten = false;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !rewritten && std::chrono::steady_clock::now() < deadline &&
       running.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout;)
    for (const auto& f : temp_relation_files(data))
      if (f.filename().string().ends_with(big_file)) {
        rewritten = on_source({"VACUUM FULL " + late});
        break;
      }
  auto r = running.get();
  ASSERT_TRUE(rewritten) << (r.ok ? "the import ended first" : r.error);
  ASSERT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
  EXPECT_EQ(r.server_error->primary, "The files of relation \"public\".\"" + late +
                                        "\" changed on the remote server while the backup ran; it may have been "
                                        "rewritten. Nothing was imported.");
  EXPECT_TRUE(pair().hand_overs().empty());
  expect_session_works();
}

}  // namespace
}  // namespace extension_tests
