/*
 * Takes a non-blocking flock on an open descriptor of a directory and gives back either the held
 * lock or the reason none was taken. take opens the path, locks the descriptor, then checks
 * through holds that the path still names the same device and inode, so a lock whose directory was
 * removed or replaced in the meantime is refused instead of kept.
 */
#include "bootstrap/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bootstrap/error.h"

namespace orvik_bootstrap::bootstrap {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Result<DirLock::Attempt> DirLock::take(const std::filesystem::path& path, Mode mode) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Refusal::Absent;
    return std::unexpected(error::last_io_error_at(error::PathAction::Access, path));
  }
  // Wrapped at once, so the descriptor is closed on every refusal or error return below.
  DirLock lock(fd);
  int rc;
  const int operation = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
  do rc = ::flock(fd, operation | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == EWOULDBLOCK) return Refusal::Busy;
    return std::unexpected(error::last_io_error_at(error::PathAction::Access, path));
  }
  // The holder before us may have removed the directory between our open and
  // our lock: a lock on a removed directory guards nothing.
  if (!lock.holds(path)) return Refusal::Replaced;
  return Attempt(std::move(lock));
}

DirLock::~DirLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool DirLock::holds(const std::filesystem::path& path) const {
  struct stat locked, named;
  return ::fstat(fd_, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && same_file(locked, named);
}

}  // namespace orvik_bootstrap::bootstrap
