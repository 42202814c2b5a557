// Backups that break on the way, through the proxy's faults or an index
// rebuilt on the source (the import's locks there keep the tables from being
// rewritten, not their indexes): each import ends with a clear error, hands
// nothing over, leaves nothing of what it wrote and leaves the session working.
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

TEST_F(ImportFaults, BrokenBackupsEndTheImportWithNothingHandedOverOrLeftBehind) {
  ASSERT_TRUE(on_target({"CREATE TABLE pad (a int)"}));
  ASSERT_TRUE(on_both({"CREATE TABLE f (id serial PRIMARY KEY, body text)"}));
  ASSERT_TRUE(on_source({"INSERT INTO f (body) SELECT CASE WHEN g % 20 = 0 THEN (SELECT string_agg(md5(x::text || g), "
                         "'') FROM generate_series(1, 300) x) ELSE md5(g::text) END FROM generate_series(1, 20000) g",
                         "VACUUM f"}));
  ASSERT_TRUE(on_target({"INSERT INTO f (body) VALUES ('kept')"}));
  ASSERT_TRUE(pair().checkpoint_source().ok);
  auto remote = imported_relations(pair().source(), "f");
  ASSERT_TRUE(remote) << remote.error();
  ASSERT_EQ(remote->size(), 5u);  // table, TOAST table and index, key, sequence
  const fs::path data = pair().target().data_dir();
  const auto rewritten = [](const std::string& relation) {
    return "The backup holds no main file of relation " + relation +
           "; it may have been rewritten on the remote server after it was verified. Nothing was imported.";
  };
  auto local = imported_relations(pair().target(), "f");
  ASSERT_TRUE(local) << local.error();
  const auto toast_index = std::find_if(local->begin(), local->end(), [](auto& r) { return r.key == "f/toast_index"; });
  ASSERT_NE(toast_index, local->end());
  const std::string local_toast_index =
      "\"pg_toast\".\"" + value(pair().target(), "SELECT relname FROM pg_class WHERE oid = " +
                                                   std::to_string(toast_index->oid)) + "\"";

  struct Case {
    std::string name;
    ProxyFaults faults;
    // The error's text, or its beginning.
    std::string message;
    bool whole_message;
  };
  const std::vector<Case> cases = {
      // An archive cut short: the table's files were being written.
      {"connection dropped",
       {.drop_after_bytes = 3000000},
       "error communicating with the server: server closed the connection unexpectedly",
       false},
      {"control file cut", {.cut_control = 295}, "Missing mandatory value \"control_fd\" in response", true},
      {"malformed tar header",
       {.bad_tar_header = remote->front().path.string()},
       "Error parsing file size from header the size field of tar entry \"" + remote->front().path.string() +
           "\" is not a number",
       true},
      {"unknown message type", {.unknown_message = 'z'}, "Unknown stream prefix \"122\"", true},
      // The index gets new files; the old ones are gone after the backup's checkpoint.
      {"index rebuilt", {.run_before_backup = {"REINDEX INDEX f_pkey"}}, rewritten("\"public\".\"f_pkey\""), true},
      // The TOAST index is the first of them in the list.
      {"indexes rebuilt", {.run_before_backup = {"REINDEX TABLE f"}}, rewritten(local_toast_index), true},
  };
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
    EXPECT_EQ(temp_relation_files(data), std::vector<fs::path>{});
    EXPECT_EQ(scratch_dirs(data), std::vector<fs::path>{});
  }

  // What lies at a file's place under the session's temporary name is an
  // earlier call's: removed, and a link there is not followed.
  const std::string backend =
      session()
          .query("SELECT b FROM pg_stat_get_backend_idset() b WHERE pg_stat_get_backend_pid(b) = pg_backend_pid()",
                 kQueryTimeout)
          .scalar();
  testsupport::TempDir outside("orvik-outside");
  const fs::path victim = outside.path() / "victim";
  testsupport::write_file(victim, "untouched");
  const fs::path table = value(pair().target(), "SELECT pg_relation_filepath('f')");
  const fs::path link = data / table.parent_path() / ("t" + backend + "_" + table.filename().string());
  fs::create_symlink(victim, link);
  pair().proxy().set_faults({});
  auto r = import({"f"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(testsupport::read_file(victim), "untouched");
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  expect_session_works();
}

// An index rebuilt while the backup runs, after its start (the import's
// locks on the source keep the tables themselves from being rewritten): the
// old file is still there, emptied, until the source's next checkpoint. It
// must not be handed over as the index.
TEST_F(ImportFaults, IndexRebuiltWhileTheBackupStreams) {
  // Which file the source sends first depends on its name; find a table and
  // another table's index whose files go in the order the test needs.
  std::vector<std::string> ddl;
  for (int i = 1; i <= 16; ++i) {
    const std::string table = "c" + std::to_string(i);
    ddl.push_back("CREATE TABLE " + table + " (id int, pad text)");
    ddl.push_back("CREATE INDEX " + table + "_id ON " + table + " (id)");
  }
  ASSERT_TRUE(on_both(ddl));
  ASSERT_TRUE(pair().checkpoint_source().ok);
  auto probe = run_base_backup(pair().import_conninfo(), "BASE_BACKUP (LABEL 'probe')");
  ASSERT_TRUE(probe.completed) << probe.error;
  const auto position = [&](const std::string& relation) -> std::size_t {
    const std::string path = value(pair().source(), "SELECT pg_relation_filepath('" + relation + "')");
    const auto at = std::find_if(probe.entries.begin(), probe.entries.end(), [&](auto& e) { return e.path == path; });
    EXPECT_NE(at, probe.entries.end()) << path;
    return static_cast<std::size_t>(at - probe.entries.begin());
  };
  std::vector<std::pair<std::size_t, std::string>> tables, indexes;  // position in the archive, table
  for (int i = 1; i <= 16; ++i) {
    const std::string table = "c" + std::to_string(i);
    tables.push_back({position(table), table});
    indexes.push_back({position(table + "_id"), table});
  }
  std::sort(tables.begin(), tables.end());
  std::sort(indexes.begin(), indexes.end());
  const std::string big = tables.front().second;
  auto last_index = std::find_if(indexes.rbegin(), indexes.rend(), [&](auto& i) { return i.second != big; });
  ASSERT_GT(last_index->first, tables.front().first);
  const std::string late = last_index->second;
  ASSERT_TRUE(on_source({"INSERT INTO " + late + " SELECT g, md5(g::text) FROM generate_series(1, 1000) g",
                         "INSERT INTO " + big + " SELECT g, repeat(md5(g::text), 28) FROM generate_series(1, 200000) g"}));
  ASSERT_TRUE(pair().checkpoint_source().ok);

  // The late index is rebuilt once the big table has begun to arrive: its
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
        rewritten = on_source({"REINDEX INDEX " + late + "_id"});
        break;
      }
  auto r = running.get();
  ASSERT_TRUE(rewritten) << (r.ok ? "the import ended first" : r.error);
  ASSERT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
  EXPECT_EQ(r.server_error->primary, "The files of relation \"public\".\"" + late +
                                        "_id\" changed on the remote server while the backup ran; it may have been "
                                        "rewritten. Nothing was imported.");
  EXPECT_TRUE(pair().hand_overs().empty());
  expect_session_works();
}

}  // namespace
}  // namespace extension_tests
