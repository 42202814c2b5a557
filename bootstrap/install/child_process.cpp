#include "bootstrap/install/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "bootstrap/install/interrupt.h"

extern char** environ;

namespace orvik_bootstrap::child_process {

namespace {

BootstrapError os_error(int code) { return BootstrapError(error::IoError::from_errno(code)); }

// Owns a file descriptor; closing never throws.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// posix_spawn attributes and file actions, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    // SIGPIPE is ignored in this program, and an ignored signal survives exec.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void dup_to(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  void open_null(int target, int flags) {
    posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0);
  }

  Result<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(program.string());
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    // After a signal no new child starts.
    if (auto r = interrupt::check(); !r) return std::unexpected(r.error());
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions_, &attr_, argv.data(), environ);
    if (rc != 0) return std::unexpected(error::io_error_at(error::PathAction::Run, program, error::IoError::from_errno(rc)));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Reads both pipes until each reports end of file, whichever fills first.
Result<void> drain(Fd out_fd, Fd err_fd, std::string& out, std::string& err) {
  char buf[65536];
  while (out_fd.get() >= 0 || err_fd.get() >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out_fd.get() >= 0) fds[n++] = {out_fd.get(), POLLIN, 0};
    if (err_fd.get() >= 0) fds[n++] = {err_fd.get(), POLLIN, 0};
    if (auto ready = interrupt::poll(std::span(fds, n), -1); !ready) return std::unexpected(ready.error());
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      Fd& fd = fds[i].fd == out_fd.get() ? out_fd : err_fd;
      std::string& sink = fds[i].fd == out_fd.get() ? out : err;
      ssize_t r = ::read(fd.get(), buf, sizeof buf);
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0) {
        fd.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        return std::unexpected(os_error(errno));
      }
    }
  }
  return {};
}

// A descriptor that becomes readable when the child ends; -1 where the
// kernel has none.
int pidfd_open(pid_t pid) noexcept { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// How long a child that was asked to stop may take before it is killed.
constexpr int kStopGraceMs = 5000;

// Waits until the child has ended, without reaping it; a signal to this
// program ends the wait with the interruption error.
Result<void> wait_until_ended(pid_t pid) {
  Fd child(pidfd_open(pid));
  if (child.get() >= 0) {
    pollfd entry{child.get(), POLLIN, 0};
    while (entry.revents == 0) {
      if (auto ready = interrupt::poll(std::span(&entry, 1), -1); !ready) return std::unexpected(ready.error());
    }
    return {};
  }
  // Without pidfds: look every few milliseconds.
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (info.si_pid == pid) return {};
    if (auto ready = interrupt::poll(std::span<pollfd>(), 10); !ready) return std::unexpected(ready.error());
  }
}

Result<ExitStatus> reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
  ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace

Result<ExitStatus> wait_for(pid_t pid) {
  if (auto ended = wait_until_ended(pid); !ended) {
    stop(pid);
    return std::unexpected(ended.error());
  }
  return reap(pid);
}

void stop(pid_t pid) noexcept {
  ::kill(pid, SIGTERM);
  Fd child(pidfd_open(pid));
  if (child.get() >= 0) {
    pollfd entry{child.get(), POLLIN, 0};
    while (::poll(&entry, 1, kStopGraceMs) < 0 && errno == EINTR) {
    }
    if (entry.revents == 0) ::kill(pid, SIGKILL);
  } else {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<Output> run_collect(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());

  SpawnSetup setup;
  setup.open_null(STDIN_FILENO, O_RDONLY);
  setup.dup_to(out_pipe->write.get(), STDOUT_FILENO);
  setup.dup_to(err_pipe->write.get(), STDERR_FILENO);
  auto pid = setup.spawn(program, args);
  if (!pid) return std::unexpected(pid.error());
  // Only the child may hold the write ends, or the reads below never see the end.
  out_pipe->write.reset();
  err_pipe->write.reset();

  Output output;
  auto drained = drain(std::move(out_pipe->read), std::move(err_pipe->read), output.out, output.err);
  // The child is reaped even when reading failed, so no zombie is left behind.
  auto status = wait_for(*pid);
  if (!drained) return std::unexpected(drained.error());
  if (!status) return std::unexpected(status.error());
  output.status = *status;
  return output;
}

Result<PipedChild> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args,
                               StdoutMode stdout_mode) {
  auto in_pipe = make_pipe();
  if (!in_pipe) return std::unexpected(in_pipe.error());

  SpawnSetup setup;
  setup.dup_to(in_pipe->read.get(), STDIN_FILENO);
  if (stdout_mode == StdoutMode::Discard) setup.open_null(STDOUT_FILENO, O_WRONLY);
  // Only this process's end: the writes wait in interrupt::poll, where a signal ends them.
  const int flags = ::fcntl(in_pipe->write.get(), F_GETFL);
  if (flags < 0 || ::fcntl(in_pipe->write.get(), F_SETFL, flags | O_NONBLOCK) < 0)
    return std::unexpected(os_error(errno));
  auto pid = setup.spawn(program, args);
  if (!pid) return std::unexpected(pid.error());
  return PipedChild{*pid, in_pipe->write.release()};
}

Result<void> write_all(int stdin_fd, std::string_view data) {
  while (!data.empty()) {
    if (auto r = interrupt::check(); !r) return r;
    const ssize_t n = ::write(stdin_fd, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(os_error(errno));
    pollfd entry{stdin_fd, POLLOUT, 0};
    if (auto ready = interrupt::poll(std::span(&entry, 1), -1); !ready) return std::unexpected(ready.error());
  }
  return {};
}

}  // namespace orvik_bootstrap::child_process
