#pragma once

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

}  // namespace orvikx::bindings::socket_wait
