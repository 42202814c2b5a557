#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace vantar {

// How the client waits for its socket. Inside a server backend the wait also
// serves the backend's interrupts (cancel, statement_timeout, shutdown): that
// waiter leaves by throwing the server's error, so a remote server that never
// answers cannot hold the backend.
class Waiter {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;
  enum class Result { Ready, TimedOut };

  virtual ~Waiter() = default;
  // Waits until the socket can be read (or written, when asked), or is in
  // error, or the deadline passes. libpq may still find nothing to do on a
  // ready socket; callers loop.
  virtual Result wait(int fd, bool readable, bool writable, Deadline deadline) = 0;

  // The waits on one socket, which may keep what they set up from one wait
  // to the next. Only for a socket that stays open as long as the watch.
  class SocketWatch {
   public:
    virtual ~SocketWatch() = default;
    virtual Result wait(bool readable, bool writable, Deadline deadline) = 0;
  };
  // By default each wait is a call of wait().
  virtual std::unique_ptr<SocketWatch> watch(int fd);

  // One step of a wait towards the deadline, in whole milliseconds rounded
  // up and at most a minute (a longer wait looks at the clock again); -1
  // without a deadline; 0 or less once it has passed.
  static long step_ms(Deadline deadline);
};

// A plain poll(2) waiter, for programs outside the server.
class PollWaiter final : public Waiter {
 public:
  Result wait(int fd, bool readable, bool writable, Deadline deadline) override;
};

}  // namespace vantar
