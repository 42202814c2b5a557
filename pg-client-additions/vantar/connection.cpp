#include "pg-client-additions/vantar/connection.h"

#include <libpq-fe.h>

#include "pg-client-additions/vantar/cancel.h"
#include "server-bindings/pure/parse_int.h"

namespace vantar::connection {

namespace {

// Remote notices have nowhere to go inside a server process; libpq's default
// would print them on the server's standard error.
void drop_notice(void*, const PGresult*) {}

}  // namespace

std::expected<std::uint32_t, Error> parse_server_version(std::string_view text) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t count = 0;
  std::string_view rest = text;
  for (;;) {
    const std::size_t dot = rest.find('.');
    auto number = orvikx::pure::parse_int::from_str_radix<std::uint32_t>(rest.substr(0, dot), 10);
    if (!number) return std::unexpected(Error::parse_int(number.error()));
    parts[count++] = *number;
    if (dot == std::string_view::npos || count == 3) break;
    rest.remove_prefix(dot + 1);
  }
  if (count == 3) return parts[0] * 10000u + parts[1] * 100u + parts[2];
  return parts[0] * 10000u + parts[1];
}

Connection::Connection(PGconn* conn, Waiter& waiter) : conn_(conn), waiter_(waiter) {
  if (conn_) PQsetNoticeReceiver(conn_, drop_notice, nullptr);
}

Connection::~Connection() { close(); }

std::optional<std::string> Connection::parameter_status(std::string_view name) const {
  if (!conn_) return std::nullopt;
  const char* value = PQparameterStatus(conn_, std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::expected<std::uint32_t, Error> Connection::server_version() const {
  std::optional<std::string> version = parameter_status("server_version");
  if (!version) return 0u;
  return parse_server_version(*version);
}

Waiter::Result Connection::wait(int socket, bool readable, bool writable, Waiter::Deadline deadline) {
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return waiter_.wait(socket, readable, writable, deadline);
  if (!watch_ || watched_ != socket) {
    watch_.reset();
    watch_ = waiter_.watch(socket);
    watched_ = socket;
  }
  return watch_->wait(readable, writable, deadline);
}

bool Connection::is_closed() const { return conn_ == nullptr; }

bool Connection::in_transaction() const {
  if (!conn_) return false;
  const PGTransactionStatusType status = PQtransactionStatus(conn_);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void Connection::cancel_running() noexcept {
  // A server notices that its client went only when it next reads or writes:
  // a statement waiting there for a lock would wait on, and hold what it
  // holds, until the lock is granted.
  if (conn_ && PQtransactionStatus(conn_) == PQTRANS_ACTIVE) cancel::cancel_running_command(conn_, cancel::kBound);
}

void Connection::close() noexcept {
  // The watch goes before its socket does.
  watch_.reset();
  if (!conn_) return;
  cancel_running();
  PQfinish(conn_);
  conn_ = nullptr;
}

}  // namespace vantar::connection
