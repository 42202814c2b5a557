#include "bootstrap/fs_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvik_bootstrap::bootstrap {

namespace {

using error::PathAction;

// Closes the descriptor on every path out of a function.
struct FdGuard {
  int fd = -1;
  explicit FdGuard(int f) : fd(f) {}
  FdGuard(FdGuard&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  FdGuard& operator=(FdGuard&&) = delete;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens for writing with `flags` and sets the mode on the descriptor: the
// umask only narrows what open gives, and a file that was there keeps its own.
Result<FdGuard> open_private(const std::filesystem::path& path, int flags, unsigned mode) {
  FdGuard file{::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode)};
  if (file.fd < 0) return std::unexpected(error::last_io_error_at(PathAction::CreateFile, path));
  if (::fchmod(file.fd, static_cast<mode_t>(mode)) != 0)
    return std::unexpected(error::last_io_error_at(PathAction::ChangeMode, path));
  return file;
}

Result<void> close_checked(FdGuard& file, const std::filesystem::path& path) {
  const int fd = file.fd;
  file.fd = -1;
  // A failed close can report a lost write on some file systems.
  if (::close(fd) != 0) return std::unexpected(error::last_io_error_at(PathAction::Write, path));
  return {};
}

}  // namespace

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view content, unsigned mode,
                              bool durable) {
  auto file = open_private(path, O_TRUNC, mode);
  if (!file) return std::unexpected(file.error());
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(file->fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(error::last_io_error_at(PathAction::Write, path));
    done += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(file->fd) != 0) return std::unexpected(error::last_io_error_at(PathAction::Write, path));
  return close_checked(*file, path);
}

Result<void> touch_file(const std::filesystem::path& path, unsigned mode) {
  auto file = open_private(path, 0, mode);
  if (!file) return std::unexpected(file.error());
  return close_checked(*file, path);
}

}  // namespace orvik_bootstrap::bootstrap
