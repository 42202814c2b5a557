#include "server-bindings/bindings/socket_wait.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

extern "C" {
#include "storage/latch.h"
#include "utils/wait_event.h"
}

namespace orvikx::bindings::socket_wait {

namespace {

unsigned socket_events(bool readable, bool writable) {
  return (readable ? WL_SOCKET_READABLE : 0) | (writable ? WL_SOCKET_WRITEABLE : 0);
}

Outcome outcome(int fired) {
  if (fired & (WL_SOCKET_READABLE | WL_SOCKET_WRITEABLE)) return Outcome::Ready;
  if (fired & WL_TIMEOUT) return Outcome::TimedOut;
  return Outcome::Latch;
}

// Inside a server call only.
void serve_interrupts() {
  ResetLatch(MyLatch);
  CHECK_FOR_INTERRUPTS();
}

}  // namespace

Outcome wait_socket(int fd, bool readable, bool writable, long timeout_ms) {
  int events = WL_LATCH_SET | WL_EXIT_ON_PM_DEATH | static_cast<int>(socket_events(readable, writable));
  if (timeout_ms >= 0) events |= WL_TIMEOUT;
  return outcome(guard::call([&]() -> int {
    const int rc = WaitLatchOrSocket(MyLatch, events, fd, timeout_ms, PG_WAIT_EXTENSION);
    if (rc & WL_LATCH_SET) serve_interrupts();
    return rc;
  }));
}

SocketWaitSet::SocketWaitSet(int fd) : events_(WL_SOCKET_READABLE) {
  // In the top context: the set must outlive any context reset while it is
  // kept, and is freed by its owner on every path.
  set_ = guard::call([] { return CreateWaitEventSet(TopMemoryContext, 3); });
  try {
    socket_position_ = guard::call([&] {
      AddWaitEventToSet(set_, WL_LATCH_SET, PGINVALID_SOCKET, MyLatch, nullptr);
      AddWaitEventToSet(set_, WL_EXIT_ON_PM_DEATH, PGINVALID_SOCKET, nullptr, nullptr);
      return AddWaitEventToSet(set_, events_, fd, nullptr, nullptr);
    });
  } catch (...) {
    FreeWaitEventSet(set_);
    throw;
  }
}

// Freed also while a server error is in flight, unlike other server calls in
// destructors: nothing else would close its epoll descriptor, and freeing it
// only closes that descriptor and returns its memory.
SocketWaitSet::~SocketWaitSet() { FreeWaitEventSet(set_); }

Outcome SocketWaitSet::wait(bool readable, bool writable, long timeout_ms) {
  const unsigned events = socket_events(readable, writable);
  return outcome(guard::call([&]() -> int {
    if (events != events_) {
      ModifyWaitEvent(set_, socket_position_, events, nullptr);
      events_ = events;
    }
    WaitEvent fired;
    if (WaitEventSetWait(set_, timeout_ms, &fired, 1, PG_WAIT_EXTENSION) == 0) return WL_TIMEOUT;
    if (fired.events & WL_LATCH_SET) serve_interrupts();
    return static_cast<int>(fired.events);
  }));
}

}  // namespace orvikx::bindings::socket_wait
