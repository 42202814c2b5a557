/*
 * Drives receive_backup end to end with scripted base-backup streams and checks what it leaves on
 * disk. backup_items builds the messages of a whole backup from two tar archives. Receive hands
 * them out through a BackupStreamStarter and builds the local side from an ImportFixture, whose
 * data directory each test then inspects. The cases cover a successful receive, releasing or
 * dropping its result, stale temporary files, failures that must leave nothing behind, a stream
 * that cannot start, and the backend exit path running while the writer thread is alive.
 */
#include "relgraft/lib/import/receive_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "relgraft/lib/import/at_backend_exit.h"
#include "relgraft/lib/import/tests/import_fixture.h"
#include "relgraft/lib/import/tests/tar_builder.h"

namespace relgraft {
namespace {

namespace rc = vantar::replication_client;
using test::ImportFixture;
using test::pattern;
using test::read_file;
using test::tar_file;
using test::zero_blocks;

// Wraps a response as a present, successful item. An item of std::nullopt ends the stream, and an
// error travels as an unexpected value, as in the exit-path test.
BackupItem item(rc::BaseBackupResponse response) { return response; }
// The first byte of the CopyData payload is the message type: 'n' opens a new archive and 'd'
// carries that archive's bytes.
BackupItem typed(char type, std::string payload) { return item(rc::responses::CopyData{type + std::move(payload)}); }

// A whole backup as a server of version 150000 sends it, in 32 KiB messages.
// The WAL segment size is the fixture's: 64 KiB.
std::vector<BackupItem> backup_items(const std::string& base_tar, const std::string& space_tar) {
  // The first BaseBackupInfo carries the start 0/20028 on timeline 1, and the one after CopyDone
  // carries the stop 0/20100; the tests expect them back as 0x20028 and 0x20100.
  std::vector<BackupItem> items{item(rc::responses::BaseBackupInfo{rc::BaseBackupInfo("0/20028", 1)}),
                                item(rc::responses::CopyOutResponse{})};
  // Each archive is announced by its name plus a terminating NUL byte and then sent in chunks;
  // substr clips the last chunk, so it may be shorter than 32768 bytes.
  for (const auto& [name, bytes] : {std::pair{"base.tar", &base_tar}, std::pair{"16400.tar", &space_tar}}) {
    items.push_back(typed('n', name + std::string(1, '\0')));
    for (std::size_t at = 0; at < bytes->size(); at += 32768) items.push_back(typed('d', bytes->substr(at, 32768)));
  }
  items.push_back(item(rc::responses::CopyDone{}));
  items.push_back(item(rc::responses::BaseBackupInfo{rc::BaseBackupInfo("0/20100", 1)}));
  return items;
}

struct Receive {
  ImportFixture f;  // its own scratch directory is not used here
  std::string label_sent;

  // The starter moves the items into shared ownership when it is called, so the returned source
  // stays copyable after this frame ends. The label chosen by the code under test is recorded so
  // that scratch_dir can find the directory.
  std::expected<ReceivedBackup, Error> run(std::vector<BackupItem> items) {
    const BackupStreamStarter start = [&](const std::string& label) -> std::expected<BackupItemSource, vantar::Error> {
      label_sent = label;
      auto next = std::make_shared<std::size_t>(0);
      auto shared = std::make_shared<std::vector<BackupItem>>(std::move(items));
      return [shared, next]() -> BackupItem {
        // Once every item has been handed out, the source returns std::nullopt, which marks the
        // end of the stream.
        if (*next == shared->size()) return std::nullopt;
        return (*shared)[(*next)++];
      };
    };
    return receive_backup(start, 150000, f.remote, local());
  }

  // The local database has OID 5 in default tablespace 1663, so received relation files land under
  // base/5 and under the tablespace directory pg_tblspc/16500/.../5. The two modes are the ones
  // the tests expect on every written file and directory.
  LocalSide local() const {
    return {.relations = f.relations,
            .database_oid = 5,
            .default_tablespace_oid = 1663,
            .tablespace_dirs = f.local_dirs,
            .data_dir = f.data.path(),
            .backend_id = ImportFixture::kBackendId,
            .file_mode = 0640,
            .dir_mode = 0750,
            .read_control_file = f.control_reader()};
  }

  // The scratch directory is pg_wal/<label> in the data directory, so it is only known after the
  // starter has run.
  std::string scratch_dir() const { return f.data / ("pg_wal/" + label_sent); }
};

// Each relation content is a whole number of 8192-byte blocks (12, 1 and 2 blocks), and the WAL
// file is one 64 KiB segment, the fixture's segment size.
const std::string kTable = pattern(12 * 8192, 1), kToast = pattern(8192, 2), kIndex = pattern(16384, 3);
const std::string kWal = pattern(65536, 4), kControl = pattern(8192, 5);

// With 64 KiB segments, segment 2 on timeline 1 spans 0x20000 to 0x2FFFF, which covers both
// 0/20028 and 0/20100, so it is the one segment the backup must hold. Passing false leaves out the
// TOAST file, for the failure case that checks for it.
std::string base_tar(bool with_toast = true) {
  return tar_file("base/16384/16385", kTable) + (with_toast ? tar_file("base/16384/16388", kToast) : "") +
         tar_file("pg_wal/000000010000000000000002", kWal) + tar_file("pg_xact/0000", "x") +
         tar_file("global/pg_control", kControl) + zero_blocks(2);
}
// The tablespace archive, sent as 16400.tar, holds the index under its version directory.
const std::string kSpaceTar = tar_file("PG_15_202209061/16384/16385", kIndex) + zero_blocks(2);

// Every file below a directory, relative to it, with its mode.
std::map<std::string, unsigned> tree(const std::string& dir) {
  // Directories are listed as well as files, so the scratch tree includes pg_xact and the
  // pg_multixact subdirectories.
  std::map<std::string, unsigned> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    out[e.path().lexically_relative(dir).string()] = test::stat_of(e.path()).st_mode & 07777;
  return out;
}

TEST(ReceiveBackup, WritesTheFilesAndGivesTheRecordAndTheScratchDirectory) {
  Receive r;
  auto received = r.run(backup_items(base_tar(), kSpaceTar));
  ASSERT_TRUE(received.has_value()) << received.error().to_string();
  EXPECT_EQ(r.label_sent.size(), 8u);
  EXPECT_EQ(received->params.label, r.label_sent);
  EXPECT_EQ(received->scratch_dir, r.scratch_dir());
  // WAL and pg_xact land in the scratch directory, while pg_control comes back in memory as
  // params.control_file.
  EXPECT_EQ(read_file(received->scratch_dir + "/000000010000000000000002"), kWal);
  EXPECT_EQ(read_file(received->scratch_dir + "/pg_xact/0000"), "x");
  EXPECT_EQ(read_file(r.f.table_file()), kTable);
  EXPECT_EQ(read_file(r.f.toast_file()), kToast);
  EXPECT_EQ(read_file(r.f.index_file()), kIndex);
  EXPECT_EQ(received->params.control_file, kControl);
  EXPECT_EQ(received->params.count, 3u);
  EXPECT_EQ(received->params.start_lsn, 0x20028u);
  EXPECT_EQ(received->params.stop_lsn, 0x20100u);
  // The server's modes, whatever the archive and the umask say.
  EXPECT_EQ(tree(received->scratch_dir),
            (std::map<std::string, unsigned>{{"000000010000000000000002", 0640},
                                             {"pg_multixact", 0750},
                                             {"pg_multixact/members", 0750},
                                             {"pg_multixact/offsets", 0750},
                                             {"pg_xact", 0750},
                                             {"pg_xact/0000", 0640}}));
  EXPECT_EQ(test::stat_of(received->scratch_dir).st_mode & 07777, 0750u);
  for (const std::string& file : {r.f.table_file(), r.f.toast_file(), r.f.index_file()})
    EXPECT_EQ(test::stat_of(file).st_mode & 07777, 0640u) << file;

  // Released, the files stay with whoever has them; dropped, they go.
  received->files.release();
  // Assigning an error destroys the released result; the files and the scratch directory must
  // survive that.
  received = std::unexpected(Error(errors::NoFreeMemory{}));
  EXPECT_EQ(read_file(r.f.table_file()), kTable);
  EXPECT_TRUE(std::filesystem::exists(r.scratch_dir()));
  // This second result is not released, so dropping it at the next assignment must remove the
  // relation files and its own scratch directory.
  auto again = r.run(backup_items(base_tar(), kSpaceTar));
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  // label_sent now holds the second run's label, so this is the second run's directory; the first
  // run's directory stays.
  const std::string second_scratch = r.scratch_dir();
  again = std::unexpected(Error(errors::NoFreeMemory{}));
  EXPECT_FALSE(std::filesystem::exists(r.f.table_file()));
  EXPECT_FALSE(std::filesystem::exists(r.f.index_file()));
  EXPECT_FALSE(std::filesystem::exists(second_scratch));
}

TEST(ReceiveBackup, StaleFilesUnderTheTemporaryNamesAreRemovedFirstAndOnlyThose) {
  Receive r;
  const std::string dir = r.f.data / "base/5/";
  // These names are built like the temporary ones, with fork and segment suffixes or another
  // number. Afterwards only the suffixed ones are checked for removal.
  const std::vector<std::string> stale = {"t7_20001", "t7_20001_vm", "t7_20001_fsm.1", "t7_20001.3", "t7_20001_init",
                                          "t7_20002"};
  // These are near misses: a longer number, trailing characters, another prefix or number, or no
  // prefix. Each must keep its content.
  const std::vector<std::string> others = {"t7_200011", "t7_20001x", "t7_20001.x", "t8_20001", "t7_20009", "20001",
                                           "xt7_20001"};
  for (const auto& name : stale) test::write_file(dir + name, "stale");
  for (const auto& name : others) test::write_file(dir + name, "other");
  test::write_file(r.f.data / "victim", "keep");
  // The index file's path is a symlink. After the run the path holds the index while victim keeps
  // its content, so the symlink is replaced rather than written through.
  ASSERT_EQ(symlink((r.f.data / "victim").c_str(), r.f.index_file().c_str()), 0);

  auto received = r.run(backup_items(base_tar(), kSpaceTar));
  ASSERT_TRUE(received.has_value()) << received.error().to_string();
  for (const auto& name : {"t7_20001_vm", "t7_20001_fsm.1", "t7_20001.3", "t7_20001_init"})
    EXPECT_FALSE(std::filesystem::exists(dir + name)) << name;
  EXPECT_EQ(read_file(r.f.table_file()), kTable);
  EXPECT_EQ(read_file(r.f.toast_file()), kToast);
  EXPECT_EQ(read_file(r.f.index_file()), kIndex);
  EXPECT_EQ(read_file(r.f.data / "victim"), "keep");
  for (const auto& name : others) EXPECT_EQ(read_file(dir + name), "other") << name;
}

TEST(ReceiveBackup, AFailureLeavesNothingOfTheCallBehind) {
  struct Case {
    std::string title;
    std::vector<BackupItem> items;
    std::string error;
  };
  std::vector<BackupItem> cut = backup_items(base_tar(), kSpaceTar);
  // Dropping the last four items also drops the stop record, which is why the error below names
  // "stop_lsn".
  cut.resize(cut.size() - 4);  // the index's archive and the end
  // These are the same archives without the WAL segment, so no segment covers the range between
  // start and stop.
  std::vector<BackupItem> without_wal = backup_items(
      tar_file("base/16384/16385", kTable) + tar_file("base/16384/16388", kToast) +
          tar_file("global/pg_control", kControl) + zero_blocks(2),
      kSpaceTar);
  const Case cases[] = {
      {"no main file of the TOAST table", backup_items(base_tar(false), kSpaceTar),
       "The backup holds no main file of relation \"pg_toast\".\"pg_toast_30001\"; it may have been rewritten on "
       "the remote server after it was verified. Nothing was imported."},
      {"no WAL", without_wal,
       "The backup is refused: it holds no WAL segment 000000010000000000000002, which lies between the backup's "
       "start 0/20028 on timeline 1 and stop 0/20100 on timeline 1. Nothing was imported."},
      {"a refused entry", backup_items(base_tar(), tar_file("PG_15_202209061/16384/16385_vm", kIndex)),
       "The backup's file \"PG_15_202209061/16384/16385_vm\" is refused: a visibility map of a relation of kind "
       "'i'. Nothing was imported."},
      {"the stream cut short", cut, "Missing mandatory value \"stop_lsn\" in response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Receive r;
    // A file already in base/5 that the failed call must leave exactly as it was.
    test::write_file(r.f.data / "base/5/20001", "the table's own file");
    auto received = r.run(c.items);
    ASSERT_FALSE(received.has_value());
    EXPECT_EQ(received.error().to_string(), c.error);
    // Only that file remains, so every temporary file the call wrote was removed.
    EXPECT_EQ(tree(r.f.data / "base/5").size(), 1u);
    EXPECT_EQ(read_file(r.f.data / "base/5/20001"), "the table's own file");
    EXPECT_TRUE(tree(r.f.data / "pg_tblspc/16500/PG_15_202209061/5").empty());
    // The fixture's own scratch directory, made before the call, is all there is.
    EXPECT_EQ(tree(r.f.data / "pg_wal").size(), tree(r.f.scratch.path).size() + 1);
  }
}

TEST(ReceiveBackup, StreamThatCannotStartIsAClientError) {
  Receive r;
  const BackupStreamStarter start = [](const std::string&) -> std::expected<BackupItemSource, vantar::Error> {
    // The starter fails before any item is read; the caller gets a client error carrying the
    // connection's own text.
    return std::unexpected(vantar::Error(vantar::error::Kind::Closed));
  };
  auto received = receive_backup(start, 150000, r.f.remote, r.local());
  ASSERT_FALSE(received.has_value());
  EXPECT_TRUE(received.error().is<errors::Client>());
  EXPECT_EQ(received.error().to_string(), "connection closed");
  // The +1 is the fixture's scratch directory itself, which tree(pg_wal) lists along with its
  // contents. A scratch directory left behind by the call would raise the count.
  EXPECT_EQ(tree(r.f.data / "pg_wal").size(), tree(r.f.scratch.path).size() + 1);
}

// Counts the entries of /proc/self/task; on Linux there is one entry per thread of the process.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A FATAL error ends the backend while it waits for the stream: nothing
// unwinds, and the server's exit path runs the registered actions instead.
// The writer's thread stops and everything the call wrote goes.
TEST(ReceiveBackup, TheExitPathInTheMiddleOfTheStreamLeavesNothingBehind) {
  Receive r;
  test::write_file(r.f.data / "base/5/20001", "the table's own file");
  const std::vector<BackupItem> items = backup_items(base_tar(), kSpaceTar);
  // Once the second archive has begun, the first one's files are all written.
  std::size_t exit_at = 0;
  // Finds the position just after the 'n16400.tar' announcement, so the source stops once the
  // second archive has begun.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] && *items[i] && std::holds_alternative<rc::responses::CopyData>(**items[i]) &&
        std::get<rc::responses::CopyData>(**items[i]).data.starts_with("n16400.tar"))
      exit_at = i + 1;
  ASSERT_GT(exit_at, 0u);
  const std::size_t threads_before = thread_count();
  std::map<std::string, unsigned> before_exit;
  std::size_t threads_at_exit = 0;
  const BackupStreamStarter start = [&](const std::string& label) -> std::expected<BackupItemSource, vantar::Error> {
    r.label_sent = label;
    auto next = std::make_shared<std::size_t>(0);
    // Items and exit_at are captured by reference; both live in the test's frame for the whole
    // call.
    return [&, next]() -> BackupItem {
      if (*next < exit_at) return items[(*next)++];
      // The state is recorded first; then the registered exit actions run inside the source, as if
      // the backend ended while waiting for the next message.
      before_exit = tree(r.f.data / "base/5");
      threads_at_exit = thread_count();
      AtBackendExit::run_all();
      // The writer thread must have stopped by the time run_all returns.
      EXPECT_EQ(thread_count(), threads_before);
      const auto left = tree(r.f.data / "base/5");
      EXPECT_EQ(left.size(), 1u);
      EXPECT_TRUE(left.contains("20001"));
      EXPECT_FALSE(std::filesystem::exists(r.scratch_dir()));
      // What the process would not come back to.
      return std::unexpected(vantar::Error(vantar::error::Kind::Closed));
    };
  };
  auto received = receive_backup(start, 150000, r.f.remote, r.local());
  ASSERT_FALSE(received.has_value());
  // Exactly one extra thread was running during the stream: the writer.
  EXPECT_EQ(threads_at_exit, threads_before + 1);
  EXPECT_EQ(before_exit.size(), 3u) << "the table's file and its TOAST table's under temporary names";
  EXPECT_EQ(read_file(r.f.data / "base/5/20001"), "the table's own file");
  // Nothing is left registered for a later exit.
  AtBackendExit::run_all();
}

}  // namespace
}  // namespace relgraft
