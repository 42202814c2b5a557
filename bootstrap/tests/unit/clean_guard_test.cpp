/*
 * Tests the clean-up guard: each case builds a data directory with a file and a symbolic link to a
 * directory outside it, plus a WAL directory, then sets on a guard what the run created or found
 * and lets it go, capturing what it prints. Directories the run created go whole, directories it
 * found are only emptied, the WAL one goes first, links are removed without being followed, and a
 * failing entry is reported. With --no-clean, success, or nothing recorded, nothing is removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "bootstrap/cleanup/clean.h"
#include "bootstrap/tests/unit/log_capture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::clean {
namespace {

class CleanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::install_logger_and_catalogs();
    fs::create_directories(data / "base/1");
    testsupport::write_file(data / "base/1/file", "x");
    fs::create_directories(wal / "archive_status");
    // Something outside the cluster that a link points at: it must survive.
    fs::create_directories(outside);
    testsupport::write_file(outside / "keep", "x");
    // The link inside the data directory leads out of it; clean-up must remove the link, never
    // what it points at.
    fs::create_directory_symlink(outside, data / "link-out");
  }
  // Runs the guard's clean-up with the given flags and gives its output.
  std::string drop(bool no_clean, bool data_created, bool data_existed, bool wal_created, bool wal_existed,
                   bool success = false) {
    return testing_support::captured_stdout([&] {
      // The guard is only built and flagged here; its clean-up runs as it leaves the lambda's
      // scope, still inside captured_stdout, so everything it prints is returned.
      Clean guard = Clean::new_(no_clean, data, wal);
      guard.data_dir_created = data_created;
      guard.data_dir_existed = data_existed;
      guard.wal_dir_created = wal_created;
      guard.wal_dir_existed = wal_existed;
      if (success) guard.set_success();
    });
  }
  // Quoted the way the guard prints paths, with the path between isolation marks.
  static std::string q(const fs::path& p) { return "\"\u2068" + p.string() + "\u2069\""; }

  testsupport::TempDir tmp{"orvik-clean"};
  const fs::path data = tmp.path() / "data";
  const fs::path wal = tmp.path() / "wal";
  const fs::path outside = tmp.path() / "outside";
};

TEST_F(CleanTest, RemovesWhatTheRunCreatedWalFirst) {
  // Both directories were created by the run, so both go whole, the WAL one before the data one.
  const std::string out = drop(false, true, false, true, false);
  EXPECT_EQ(out, "\nRemoving WAL directory " + q(wal) + "\nRemoving data directory " + q(data) + "\n");
  EXPECT_FALSE(fs::exists(data));
  EXPECT_FALSE(fs::exists(wal));
  EXPECT_TRUE(fs::exists(outside / "keep"));
}

TEST_F(CleanTest, EmptiesAdoptedDirectoriesButKeepsThem) {
  // Mode 02700 sets the set-group-id bit; emptying must keep the directory with that mode
  // unchanged.
  ASSERT_EQ(::chmod(data.c_str(), 02700), 0);
  // Both directories existed before the run, so only their contents go.
  const std::string out = drop(false, false, true, false, true);
  EXPECT_EQ(out, "\nRemoving contents of WAL directory " + q(wal) + "\nRemoving contents of data directory " +
                     q(data) + "\n");
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(fs::is_empty(data));
  EXPECT_TRUE(fs::is_empty(wal));
  struct stat st;
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02700u);
  EXPECT_TRUE(fs::exists(outside / "keep"));  // the link went, not what it led to
}

TEST_F(CleanTest, NoCleanOnlyReportsAndSuccessOrNothingRecordedDoesNothing) {
  // dc, de, wc and we are the data-created, data-existed, WAL-created and WAL-existed flags passed
  // to drop in that order.
  struct Case { bool no_clean, dc, de, wc, we, success; const char* out; };
  const std::string not_removed = "\nData directory " + q(data) + " not removed at user's request\nWAL directory " +
                                  q(wal) + " not removed at user's request\n";
  // With --no-clean both "not removed" lines show whether the directories were created or found;
  // with nothing recorded only a lone newline is printed, and after success nothing at all.
  const Case cases[] = {
      {true, true, false, true, false, false, not_removed.c_str()},
      {true, false, true, false, true, false, not_removed.c_str()},
      {true, false, false, false, false, false, "\n"},
      {false, false, false, false, false, false, "\n"},  // a failure before any directory existed
      {false, true, false, true, false, true, ""},       // the run succeeded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drop(c.no_clean, c.dc, c.de, c.wc, c.we, c.success), c.out);
    EXPECT_TRUE(fs::exists(data / "base/1/file"));
    EXPECT_TRUE(fs::exists(wal / "archive_status"));
  }
}

// A link given as the directory to remove: only the link goes.
TEST_F(CleanTest, WholeRemovalOfALinkRemovesTheLink) {
  const fs::path link = tmp.path() / "wal-link";
  fs::create_directory_symlink(outside, link);
  Clean::remove_dir("error_remove_wal", link, true);
  // symlink_status looks at the link itself, so this checks that the link is gone, not its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(outside / "keep"));
}

TEST_F(CleanTest, StopsAtAnEntryThatCannotBeRemovedAndGoesOn) {
  if (testsupport::running_as_root()) GTEST_SKIP() << "root may remove anything";
  const fs::path locked = data / "base";
  // Without write permission on base, its entry 1 cannot be removed, so emptying the data
  // directory fails there.
  ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
  // The data directory existed and the WAL one was created: the WAL directory goes whole first,
  // then the data contents are attempted.
  const std::string out = drop(false, false, true, true, false);
  ::chmod(locked.c_str(), 0700);
  // starts_with, since more output may follow the failure message.
  EXPECT_TRUE(out.starts_with("\nRemoving WAL directory " + q(wal) + "\nRemoving contents of data directory " +
                              q(data) + "\nFailed to remove contents of data directory: \u2068Permission denied "
                              "(os error 13)\u2069\n"))
      << out;
  EXPECT_FALSE(fs::exists(wal));
  // The failure stopped removal at base, so base/1 is still there while the WAL directory is gone.
  EXPECT_TRUE(fs::exists(data / "base/1"));
}

}  // namespace
}  // namespace orvik_bootstrap::clean
