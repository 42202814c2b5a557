#pragma once

#include <filesystem>
#include <variant>

#include "bootstrap/error.h"

namespace orvik_bootstrap::bootstrap {

// A lock on a directory, held through an open descriptor of the directory
// itself: a second run that tries the same directory is refused at once,
// nothing is left on disk, and the kernel drops the lock however the process
// ends. Not inherited by the server children.
//
// A run holds its own top directories exclusively and every directory above
// them shared, so no run works in a directory that lies inside another's.
class DirLock {
 public:
  enum class Mode { Exclusive, Shared };
  // Why no lock was taken.
  enum class Refusal {
    Busy,     // another holder has it
    Absent,   // nothing that can be opened as a directory is there
    Replaced  // the directory went away or was swapped while the lock was taken
  };
  using Attempt = std::variant<DirLock, Refusal>;

  // Never waits. An unexpected failure to open or lock is an IOError.
  static Result<Attempt> take(const std::filesystem::path& path, Mode mode = Mode::Exclusive);

  DirLock(DirLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DirLock& operator=(DirLock&&) = delete;
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  ~DirLock();

  // Whether `path` names the locked directory now.
  bool holds(const std::filesystem::path& path) const;

 private:
  explicit DirLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace orvik_bootstrap::bootstrap
