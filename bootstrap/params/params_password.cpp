// The two sources of the superuser password: a file or the terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "bootstrap/install/interrupt.h"
#include "bootstrap/params/params.h"
#include "bootstrap/path_utils.h"
#include "bootstrap/utf8_check.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::params {

namespace {

using error::IoError;
using error::PathAction;

BootstrapError last_io_error() { return BootstrapError(IoError::last_os_error()); }
IoError not_utf8() { return IoError::other("stream did not contain valid UTF-8"); }

// Far above any real password: a longer first line is refused, and no more
// than this is ever read, whatever the file is.
constexpr std::size_t kPasswordLineLimit = std::size_t{1} << 20;

BootstrapError line_too_long(const std::filesystem::path& path) {
  return BootstrapError(error::ParamsError{i18n::I18n::i18n(
      "error_password_file_too_long",
      {{"path", path_utils::display(path)}, {"limit", static_cast<std::uint64_t>(kPasswordLineLimit)}})});
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Turns terminal echo off (the line end is still echoed) and restores the
// previous settings when it goes away, on every path out.
class EchoOff {
 public:
  static Result<void> apply(int fd, std::optional<EchoOff>& slot) {
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return std::unexpected(last_io_error());
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    if (tcsetattr(fd, TCSANOW, &quiet) != 0) return std::unexpected(last_io_error());
    slot.emplace(fd, saved);
    return {};
  }
  EchoOff(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() { tcsetattr(fd_, TCSANOW, &saved_); }

 private:
  int fd_;
  termios saved_;
};

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_io_error());
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// One answer from the terminal, without its line end.
Result<std::string> ask(int tty, std::string_view prompt) {
  // Echo goes off before the prompt shows, so nothing typed after it is echoed.
  std::optional<EchoOff> echo_off;
  if (auto r = EchoOff::apply(tty, echo_off); !r) return std::unexpected(r.error());
  if (auto r = write_all(tty, prompt); !r) return std::unexpected(r.error());
  std::string answer;
  for (;;) {
    // A signal ends the wait; the terminal gets its echo back on the way out.
    pollfd entry{tty, POLLIN, 0};
    if (auto ready = interrupt::poll(std::span(&entry, 1), -1); !ready) return std::unexpected(ready.error());
    char c;
    ssize_t n = ::read(tty, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_io_error());
    }
    if (n == 0) return std::unexpected(BootstrapError(IoError::other("unexpected end of file")));
    if (c == '\n') break;
    answer += c;
  }
  if (answer.ends_with('\r')) answer.pop_back();
  if (!bootstrap::is_valid_utf8(answer)) return std::unexpected(BootstrapError(not_utf8()));
  return answer;
}

}  // namespace

Result<std::string> read_password_file(const std::filesystem::path& path) {
  // Without waiting in open: a FIFO that nobody writes to then waits in
  // interrupt::poll below, where a signal ends the run.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(error::last_io_error_at(PathAction::Open, path));
  std::string line;
  bool line_end = false;
  char buf[4096];
  while (!line_end) {
    // A FIFO reads as ended until its first writer comes: wait for data or
    // for the writer's end before each read.
    pollfd entry{file.get(), POLLIN, 0};
    if (auto ready = interrupt::poll(std::span(&entry, 1), -1); !ready) return std::unexpected(ready.error());
    ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(error::last_io_error_at(PathAction::Read, path));
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    if (auto lf = chunk.find('\n'); lf != std::string_view::npos) {
      chunk = chunk.substr(0, lf);
      line_end = true;
    }
    line += chunk;
    if (line.size() > kPasswordLineLimit) return std::unexpected(line_too_long(path));
  }
  // A file written by `echo secret > f` holds "secret\n"; the password is "secret".
  if (line_end && line.ends_with('\r')) line.pop_back();
  if (!bootstrap::is_valid_utf8(line)) return std::unexpected(error::io_error_at(PathAction::Read, path, not_utf8()));
  return line;
}

Result<std::string> get_su_pwd() {
  const std::filesystem::path terminal = "/dev/tty";
  FileDescriptor tty(::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0) return std::unexpected(error::last_io_error_at(PathAction::Access, terminal));
  auto first = ask(tty.get(), i18n::I18n::i18n("print_ask_password"));
  if (!first) return first;
  auto second = ask(tty.get(), i18n::I18n::i18n("print_repeat_password"));
  if (!second) return second;
  if (*first != *second)
    return std::unexpected(BootstrapError(error::ParamsError{i18n::I18n::i18n("error_password_not_equal")}));
  return first;
}

}  // namespace orvik_bootstrap::params
