#include "bootstrap/fs_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvik_bootstrap::bootstrap {

namespace {

// Closes the descriptor on every path out of a function.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view content, bool durable) {
  FdGuard file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (file.fd < 0) return std::unexpected(last_io_error());
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(file.fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_io_error());
    done += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(file.fd) != 0) return std::unexpected(last_io_error());
  int fd = file.fd;
  file.fd = -1;
  // A failed close can report a lost write on some file systems.
  if (::close(fd) != 0) return std::unexpected(last_io_error());
  return {};
}

}  // namespace orvik_bootstrap::bootstrap
