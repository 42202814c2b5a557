// The stand-in server's own answers: version() as the orvik server gives it,
// and the record of the import hand-over (PartialLogUpdate) with the files
// present at call time.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "hand_over_record.h"
#include "relation_files.h"
#include "runtime_fixture.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;

using StandIn = RuntimeTest;

TEST_F(StandIn, VersionAnswersAsTheOrvikServerUnlessASettingSaysOtherwise) {
  auto s = cluster().connect();
  // This helper gives the server's own version string, which `version()` is expected to return
  // behind a fixed prefix.
  const std::string stock = value(*s, "SELECT orvik_standin_postgres_version()");
  EXPECT_TRUE(stock.starts_with("PostgreSQL 15.")) << stock;
  EXPECT_EQ(value(*s, "SELECT pg_catalog.version()"), "ORVIK 1.5.2 on " + stock);

  // Per database: what a remote session of the import sees.
  for (const std::string answer : {"ORVIK 1.5", "ORVIK 1.4.999", "ORVIK 2", "ORVIK 1.5.0beta", "ORVIK x.9",
                                   "PostgreSQL 15.10 on x86_64-pc-linux-gnu", "ORV"}) {
    // `quote_literal` keeps each answer a single SQL literal, including the malformed and
    // unprefixed ones, which `version()` returns verbatim.
    ASSERT_TRUE(run(*s, "ALTER DATABASE orvik SET orvik_standin.version = " + quote_literal(answer)).ok);
    // A new connection is opened for each answer because a per-database setting reaches only
    // sessions started after it is set.
    EXPECT_EQ(value(*cluster().connect(), "SELECT version()"), answer);
  }
  ASSERT_TRUE(run(*s, "ALTER DATABASE orvik RESET orvik_standin.version").ok);
  // After RESET, new sessions fall back to the built-in answer again.
  EXPECT_EQ(value(*cluster().connect(), "SELECT version()"), "ORVIK 1.5.2 on " + stock);

  // For the whole cluster; a reload reaches new sessions a moment later.
  ASSERT_TRUE(run(*s, "ALTER SYSTEM SET orvik_standin.version = 'ORVIK 1.6'").ok);
  ASSERT_TRUE(run(*s, "SELECT pg_reload_conf()").ok);
  std::string seen;
  // Polls up to 100 times, 100 ms apart, so for about ten seconds. `pg_reload_conf` only signals
  // the server, so new sessions may see the old value for a moment. The loop ends as soon as the
  // new value shows.
  for (int i = 0; i < 100 && seen != "ORVIK 1.6"; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = value(*cluster().connect(), "SELECT version()");
  }
  EXPECT_EQ(seen, "ORVIK 1.6");

  // Only a superuser changes it.
  ASSERT_TRUE(run(*s, "CREATE ROLE plain LOGIN").ok);
  // The role created above has no superuser right, so its SET must be refused.
  auto plain = cluster().connect("orvik", "plain");
  auto denied = run(*plain, "SET orvik_standin.version = 'ORVIK 9'");
  ASSERT_TRUE(denied.server_error) << denied.error;
  // 42501 is insufficient_privilege. The next line shows the cluster-wide value still in force, so
  // the refused SET changed nothing.
  EXPECT_EQ(denied.server_error->sqlstate, "42501");
  EXPECT_EQ(value(*plain, "SELECT version()"), "ORVIK 1.6");
}

// Writes a file below the data directory, its directory made as needed.
void put(const fs::path& path, const std::string& content) {
  // `create_directories` also succeeds when the directory is already there, so several files can
  // share a directory.
  fs::create_directories(path.parent_path());
  testsupport::write_file(path, content);
}

TEST_F(StandIn, HandOverRecordListsTheTemporaryFilesAndTheScratchDirectory) {
  auto s = cluster().connect();
  const fs::path data = cluster().data_dir();
  const std::string db = value(*s, "SELECT oid FROM pg_database WHERE datname = current_database()");
  // The tablespace directory lets the test plant a temporary file outside base/. `side_dir` is the
  // per-database directory that `pg_relation_filepath` reports for a table stored there.
  testsupport::TempDir location("orvik-tblspc");
  ASSERT_TRUE(run(*s, "CREATE TABLESPACE side LOCATION " + quote_literal(location.path().string())).ok);
  ASSERT_TRUE(run(*s, "CREATE TABLE in_side (a int) TABLESPACE side").ok);
  const std::string side_dir = fs::path(value(*s, "SELECT pg_relation_filepath('in_side')")).parent_path().string();

  // One large file and one empty file check that sizes and checksums cover more than one small
  // content.
  const std::string big(200000, 'b');
  const std::vector<std::pair<std::string, std::string>> temp_files = {
      {"base/" + db + "/t7_90001", "123456789"},
      {"base/" + db + "/t7_90001.1", big},
      {"base/" + db + "/t7_90001_vm", ""},
      {side_dir + "/t7_90002", "side"},
  };
  for (const auto& [path, content] : temp_files) put(data / path, content);
  // Read-only mode 0400 on the _vm file shows that each recorded mode is the file's real mode
  // rather than a default. It is checked at the end of the test.
  fs::permissions(data / temp_files[2].first, fs::perms::owner_read);
  // Not temporary relation files: left out.
  put(data / "base" / db / "90001", "x");
  // tx_1 lacks the backend number after the t, and global/ lies outside any database directory, so
  // both stay out along with the unprefixed 90001.
  put(data / "base" / db / "tx_1", "x");
  put(data / "global/t7_1", "x");
  // Scratch files sit under pg_wal/<label>, the label given to the call below.
  const std::vector<std::pair<std::string, std::string>> scratch_files = {
      {"pg_wal/LBL/000000010000000000000003", std::string(70000, 'w')},
      {"pg_wal/LBL/pg_xact/0000", std::string(8192, '\x55')},
      {"pg_wal/LBL/pg_multixact/offsets/0000", std::string(8192, '\0')},
  };
  for (const auto& [path, content] : scratch_files) put(data / path, content);
  // An empty directory is created so the listing must also name directories that hold no file.
  fs::create_directories(data / "pg_wal/LBL/pg_multixact/members");

  // The second call's label tries to leave pg_wal through "..", which must not yield a scratch
  // directory.
  ASSERT_TRUE(run(*s, "SELECT rt_partial_log_update('LBL')").ok);
  ASSERT_TRUE(run(*s, "SELECT rt_partial_log_update('../global')").ok);
  // `read_hand_overs` parses the records left in the data directory, one per call, in call order.
  auto calls = read_hand_overs(data);
  ASSERT_EQ(calls.size(), 2u);
  const HandOver& h = calls[0];
  // `front()` is only evaluated when the expectation fails, so it prints the first line the parser
  // could not read.
  EXPECT_TRUE(h.unparsed.empty()) << h.unparsed.front();

  // The arguments, as the companion passes them.
  EXPECT_EQ(h.count, 2u);
  ASSERT_EQ(h.remote.size(), 2u);
  ASSERT_EQ(h.local.size(), 2u);
  EXPECT_EQ(h.remote[1].relfilenode, 16390u);
  EXPECT_EQ(h.local[0].node.tablespace, 1663u);
  EXPECT_EQ(h.local[1].owner_oid, 24576u);
  EXPECT_EQ(h.local[1].kind, 't');
  EXPECT_EQ(h.start_lsn, 0x2000028u);
  EXPECT_EQ(h.stop_lsn, 0x300000100ull);
  EXPECT_EQ(h.start_timeline, 1u);
  EXPECT_EQ(h.stop_timeline, 2u);
  ASSERT_EQ(h.control_file.size(), 296u);
  EXPECT_EQ(h.control_file[9], '\x09');
  EXPECT_EQ(h.label, "LBL");

  // The files with their sizes and checksums, as the tests compute them too.
  auto listed = [](std::vector<RecordedFile> files, const std::vector<std::pair<std::string, std::string>>& want) {
    std::vector<RecordedFile> expected;
    for (const auto& [path, content] : want) expected.push_back({path, content.size(), crc32c(content), true});
    const auto by_path = [](auto& a, auto& b) { return a.path < b.path; };
    std::sort(expected.begin(), expected.end(), by_path);
    std::sort(files.begin(), files.end(), by_path);
    ASSERT_EQ(files.size(), expected.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].path, expected[i].path);
      EXPECT_EQ(files[i].size, expected[i].size) << files[i].path;
      EXPECT_EQ(files[i].crc32c, expected[i].crc32c) << files[i].path;
    }
  };
  listed(h.temp_files, temp_files);
  // Fixing `crc32c` itself on a known input first stops a wrong checksum routine from agreeing
  // with itself on both sides.
  EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
  // Checked on the unsorted record, so the first file in the record is t7_90001 with the checksum
  // pinned just above.
  EXPECT_EQ(h.temp_files.front().path, "base/" + db + "/t7_90001");
  EXPECT_EQ(h.temp_files.front().crc32c, 0xE3069283u);
  const auto mode_of = [&](const std::string& path) {
    // `perms::mask` keeps only the permission bits, giving values such as 0400 to compare with the
    // recorded mode.
    return static_cast<std::uint32_t>(fs::status(data / path).permissions() & fs::perms::mask);
  };
  for (const auto& f : h.temp_files) EXPECT_EQ(f.mode, mode_of(f.path)) << f.path;
  EXPECT_EQ(mode_of(temp_files[2].first), 0400u);
  EXPECT_EQ(h.dir_modes.at("pg_wal/LBL/pg_xact"), mode_of("pg_wal/LBL/pg_xact"));
  EXPECT_EQ(h.scratch, "pg_wal/LBL");
  listed(h.scratch_files, scratch_files);
  // Directories are listed in path order, parents before their children, with the empty members
  // directory included.
  EXPECT_EQ(h.scratch_dirs, (std::vector<std::string>{"pg_wal/LBL/pg_multixact", "pg_wal/LBL/pg_multixact/members",
                                                      "pg_wal/LBL/pg_multixact/offsets", "pg_wal/LBL/pg_xact"}));

  // A label that is no directory name below pg_wal lists no scratch directory.
  EXPECT_EQ(calls[1].label, "../global");
  // The "../global" call still lists every temporary file, but no scratch directory or scratch
  // files.
  EXPECT_FALSE(calls[1].scratch);
  EXPECT_TRUE(calls[1].scratch_files.empty());
  EXPECT_EQ(calls[1].temp_files.size(), temp_files.size());

  // Names split as t<backend>_<relfilenode><suffix>: "t7_90001_vm.2" gives 7, 90001 and "_vm.2".
  // "t_1" lacks the backend number and "90001" the leading t.
  auto name = parse_temp_file_name("t7_90001_vm.2");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->backend, 7u);
  EXPECT_EQ(name->relfilenode, 90001u);
  EXPECT_EQ(name->suffix, "_vm.2");
  EXPECT_FALSE(parse_temp_file_name("t_1"));
  EXPECT_FALSE(parse_temp_file_name("90001"));
}

}  // namespace
}  // namespace extension_tests
