#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "relgraft/lib/import/at_backend_exit.h"
#include "relgraft/lib/import/receive/output_file.h"
#include "relgraft/lib/io_error.h"

namespace relgraft {

// Writes the received files on a thread of its own, so that the kernel's
// copying of their bytes overlaps with receiving the next ones. Files are
// written one after the other, in the order given, through a fixed ring of
// buffers: memory does not grow with the files. The ring holds 8 MiB, so
// that the receiving goes on through the file system's pauses (a journal
// commit, a full device queue, each a few milliseconds of the stream).
//
// The thread runs inside a server backend: it makes plain system calls only,
// never a server call, and runs with every signal blocked, so the server's
// signal handlers run on the calling thread alone. Its failure is kept and
// returned by every hand-over from then on. Should the backend exit in the
// middle of the call, the thread is stopped on the server's exit path.
class FileWriterThread {
 public:
  FileWriterThread() = default;
  // Stops the thread without writing what is still queued, closes the file
  // it holds and joins it. What was written stays.
  ~FileWriterThread();
  FileWriterThread(const FileWriterThread&) = delete;
  FileWriterThread& operator=(const FileWriterThread&) = delete;

  // The next file: created or truncated at `path` (never through a symbolic
  // link there) with the permission bits of `mode`. Starts the thread with
  // the first file.
  std::expected<void, IoError> begin_file(const std::string& path, std::uint32_t mode);
  std::expected<void, IoError> write(std::string_view data);
  // The file is complete: its modification time is set and it is closed.
  std::expected<void, IoError> end_file(std::int64_t mtime);
  // The file is cut short: it is closed with what it got.
  std::expected<void, IoError> abandon_file();
  // Waits until everything handed over is written.
  std::expected<void, IoError> wait_written();

 private:
  static constexpr std::size_t kSlots = 32;
  static constexpr std::size_t kBufferSize = std::size_t{256} << 10;

  enum class End { None, Complete, CutShort };
  // What one hand-over gives the thread: a file's beginning, some of its
  // data, its end, or all three.
  struct Piece {
    bool opens = false;
    std::string path;
    std::uint32_t mode = 0;
    std::unique_ptr<char[]> buffer;  // kept for the slot's next use
    std::size_t size = 0;
    End end = End::None;
    std::int64_t mtime = 0;
  };

  std::expected<void, IoError> start();
  // Ends the thread without writing what is still queued; it closes its file.
  void stop() noexcept;
  std::expected<void, IoError> hand_over();
  void run() noexcept;
  static std::expected<void, IoError> write_piece(const Piece& piece, std::optional<OutputFile>& file) noexcept;

  std::array<Piece, kSlots> ring_;
  std::size_t filling_ = 0;  // the calling thread's piece, outside the queue

  std::mutex mutex_;
  std::condition_variable work_;   // the thread waits for pieces or the stop
  std::condition_variable space_;  // the caller waits for a free slot or the end
  // Guarded by mutex_.
  std::size_t head_ = 0;    // the oldest piece handed over
  std::size_t queued_ = 0;  // pieces handed over and not yet written
  bool stop_ = false;
  std::optional<IoError> failure_;

  std::thread thread_;
  std::optional<AtBackendExit> at_exit_;  // while the thread runs
};

}  // namespace relgraft
