#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pg-client-additions/vantar/error.h"
#include "pg-client-additions/vantar/wait.h"

typedef struct pg_conn PGconn;

namespace vantar::connection {

// "15" -> 150000, "15.10" -> 150010, "9.6.24" -> 90624; every part is a strict
// unsigned decimal number (an optional leading '+'); parts after the third
// are not read; the arithmetic wraps.
std::expected<std::uint32_t, Error> parse_server_version(std::string_view text);

// One libpq connection and what drives it: its socket waits go through the
// waiter, its notices are dropped. Closed when the last holder goes.
class Connection {
 public:
  Connection(PGconn* conn, Waiter& waiter);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  PGconn* raw() const { return conn_; }
  // For the waits of connecting, when libpq may change sockets.
  Waiter& waiter() const { return waiter_; }
  // Waits on `socket`, the connection's own once it is made: one watch of
  // the waiter serves all its waits until the connection closes.
  Waiter::Result wait(int socket, bool readable, bool writable, Waiter::Deadline deadline);
  // A run-time parameter the server reported (ParameterStatus).
  std::optional<std::string> parameter_status(std::string_view name) const;
  // parse_server_version of "server_version"; 0 when the server sent none.
  std::expected<std::uint32_t, Error> server_version() const;
  bool is_closed() const;
  // Inside a transaction block that the session has begun, also a failed one.
  bool in_transaction() const;
  // Asks the server to cancel the command still running there, if any, and
  // waits at most cancel::kBound for it. Makes no call into a server process
  // it runs in, so it is safe while a server error unwinds or the process exits.
  void cancel_running() noexcept;
  // Ends the connection now, cancel_running first; later operations fail
  // with kind Closed.
  void close() noexcept;

 private:
  PGconn* conn_;
  Waiter& waiter_;
  std::unique_ptr<Waiter::SocketWatch> watch_;
  int watched_ = -1;
};

}  // namespace vantar::connection
