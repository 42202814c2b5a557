/*
 * Finds max_connections and shared_buffers values that the server accepts by running it with
 * --check and trial settings, judging each outcome with accepted(). run_backend performs one such
 * run and collects its stdout and stderr through pipes. probe_max_connections keeps the first
 * accepted count from kConnectionTrials, at ten pages of shared_buffers per connection.
 * probe_shared_buffers then tries larger page counts with that count. Both probes call whatever
 * Trial they are given.
 */
#include "bootstrap/probes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "bootstrap/fs_util.h"
#include "bootstrap/library.h"
#include "bootstrap/logging.h"

extern char** environ;

namespace orvik_bootstrap::bootstrap {

namespace {

// Owns one descriptor, with -1 meaning none, and closes it on reset or destruction; copying is
// deleted so that a descriptor is never closed twice.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Reads both pipes to their end, so that a talkative child never blocks.
void drain(Fd& out_fd, Fd& err_fd, std::string& out, std::string& err) {
  char buf[8192];
  // A pipe leaves the poll set once its Fd is reset at end of file, so the loop ends when both
  // pipes are closed.
  while (out_fd.fd >= 0 || err_fd.fd >= 0) {
    pollfd fds[2];
    int n = 0;
    if (out_fd.fd >= 0) fds[n++] = {out_fd.fd, POLLIN, 0};
    if (err_fd.fd >= 0) fds[n++] = {err_fd.fd, POLLIN, 0};
    // Waits with no timeout; EINTR retries, and any other poll failure stops with what was read so
    // far.
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      // Decided before the read, because the reset below sets the Fd to -1 and the comparison
      // would then fail.
      const bool is_out = fds[i].fd == out_fd.fd;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      // Zero bytes means end of file; a read error other than EINTR also closes that pipe.
      if (r > 0) {
        (is_out ? out : err).append(buf, static_cast<std::size_t>(r));
      } else {
        (is_out ? out_fd : err_fd).reset();
      }
    }
  }
}

void log_failed_trial(int connections, int buffers, const TrialOutcome& t) {
  std::string status = t.exit_code >= 0 ? "exit status " + std::to_string(t.exit_code)
                                         : "signal " + std::to_string(t.signal);
  logging::info("");
  logging::info("max_connections=" + std::to_string(connections) + " shared_buffers=" + std::to_string(buffers) +
                ": " + status);
  if (!t.out.empty()) logging::info("stdout: " + t.out);
  if (!t.err.empty()) logging::info("stderr: " + t.err);
}

}  // namespace

Result<TrialOutcome> run_backend(int max_connections, int shared_buffers) {
  auto exe = library::server_executable();
  if (!exe) return std::unexpected(exe.error());

  std::vector<std::string> args = {*exe,
                                   "--check",
                                   "-c",
                                   "max_connections=" + std::to_string(max_connections),
                                   "-c",
                                   "shared_buffers=" + std::to_string(shared_buffers),
                                   "-c",
                                   "dynamic_shared_memory_type=posix"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps every pipe end out of the child; dup2 below gives it copies at 1 and 2 without
  // the flag. If the second pipe fails, the first pair is closed by its Fd destructors.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(last_io_error());
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(last_io_error());
  Fd err_r(err_pipe[0]), err_w(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // SIGPIPE returns to its default action in the child even if this process ignores it.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return std::unexpected(BootstrapError(error::IoError::from_errno(rc)));
  // While the parent still holds the write ends, its reads would never reach end of file.
  out_w.reset();
  err_w.reset();

  TrialOutcome outcome;
  // Draining before waitpid keeps a child that fills a pipe from blocking while the parent waits
  // for it.
  drain(out_r, err_r, outcome.out, outcome.err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_io_error());
  }
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

Result<ConnectionChoice> probe_max_connections(const Trial& trial, bool debug) {
  for (int n : kConnectionTrials) {
    auto outcome = trial(n, 10 * n);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->accepted()) return ConnectionChoice{n, 10 * n};
    if (debug) log_failed_trial(n, 10 * n, *outcome);
  }
  return ConnectionChoice{};
}

Result<std::string> probe_shared_buffers(const Trial& trial, const ConnectionChoice& connections, bool debug) {
  int pages = connections.accepted_pages;
  for (int b : kSharedBufferTrials) {
    // The connection trial already proved this many pages work.
    if (b <= connections.accepted_pages) break;
    auto outcome = trial(connections.count, b);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->accepted()) {
      pages = b;
      break;
    }
    if (debug) log_failed_trial(connections.count, b, *outcome);
  }
  // If no larger trial is accepted, the pages the connection trial proved are kept. The break
  // above means that no value after the first one not above them is ever tried.
  return shared_buffers_text(pages);
}

std::string shared_buffers_text(int pages) {
  if (pages == 0) return "400kB";
  // Pages count as 8 kB, so 128 of them make 1 MB: 1280 pages give "10MB", while 1000 give
  // "8000kB".
  if (pages % 128 == 0) return std::to_string(pages / 128) + "MB";
  return std::to_string(8 * pages) + "kB";
}

}  // namespace orvik_bootstrap::bootstrap
