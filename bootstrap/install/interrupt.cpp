/*
 * Notes SIGINT, SIGTERM, SIGHUP and SIGQUIT and turns them into an interruption error for the
 * program's waits. The handler stores the signal number and writes one byte to a non-blocking
 * pipe, and poll adds that pipe's read end to the caller's entries so a signal arriving just
 * before a wait still wakes it. install must run first; before it, requested stays false and poll
 * watches only the caller's entries.
 */
#include "bootstrap/install/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace orvik_bootstrap::interrupt {

namespace {

// Zero means no signal yet; a later signal overwrites an earlier one's number.
volatile sig_atomic_t received = 0;
// The pipe the handler writes to; it stays readable from the first signal on.
int wake_read = -1;
int wake_write = -1;

// errno is saved and restored because write may change it under whatever code the signal
// interrupted.
void on_signal(int signal) {
  const int saved = errno;
  received = signal;
  // When pipe2 failed, only the flag is set. The byte is never read back, so the pipe stays
  // readable, and once it is full the non-blocking write fails instead of blocking the handler.
  if (wake_write >= 0) {
    const char byte = 1;
    (void)!::write(wake_write, &byte, 1);
  }
  errno = saved;
}

// Caller entries allowed; the local array has one extra slot for the wake pipe.
constexpr std::size_t kMaxEntries = 4;

}  // namespace

void install() {
  static bool installed = false;
  // A second call returns at once, so only one pipe is ever created.
  if (installed) return;
  installed = true;
  int fds[2];
  // Without the pipe the handlers are still installed; waits then rely on EINTR and the flag
  // checks.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = fds[0];
    wake_write = fds[1];
  }
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Other calls go on as before; poll is never restarted, so the waits see the signal.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
}

bool requested() noexcept { return received != 0; }

BootstrapError error() { return BootstrapError(error::IoError::from_errno(EINTR)); }

Result<void> check() {
  if (requested()) return std::unexpected(error());
  return {};
}

Result<int> poll(std::span<pollfd> fds, int timeout_ms) {
  if (fds.size() > kMaxEntries) throw std::logic_error("interrupt::poll: too many entries");
  pollfd all[kMaxEntries + 1];
  const std::size_t count = fds.size();
  std::copy_n(fds.begin(), count, all);
  nfds_t watched = count;
  // The wake entry goes after the caller's entries, so its revents are never copied back.
  if (wake_read >= 0) all[watched++] = {wake_read, POLLIN, 0};
  for (;;) {
    // Checking before the call ends the wait at once for a signal already noted; after an EINTR
    // the loop comes back here and ends.
    if (requested()) return std::unexpected(error());
    const int ready = ::poll(all, watched, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(BootstrapError(error::IoError::last_os_error()));
    }
    if (requested()) return std::unexpected(error());
    // Only the caller's entries are copied back, with their revents filled in.
    std::copy_n(all, count, fds.begin());
    return ready;
  }
}

}  // namespace orvik_bootstrap::interrupt
