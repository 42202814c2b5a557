#include "server-bindings/bindings/socket_wait.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

extern "C" {
#include "storage/latch.h"
#include "utils/wait_event.h"
}

namespace orvikx::bindings::socket_wait {

Outcome wait_socket(int fd, bool readable, bool writable, long timeout_ms) {
  int events = WL_LATCH_SET | WL_EXIT_ON_PM_DEATH;
  if (readable) events |= WL_SOCKET_READABLE;
  if (writable) events |= WL_SOCKET_WRITEABLE;
  if (timeout_ms >= 0) events |= WL_TIMEOUT;
  const int fired = guard::call([&]() -> int {
    const int rc = WaitLatchOrSocket(MyLatch, events, fd, timeout_ms, PG_WAIT_EXTENSION);
    if (rc & WL_LATCH_SET) {
      ResetLatch(MyLatch);
      CHECK_FOR_INTERRUPTS();
    }
    return rc;
  });
  if (fired & (WL_SOCKET_READABLE | WL_SOCKET_WRITEABLE)) return Outcome::Ready;
  if (fired & WL_TIMEOUT) return Outcome::TimedOut;
  return Outcome::Latch;
}

}  // namespace orvikx::bindings::socket_wait
