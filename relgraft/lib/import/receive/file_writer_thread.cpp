/*
 * Runs the single-producer, single-consumer ring behind FileWriterThread. The caller fills
 * ring_[filling_] through begin_file, write, end_file and abandon_file. hand_over queues that slot
 * and blocks while all kSlots are queued. run takes slots from head_ in order and writes each with
 * the lock released. A failure on the thread is kept in failure_ and ends the thread; every later
 * hand_over and wait_written returns it. The thread starts with the first file and registers an
 * exit hook that stops it.
 */
#include "relgraft/lib/import/receive/file_writer_thread.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace relgraft {

FileWriterThread::~FileWriterThread() { stop(); }

void FileWriterThread::stop() noexcept {
  // A thread that was never started or is already joined needs nothing, so a second call from the
  // destructor or the exit hook returns at once.
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    // stop_ is set under the lock so that run's wait predicate sees it. run then returns without
    // writing what is queued.
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
}

std::expected<void, IoError> FileWriterThread::start() {
  // The thread inherits the signal mask it is created with.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  int code = 0;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    // std::thread reports a failed start as system_error, whose code becomes the errno-style code
    // of the error text.
    code = e.code().value();
  } catch (...) {
    code = ENOMEM;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (code == 0) {
    // The exit hook is registered only once a thread exists, and it holds this.
    at_exit_.emplace([](void* self) noexcept { static_cast<FileWriterThread*>(self)->stop(); }, this);
    return {};
  }
  return std::unexpected(
      IoError::other(IoError::from_errno(code).to_string() + " when starting the thread that writes the files"));
}

// One piece's work on the thread. Allocation failures (paths, error texts)
// end here: nothing may leave the thread.
std::expected<void, IoError> FileWriterThread::write_piece(const Piece& piece,
                                                           std::optional<OutputFile>& file) noexcept {
  try {
    if (piece.opens) {
      // Opening drops any file left open before creating the new one.
      file.reset();
      auto created = OutputFile::create(piece.path, piece.mode);
      if (!created) return std::unexpected(std::move(created.error()));
      file.emplace(std::move(*created));
    }
    // Data that arrives with no file open is dropped, as after a cut-short file.
    if (!file) return {};
    if (piece.size > 0) {
      if (auto written = file->write(std::string_view(piece.buffer.get(), piece.size)); !written) return written;
    }
    // A cut-short file is closed without finish, so no modification time is set.
    if (piece.end == End::CutShort) file.reset();
    if (piece.end != End::Complete) return {};
    auto finished = file->finish(piece.mtime);
    file.reset();
    return finished;
  } catch (...) {
    return std::unexpected(IoError::from_errno(ENOMEM));
  }
}

std::expected<void, IoError> FileWriterThread::begin_file(const std::string& path, std::uint32_t mode) {
  if (!thread_.joinable()) {
    if (auto started = start(); !started) return started;
  }
  // Only marks the current slot; the open travels with the first full buffer or with the file's
  // end.
  Piece& piece = ring_[filling_];
  piece.opens = true;
  piece.path = path;
  piece.mode = mode;
  return {};
}

std::expected<void, IoError> FileWriterThread::write(std::string_view data) {
  while (!data.empty()) {
    Piece& piece = ring_[filling_];
    // Each slot's buffer is allocated once and kept, so the ring holds at most 32 × 256 KiB = 8
    // MiB.
    if (!piece.buffer) piece.buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    // For example, a slot holding 200 KiB that gets 100 KiB takes 56 KiB and is handed over; the
    // other 44 KiB go to the next slot.
    const std::size_t take = std::min(kBufferSize - piece.size, data.size());
    std::memcpy(piece.buffer.get() + piece.size, data.data(), take);
    piece.size += take;
    data.remove_prefix(take);
    // Only full slots are handed over here. A partial one stays with the caller until end_file or
    // abandon_file.
    if (piece.size == kBufferSize) {
      if (auto handed = hand_over(); !handed) return handed;
    }
  }
  return {};
}

std::expected<void, IoError> FileWriterThread::end_file(std::int64_t mtime) {
  Piece& piece = ring_[filling_];
  piece.end = End::Complete;
  piece.mtime = mtime;
  return hand_over();
}

std::expected<void, IoError> FileWriterThread::abandon_file() {
  ring_[filling_].end = End::CutShort;
  return hand_over();
}

std::expected<void, IoError> FileWriterThread::hand_over() {
  if (!thread_.joinable()) return {};
  std::unique_lock lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  ++queued_;
  work_.notify_one();
  // The slot after the queue is the caller's next one; the thread has done
  // with it once the queue is shorter than the ring.
  space_.wait(lock, [this] { return queued_ < kSlots || failure_; });
  if (failure_) return std::unexpected(*failure_);
  // With head_ 31 and queued_ 31, the next slot is 62 % 32 = 30, the one just freed. Its path,
  // mode and mtime are left stale; they are only read once opens or end are set again.
  filling_ = (head_ + queued_) % kSlots;
  Piece& next = ring_[filling_];
  next.opens = false;
  next.size = 0;
  next.end = End::None;
  return {};
}

std::expected<void, IoError> FileWriterThread::wait_written() {
  if (!thread_.joinable()) return {};
  std::unique_lock lock(mutex_);
  // The caller's partly filled slot is not queued, so it is not waited for.
  space_.wait(lock, [this] { return queued_ == 0 || failure_; });
  if (failure_) return std::unexpected(*failure_);
  return {};
}

// The thread: takes the oldest piece, writes it with the lock released, and
// frees its slot. After a failure or a stop it ends, closing its file.
void FileWriterThread::run() noexcept {
  std::optional<OutputFile> file;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || queued_ > 0; });
    if (stop_) return;
    // The reference stays valid without the lock, because the caller never touches a queued slot.
    const Piece& piece = ring_[head_];
    lock.unlock();
    auto written = write_piece(piece, file);
    lock.lock();
    if (!written) {
      // head_ does not advance on failure. Returning destroys file, which closes it.
      failure_ = std::move(written.error());
      space_.notify_one();
      return;
    }
    head_ = (head_ + 1) % kSlots;
    --queued_;
    space_.notify_one();
  }
}

}  // namespace relgraft
