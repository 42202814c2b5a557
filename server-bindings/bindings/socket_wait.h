#pragma once

// The server's set of wait events; opaque here.
struct WaitEventSet;

// Waiting for a client socket the way the server's own remote connections
// do: on the socket together with the backend's latch, so that a cancel,
// statement_timeout or shutdown ends the wait promptly.
namespace orvikx::bindings::socket_wait {

enum class Outcome { Ready, Latch, TimedOut };

// Waits until the socket is readable (or writable, when asked), the latch is
// set, or `timeout_ms` passes (negative: no time limit). A pending interrupt
// is served on the way: it leaves as guard::ServerError. The backend exits
// when the postmaster dies.
Outcome wait_socket(int fd, bool readable, bool writable, long timeout_ms);

// The same wait on one socket, with the server's wait set made once and kept:
// wait_socket makes and frees one for every wait, which a stream of many
// small messages feels. Only for a socket that stays open as long as the
// set: the set would not see a new socket given the same number.
class SocketWaitSet {
 public:
  // Throws guard::ServerError when the server cannot make the set.
  explicit SocketWaitSet(int fd);
  ~SocketWaitSet();
  SocketWaitSet(const SocketWaitSet&) = delete;
  SocketWaitSet& operator=(const SocketWaitSet&) = delete;

  Outcome wait(bool readable, bool writable, long timeout_ms);

 private:
  ::WaitEventSet* set_ = nullptr;
  int socket_position_ = 0;
  unsigned events_ = 0;  // the socket events the set waits for now
};

}  // namespace orvikx::bindings::socket_wait
