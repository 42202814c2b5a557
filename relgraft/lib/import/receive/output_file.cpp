/*
 * Writes one archive entry to a new file through a raw descriptor. create opens the file
 * exclusively and sets its mode. write appends, and once at least 4 MiB lie unrequested it asks
 * the kernel to start write-back. finish requests the remainder, stamps the time and closes. The
 * written_ and write_back_from_ offsets carry the progress between these calls. A file destroyed
 * or overwritten before finish is only closed, and it stays on disk with what was written.
 */
#include "relgraft/lib/import/receive/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace relgraft {

namespace {

// How much a file gets written before its write-back is started.
constexpr std::uint64_t kWriteBackStep = std::uint64_t{4} << 20;

}  // namespace

std::expected<OutputFile, IoError> OutputFile::create(const std::string& path, std::uint32_t mode) {
  // O_EXCL together with O_NOFOLLOW fails when anything already has the name, a symbolic link
  // included.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
  if (fd < 0) return std::unexpected(IoError::other(IoError::last_os_error().to_string() + " when creating " + path));
  OutputFile file(fd, path);
  // The mode given to open is reduced by the umask, so it is set again here. On failure the
  // returned error drops the file, which closes the descriptor and leaves the created file in
  // place.
  if (fchmod(fd, mode & 0777) != 0) return std::unexpected(file.failure(errno, "setting the mode of"));
  return file;
}

OutputFile::OutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      written_(other.written_),
      write_back_from_(other.write_back_from_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  close_partial();
  fd_ = std::exchange(other.fd_, -1);
  path_ = std::move(other.path_);
  written_ = other.written_;
  write_back_from_ = other.write_back_from_;
  return *this;
}

OutputFile::~OutputFile() { close_partial(); }

std::expected<void, IoError> OutputFile::write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd_, data.data(), data.size());
    if (written < 0) {
      // A write interrupted by a signal before it wrote anything is retried, and short writes loop
      // over the rest.
      if (errno == EINTR) continue;
      return std::unexpected(failure(errno, "writing"));
    }
    data.remove_prefix(static_cast<std::size_t>(written));
    written_ += static_cast<std::uint64_t>(written);
  }
  // Example: a write of 3 MiB and then one of 2 MiB leave 5 MiB unrequested, so the write-back of
  // bytes 0 to 5 MiB is started. The next request then waits for 4 MiB more.
  if (written_ - write_back_from_ >= kWriteBackStep) return start_write_back();
  return {};
}

std::expected<void, IoError> OutputFile::start_write_back() {
  const std::uint64_t from = std::exchange(write_back_from_, written_);
  if (written_ == from) return {};
  // A kernel without sync_file_range counts as success, since the request is only a hint.
  if (sync_file_range(fd_, static_cast<off64_t>(from), static_cast<off64_t>(written_ - from),
                      SYNC_FILE_RANGE_WRITE) == 0 ||
      errno == ENOSYS)
    return {};
  return std::unexpected(failure(errno, "starting the write-back of"));
}

std::expected<void, IoError> OutputFile::finish(std::int64_t mtime) {
  if (auto started = start_write_back(); !started) return started;
  const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  if (futimens(fd_, times) != 0) return std::unexpected(failure(errno, "setting the time of"));
  // The descriptor is cleared before close, so the destructor never closes it a second time, even
  // when close fails.
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return std::unexpected(failure(errno, "closing"));
  return {};
}

void OutputFile::close_partial() noexcept {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

IoError OutputFile::failure(int code, const char* what) const {
  return IoError::other(IoError::from_errno(code).to_string() + " when " + what + " " + path_);
}

}  // namespace relgraft
