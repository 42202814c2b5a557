/*
 * Exercises FileWriterThread, which takes files handed over as begin_file, any number of write
 * calls and end_file (or abandon_file) and writes them on a thread of its own. wait_written
 * returns once the queued work is done, or returns the failure that stopped it. The tests check
 * content, mode and modification time over several piece sizes, and that no descriptor or thread
 * outlives the writer. They also check that a failure sticks and keeps later files from being
 * made, that a cut-short file keeps its bytes, and the signal mask of the writer's thread.
 * Descriptors and threads are counted through /proc/self, so the tests rely on Linux.
 */
#include "relgraft/lib/import/receive/file_writer_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "relgraft/lib/import/tests/temp_dir.h"

namespace relgraft {
namespace {

using test::read_file;
using test::stat_of;
using test::TempDir;

// Distinct bytes for each file, so that a piece written to the wrong file or
// out of order shows.
std::string content(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  // Each byte is bits 16 to 23 of a 32-bit state that takes one multiply and one add per byte. The
  // seed only sets the starting state, so equal seeds give equal bytes, and size 0 gives an empty
  // string.
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

// One file to hand over: the mode is what begin_file gets, and mtime, in seconds, is what end_file
// gets and what st_mtim.tv_sec is compared with.
struct File {
  std::string path;
  std::string data;
  std::uint32_t mode;
  std::int64_t mtime;
};

// Hands `file` over in pieces of `chunk` bytes and ends it.
std::expected<void, IoError> write_whole(FileWriterThread& writer, const File& file, std::size_t chunk) {
  // A failed begin_file ends the hand-over at once, so no write goes to a file that was not begun.
  if (auto begun = writer.begin_file(file.path, file.mode); !begun) return begun;
  // substr clamps the last piece, so 100 bytes in pieces of 32 go over as 32, 32, 32 and 4. An
  // empty file gets no write at all, only begin_file and end_file.
  for (std::size_t at = 0; at < file.data.size(); at += chunk)
    if (auto written = writer.write(std::string_view(file.data).substr(at, chunk)); !written) return written;
  return writer.end_file(file.mtime);
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  // The iterator holds a descriptor of its own while it runs, but it does so on every call, so two
  // counts still compare.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The threads of this process.
std::set<std::string> threads() {
  std::set<std::string> tids;
  // Each entry of /proc/self/task is named by a thread ID, kept here as a string so that sets of
  // them can be compared.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) tids.insert(e.path().filename());
  return tids;
}

// The blocked-signal mask of a thread, from its status file.
std::uint64_t blocked_signals(const std::string& tid) {
  std::ifstream status("/proc/self/task/" + tid + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigBlk:")) return std::stoull(line.substr(7), nullptr, 16);
  return 0;
}

// Signal N is bit N-1 of the mask, so SIGINT (2) is bit 1.
bool blocks(std::uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

TEST(FileWriterThread, WritesFilesInOrderWithTheirModesAndTimes) {
  TempDir dir;
  const std::size_t MiB = std::size_t{1} << 20;
  // Sizes include 0 and 1 byte and straddle 1 MiB. Pieces of 777 bytes divide none of the nonzero
  // sizes, and pieces of 5 MiB are larger than every file, so each file then goes over in a single
  // write.
  const std::vector<std::size_t> sizes = {0, 1, 8192, MiB - 1, MiB, MiB + 1, 3 * MiB + 12345, 100};
  for (const std::size_t chunk : {std::size_t{1} << 15, std::size_t{777}, 5 * MiB}) {
    std::vector<File> files;
    // Paths carry the piece size, so each round makes new files. Odd and even files get different
    // modes, and each file gets its own time, so a mode or time set on the wrong file shows.
    for (std::size_t i = 0; i < sizes.size(); ++i)
      files.push_back({dir / ("f" + std::to_string(i) + "_" + std::to_string(chunk)),
                       content(sizes[i], static_cast<unsigned>(i)), i % 2 ? 0100640u : 0100600u,
                       1000000000 + static_cast<std::int64_t>(i)});
    FileWriterThread writer;
    for (const File& f : files) ASSERT_TRUE(write_whole(writer, f, chunk).has_value()) << f.path;
    // Files are read back only after wait_written, since the writing goes on in another thread.
    ASSERT_TRUE(writer.wait_written().has_value());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(read_file(files[i].path), files[i].data) << files[i].path << " chunk " << chunk;
      const struct stat st = stat_of(files[i].path);
      // The given mode carries the regular-file type bits, as in 0100640. Only its permission
      // bits, 0640, may show up, with no set-ID or sticky bit.
      EXPECT_EQ(st.st_mode & 07777, files[i].mode & 0777) << files[i].path;
      EXPECT_EQ(st.st_mtim.tv_sec, files[i].mtime) << files[i].path;
    }
  }
}

TEST(FileWriterThread, ManySmallFilesHoldNoDescriptorsOnceWritten) {
  TempDir dir;
  const std::size_t before = open_descriptors();
  std::vector<File> files;
  for (unsigned i = 0; i < 3000; ++i)
    files.push_back({dir / ("s" + std::to_string(i)), content(i % 700, i), 0600, 1600000000});
  FileWriterThread writer;
  for (const File& f : files) ASSERT_TRUE(write_whole(writer, f, 256).has_value());
  ASSERT_TRUE(writer.wait_written().has_value());
  // If each file kept its descriptor open, the count here would be up by 3000.
  EXPECT_EQ(open_descriptors(), before);
  for (const File& f : files) ASSERT_EQ(read_file(f.path), f.data) << f.path;
}

TEST(FileWriterThread, FailureIsKeptAndReturnedByEveryLaterHandOver) {
  TempDir dir;
  // The link points at a path that does not exist. The check at the end that victim was never made
  // shows that the link is not followed.
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
  // An existing file must be refused and must keep its content.
  test::write_file(dir / "existing", "kept");
  struct Case {
    std::string path;
    std::string error;
  };
  // Every file is made new: neither a link nor a file at its place is used.
  const Case cases[] = {
      {dir / "missing/f", "No such file or directory (os error 2) when creating " + dir / "missing/f"},
      {dir / "link", "File exists (os error 17) when creating " + dir / "link"},
      {dir / "existing", "File exists (os error 17) when creating " + dir / "existing"},
  };
  for (const Case& c : cases) {
    // Each round starts without "before", since the cases show that a file already in place is
    // refused.
    std::filesystem::remove(dir / "before");
    FileWriterThread writer;
    ASSERT_TRUE(write_whole(writer, {dir / "before", "before", 0600, 1}, 100).has_value());
    // The failure may surface at once or at a later hand-over.
    (void)write_whole(writer, {c.path, content(3 << 20, 1), 0600, 1}, 1 << 16);
    auto waited = writer.wait_written();
    ASSERT_FALSE(waited.has_value()) << c.path;
    EXPECT_EQ(waited.error().to_string(), c.error);
    // Once failed, the writer returns the same stored error for a new file, and nothing of that
    // file is created.
    auto later = write_whole(writer, {dir / "after", "after", 0600, 1}, 100);
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().to_string(), c.error);
    EXPECT_EQ(writer.wait_written().error().to_string(), c.error);
    // A file finished before the failure stays as written.
    EXPECT_EQ(read_file(dir / "before"), "before");
    EXPECT_FALSE(std::filesystem::exists(dir / "after"));
    EXPECT_FALSE(std::filesystem::exists(dir / "victim"));
  }
  EXPECT_EQ(read_file(dir / "existing"), "kept");
}

TEST(FileWriterThread, CutShortFileKeepsWhatItGot) {
  TempDir dir;
  const std::string data = content(3 << 20, 5);
  FileWriterThread writer;
  ASSERT_TRUE(writer.begin_file(dir / "cut", 0600).has_value());
  ASSERT_TRUE(writer.write(data).has_value());
  // abandon_file ends the file without setting a time. All bytes handed over before it still reach
  // the file, and the writer goes on taking the next one.
  ASSERT_TRUE(writer.abandon_file().has_value());
  ASSERT_TRUE(write_whole(writer, {dir / "next", "next", 0600, 7}, 10).has_value());
  ASSERT_TRUE(writer.wait_written().has_value());
  EXPECT_EQ(read_file(dir / "cut"), data);
  EXPECT_EQ(read_file(dir / "next"), "next");
}

TEST(FileWriterThread, DroppedWithWorkQueuedStopsPromptlyAndClosesItsFile) {
  TempDir dir;
  const std::size_t before = open_descriptors();
  const std::set<std::string> threads_before = threads();
  const std::string data = content(1 << 20, 3);
  const auto started = std::chrono::steady_clock::now();
  {
    FileWriterThread writer;
    ASSERT_TRUE(writer.begin_file(dir / "big", 0600).has_value());
    // Forty pieces of 1 MiB are queued with no end_file, so the writer still has work when it goes
    // out of scope.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(writer.write(data).has_value());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(threads(), threads_before);
  EXPECT_TRUE(std::filesystem::exists(dir / "big"));  // what was written stays
  // The size may fall short of 40 MiB, because queued pieces need not be written once the writer
  // is dropped.
  EXPECT_LE(std::filesystem::file_size(dir / "big"), std::uintmax_t{40} << 20);

  // Unwinding by an exception joins the thread the same way.
  try {
    FileWriterThread writer;
    ASSERT_TRUE(writer.begin_file(dir / "thrown", 0600).has_value());
    ASSERT_TRUE(writer.write(data).has_value());
    throw std::runtime_error("server error");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(threads(), threads_before);
}

TEST(FileWriterThread, ThreadRunsWithEverySignalBlockedAndTheCallersMaskStays) {
  TempDir dir;
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  // The writer's thread is the one task that shows up between this snapshot and the first
  // begin_file.
  const std::set<std::string> started = threads();
  FileWriterThread writer;
  ASSERT_TRUE(writer.begin_file(dir / "f", 0600).has_value());
  const std::set<std::string> now = threads();
  std::set<std::string> added;
  std::ranges::set_difference(now, started, std::inserter(added, added.end()));
  ASSERT_EQ(added.size(), 1u);
  const std::uint64_t mask = blocked_signals(*added.begin());
  // With all of these blocked in the writer's thread, none of them is delivered to it.
  for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGHUP, SIGPIPE, SIGCHLD, SIGURG})
    EXPECT_TRUE(blocks(mask, signal)) << signal;
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  // Only the standard signals 1 to 31 are compared; starting the thread must leave the caller's
  // own mask as it was.
  for (int signal = 1; signal < 32; ++signal)
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  ASSERT_TRUE(writer.end_file(1).has_value());
  ASSERT_TRUE(writer.wait_written().has_value());
}

}  // namespace
}  // namespace relgraft
