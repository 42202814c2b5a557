#pragma once

// The steps every command takes through libpq: sending, waiting for results
// through the connection's waiter, and turning failures into the client's
// error. Internal to the client.

#include <libpq-fe.h>

#include <expected>
#include <memory>

#include "pg-client-additions/vantar/connection.h"
#include "pg-client-additions/vantar/error.h"

namespace vantar::pq {

struct ResultDeleter {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The libpq handle of an open connection; kind Closed once it is closed.
std::expected<PGconn*, Error> handle(connection::Connection& conn);
// Hands everything libpq has buffered to the socket.
std::expected<void, Error> flush(connection::Connection& conn);
// The next result of the running command; null once the command is done.
std::expected<Result, Error> next_result(connection::Connection& conn);
// Reads the command's results until it is done. A copy result (libpq would
// hand it out for ever) or any status the command cannot have closes the
// connection.
std::expected<Result, Error> finish_command(connection::Connection& conn);

// A failure to talk to the server, with libpq's text.
Error transport_error(PGconn* conn);
// The connection broke while a command ran: the server's last report when
// it sent one, else libpq's text.
Error lost_connection(PGconn* conn);
// An error result: kind Db when the server sent it, otherwise libpq's own
// text under UnexpectedMessage (Io once the connection is gone).
Error result_error(PGconn* conn, const PGresult* result);
// A server report after which the server closes the session (FATAL, PANIC).
bool ends_session(const PGresult* result);
// Closes the connection: the command got a result it cannot have.
Error unexpected_result(connection::Connection& conn, const PGresult* result);

}  // namespace vantar::pq
