/*
 * Writes one file with raw POSIX calls and buffers small writes. The heap buffer is sized to the
 * smaller of the expected size and 1 MiB, and is allocated on the first buffered write. A write
 * that would overflow the buffer flushes it first, and a write at least as large as the buffer
 * goes straight to the descriptor. finish flushes, sets the times and closes the file; a file
 * dropped before then is flushed and closed with errors ignored.
 */
#include "relgraft/lib/import/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace relgraft {

namespace {

constexpr std::size_t kMaxBuffer = std::size_t{1} << 20;

}  // namespace

std::expected<OutputFile, IoError> OutputFile::create(const std::string& path, std::uint32_t mode,
                                                      std::uint64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(IoError::other(IoError::last_os_error().to_string() + " when creating " + path));
  // With a size of 0 the capacity is 0, so every nonempty write takes the write-through path and
  // no buffer is ever allocated.
  OutputFile file(fd, path, static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxBuffer)));
  // The mode must hold also for a file that existed, and whatever the umask.
  if (fchmod(fd, mode & 0777) != 0) return std::unexpected(file.failure(errno, "setting the mode of"));
  return file;
}

OutputFile::OutputFile(int fd, std::string path, std::size_t capacity)
    : fd_(fd), path_(std::move(path)), capacity_(capacity) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_),
      fill_(std::exchange(other.fill_, 0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  // The current file is flushed and closed first, so its descriptor is not lost when it is
  // replaced.
  close_partial();
  fd_ = std::exchange(other.fd_, -1);
  path_ = std::move(other.path_);
  buffer_ = std::move(other.buffer_);
  capacity_ = other.capacity_;
  fill_ = std::exchange(other.fill_, 0);
  return *this;
}

OutputFile::~OutputFile() { close_partial(); }

std::expected<void, IoError> OutputFile::write(std::string_view data) {
  if (data.empty()) return {};
  // Example with capacity 8 and 5 bytes buffered: a 4-byte write flushes the 5 and then buffers
  // the 4, while a 9-byte write flushes and is written through unbuffered.
  if (fill_ + data.size() > capacity_) {
    if (auto flushed = flush(); !flushed) return flushed;
    if (data.size() >= capacity_) return write_through(data.data(), data.size());
  }
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  std::memcpy(buffer_.get() + fill_, data.data(), data.size());
  fill_ += data.size();
  // A full buffer is written at once, so fill_ stays below capacity_ between calls.
  if (fill_ == capacity_) return flush();
  return {};
}

std::expected<void, IoError> OutputFile::finish(std::int64_t mtime) {
  if (auto flushed = flush(); !flushed) return flushed;
  const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  if (futimens(fd_, times) != 0) return std::unexpected(failure(errno, "setting the time of"));
  // fd_ is cleared before close, so even a failing close leaves nothing for the destructor to
  // close again.
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return std::unexpected(failure(errno, "closing"));
  return {};
}

void OutputFile::close_partial() noexcept {
  if (fd_ < 0) return;
  (void)flush();
  close(std::exchange(fd_, -1));
}

std::expected<void, IoError> OutputFile::flush() {
  // fill_ is reset before writing, so a failed write discards the buffered bytes instead of
  // retrying them later.
  const std::size_t fill = std::exchange(fill_, 0);
  return write_through(buffer_.get(), fill);
}

std::expected<void, IoError> OutputFile::write_through(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      // An interrupted call is repeated, and a short write advances past what was written and
      // loops for the rest.
      if (errno == EINTR) continue;
      return std::unexpected(failure(errno, "writing"));
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

IoError OutputFile::failure(int code, const char* what) const {
  return IoError::other(IoError::from_errno(code).to_string() + " when " + what + " " + path_);
}

}  // namespace relgraft
