/*
 * Gives the default socket watch, the clamping of a deadline into a poll timeout, and the poll(2)
 * waiter. PollWaiter::wait recomputes the remaining time on every pass, so a wait longer than a
 * minute, or one cut short by a signal, checks the clock again.
 */
#include "pg-client-additions/vantar/wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace vantar {

namespace {

// Keeps nothing between waits and refers to its waiter, which must outlive it.
class EachWait final : public Waiter::SocketWatch {
 public:
  EachWait(Waiter& waiter, int fd) : waiter_(waiter), fd_(fd) {}
  Waiter::Result wait(bool readable, bool writable, Waiter::Deadline deadline) override {
    return waiter_.wait(fd_, readable, writable, deadline);
  }

 private:
  Waiter& waiter_;
  int fd_;
};

}  // namespace

std::unique_ptr<Waiter::SocketWatch> Waiter::watch(int fd) { return std::make_unique<EachWait>(*this, fd); }

long Waiter::step_ms(Deadline deadline) {
  if (!deadline) return -1;
  // Rounding up keeps 0.4 ms left as 1 ms instead of 0, which would already count as passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  // 90 s left gives 60000; the next pass asks again and gets about 30000.
  return static_cast<long>(std::min<long long>(left.count(), 60'000));
}

Waiter::Result PollWaiter::wait(int fd, bool readable, bool writable, Deadline deadline) {
  pollfd pfd{fd, static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0)), 0};
  for (;;) {
    const long timeout_ms = step_ms(deadline);
    if (deadline && timeout_ms <= 0) return Result::TimedOut;
    const int rc = poll(&pfd, 1, static_cast<int>(timeout_ms));
    // Errors and hang-ups count as ready: the next libpq call reports them.
    if (rc > 0) return Result::Ready;
    // EINTR falls through to another pass with a fresh timeout, as does a step that ran out (rc
    // 0).
    if (rc < 0 && errno != EINTR) return Result::Ready;
  }
}

}  // namespace vantar
