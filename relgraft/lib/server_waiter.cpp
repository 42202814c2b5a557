#include "relgraft/lib/server_waiter.h"

#include "server-bindings/bindings/socket_wait.h"

namespace relgraft {

namespace socket_wait = orvikx::bindings::socket_wait;

namespace {

// A latch set for anything but an interrupt wakes the wait for nothing:
// libpq must not be asked to go on before the socket is ready (a connect
// still under way would be taken as done).
template <typename WaitStep>
vantar::Waiter::Result wait_until_ready(vantar::Waiter::Deadline deadline, WaitStep wait_step) {
  for (;;) {
    const long timeout_ms = vantar::Waiter::step_ms(deadline);
    if (deadline && timeout_ms <= 0) return vantar::Waiter::Result::TimedOut;
    if (wait_step(timeout_ms) == socket_wait::Outcome::Ready) return vantar::Waiter::Result::Ready;
  }
}

class KeptSetWatch final : public vantar::Waiter::SocketWatch {
 public:
  explicit KeptSetWatch(int fd) : set_(fd) {}
  vantar::Waiter::Result wait(bool readable, bool writable, vantar::Waiter::Deadline deadline) override {
    return wait_until_ready(deadline, [&](long timeout_ms) { return set_.wait(readable, writable, timeout_ms); });
  }

 private:
  socket_wait::SocketWaitSet set_;
};

}  // namespace

vantar::Waiter::Result ServerWaiter::wait(int fd, bool readable, bool writable, Deadline deadline) {
  return wait_until_ready(deadline, [&](long timeout_ms) {
    return socket_wait::wait_socket(fd, readable, writable, timeout_ms);
  });
}

std::unique_ptr<vantar::Waiter::SocketWatch> ServerWaiter::watch(int fd) {
  return std::make_unique<KeptSetWatch>(fd);
}

}  // namespace relgraft
