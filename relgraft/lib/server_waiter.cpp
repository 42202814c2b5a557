#include "relgraft/lib/server_waiter.h"

#include "server-bindings/bindings/socket_wait.h"

namespace relgraft {

namespace socket_wait = orvikx::bindings::socket_wait;

vantar::Waiter::Result ServerWaiter::wait(int fd, bool readable, bool writable, Deadline deadline) {
  // A latch set for anything but an interrupt wakes the wait for nothing:
  // libpq must not be asked to go on before the socket is ready (a connect
  // still under way would be taken as done).
  for (;;) {
    const long timeout_ms = step_ms(deadline);
    if (deadline && timeout_ms <= 0) return Result::TimedOut;
    if (socket_wait::wait_socket(fd, readable, writable, timeout_ms) == socket_wait::Outcome::Ready)
      return Result::Ready;
  }
}

}  // namespace relgraft
