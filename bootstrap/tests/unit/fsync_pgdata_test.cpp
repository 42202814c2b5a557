/*
 * Tests walkdir and fsync_pgdata on a small cluster layout: a data directory with a version file
 * and a relation file, a pg_wal link to a separate WAL directory, and a pg_tblspc entry linking
 * outside. walkdir must call its callback once per regular file without entering links.
 * fsync_pgdata prints a progress line and returns the first failure, whether from the walk or from
 * syncing a file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "bootstrap/cleanup/fsync_pgdata.h"
#include "bootstrap/tests/unit/log_capture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::fsync_pgdata {
namespace {

class FsyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::install_logger_and_catalogs();
    fs::create_directories(data / "base/1");
    fs::create_directories(data / "pg_tblspc");
    fs::create_directories(wal / "archive_status");
    testsupport::write_file(data / "PG_VERSION", "15\n");
    testsupport::write_file(data / "base/1/1259", "x");
    testsupport::write_file(wal / "000000010000000000000001", "w");
    fs::create_directory_symlink(wal, data / "pg_wal");
    fs::create_directories(outside);
    testsupport::write_file(outside / "elsewhere", "x");
    // The target holds a file that the walk must not reach through this link.
    fs::create_directory_symlink(outside, data / "pg_tblspc/16384");
  }
  testsupport::TempDir tmp{"orvik-fsync"};
  const fs::path data = tmp.path() / "data";
  const fs::path wal = tmp.path() / "wal";
  const fs::path outside = tmp.path() / "outside";
};

TEST_F(FsyncTest, WalksRegularFilesContentsFirstWithoutFollowingLinks) {
  std::vector<fs::path> seen;
  ASSERT_TRUE(walkdir(data, [&](const fs::path& p) -> Result<void> {
                seen.push_back(p);
                return {};
              }).has_value());
  std::set<fs::path> files(seen.begin(), seen.end());
  // Only the two regular files stored in the data directory itself are seen; the WAL segment and
  // the outside file lie behind links.
  EXPECT_EQ(files, (std::set<fs::path>{data / "PG_VERSION", data / "base/1/1259"}));
  // Equal sizes show that no file was passed twice.
  EXPECT_EQ(seen.size(), files.size());
}

TEST_F(FsyncTest, SyncsTheClusterAndPrintsOk) {
  std::string out = testing_support::captured_stdout([&] { ASSERT_TRUE(fsync_pgdata(data, wal).has_value()); });
  EXPECT_EQ(out, "syncing data to disk ...Ok\n");
  // The pg_wal link reached from the data directory's own path works too.
  ASSERT_TRUE(fsync_pgdata(data, data / "./pg_wal").has_value());
}

TEST_F(FsyncTest, Failures) {
  // With pg_tblspc gone, the sync fails with a WalkDirError naming it, and the progress line is
  // left without Ok.
  fs::remove(data / "pg_tblspc/16384");
  fs::remove(data / "pg_tblspc");
  std::string out;
  Result<void> r;
  out = testing_support::captured_stdout([&] { r = fsync_pgdata(data, wal); });
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<error::WalkDirError>());
  EXPECT_EQ(r.error().display(),
            "IO error for operation on " + (data / "pg_tblspc").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(out, "syncing data to disk ...");

  fs::create_directory(data / "pg_tblspc");
  // Root can open a read-only file for writing, so the permission failure cannot be produced.
  if (testsupport::running_as_root()) GTEST_SKIP() << "root opens read-only files for writing";
  // Mode 0400 makes opening PG_VERSION for the sync fail with Permission denied, reported as an
  // IOError that names the file.
  ASSERT_EQ(::chmod((data / "PG_VERSION").c_str(), 0400), 0);
  r = fsync_pgdata(data, wal);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<error::IOError>());
  EXPECT_EQ(r.error().display(), "Could not sync \"\u2068" + (data / "PG_VERSION").string() +
                                     "\u2069\" to disk: \u2068Permission denied (os error 13)\u2069");
}

}  // namespace
}  // namespace orvik_bootstrap::fsync_pgdata
