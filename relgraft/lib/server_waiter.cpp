#include "relgraft/lib/server_waiter.h"

#include <algorithm>

#include "server-bindings/bindings/socket_wait.h"

namespace relgraft {

namespace socket_wait = orvikx::bindings::socket_wait;

vantar::Waiter::Result ServerWaiter::wait(int fd, bool readable, bool writable, Deadline deadline) {
  // A latch set for anything but an interrupt wakes the wait for nothing:
  // libpq must not be asked to go on before the socket is ready (a connect
  // still under way would be taken as done).
  for (;;) {
    long timeout_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Result::TimedOut;
      timeout_ms = static_cast<long>(std::min<long long>(left.count(), 60'000));
    }
    if (socket_wait::wait_socket(fd, readable, writable, timeout_ms) == socket_wait::Outcome::Ready)
      return Result::Ready;
  }
}

}  // namespace relgraft
