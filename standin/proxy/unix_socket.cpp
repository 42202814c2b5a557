/*
 * Wraps the Unix-domain stream socket calls the proxy needs. address() checks that a path fits in
 * sockaddr_un. listen_unix and connect_unix build on it and return an open Fd or an error text.
 * write_all and set_send_timeout handle sending to a peer that may stop reading.
 */
#include "standin/proxy/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace standin_proxy {

namespace {

std::expected<sockaddr_un, std::string> address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

std::string errno_text(const std::string& what, const std::string& path) {
  // Reads errno, so it must be called before anything else can change it.
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string socket_path(const std::string& dir, int port) { return dir + "/.s.PGSQL." + std::to_string(port); }

std::expected<Fd, std::string> listen_unix(const std::string& path) {
  auto addr = address(path);
  if (!addr) return std::unexpected(addr.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(errno_text("socket for", path));
  ::unlink(path.c_str());
  // bind fails when the path already exists, hence the unlink of an earlier socket file just
  // above. A failure of that unlink, such as there being no file, does not matter.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return std::unexpected(errno_text("bind", path));
  if (::listen(fd.get(), 64) != 0) return std::unexpected(errno_text("listen", path));
  return fd;
}

std::expected<Fd, std::string> connect_unix(const std::string& path) {
  auto addr = address(path);
  if (!addr) return std::unexpected(addr.error());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(errno_text("socket for", path));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return std::unexpected(errno_text("connect", path));
  return fd;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. A send timeout
    // also comes back as an error, so both cases return false.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void set_send_timeout(int fd, std::chrono::seconds timeout) {
  timeval tv{};
  // Only whole seconds are used. A zero timeout means sends never time out, and a setsockopt
  // failure is ignored.
  tv.tv_sec = static_cast<time_t>(timeout.count());
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace standin_proxy
