#include "pg-client-additions/vantar/wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace vantar {

Waiter::Result PollWaiter::wait(int fd, bool readable, bool writable, Deadline deadline) {
  pollfd pfd{fd, static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0)), 0};
  for (;;) {
    int timeout_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Result::TimedOut;
      timeout_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
    }
    const int rc = poll(&pfd, 1, timeout_ms);
    // Errors and hang-ups count as ready: the next libpq call reports them.
    if (rc > 0) return Result::Ready;
    if (rc < 0 && errno != EINTR) return Result::Ready;
  }
}

}  // namespace vantar
