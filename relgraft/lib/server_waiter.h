#pragma once

#include "pg-client-additions/vantar/wait.h"

namespace relgraft {

// The client's socket waits inside a backend: they also serve the backend's
// interrupts, so a cancel, statement_timeout or shutdown ends a call that
// waits on a remote server. Such an end leaves as guard::ServerError, and the
// connection is closed on the way out.
class ServerWaiter final : public vantar::Waiter {
 public:
  Result wait(int fd, bool readable, bool writable, Deadline deadline) override;
  // Keeps the server's wait set for the socket from one wait to the next.
  std::unique_ptr<SocketWatch> watch(int fd) override;
};

}  // namespace relgraft
