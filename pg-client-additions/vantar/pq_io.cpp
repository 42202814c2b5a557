/*
 * Takes one command through libpq's non-blocking calls and turns failures into the client's Error.
 * handle refuses a closed connection. flush and next_result loop over libpq, waiting on the socket
 * through the connection between attempts. finish_command drains a command's results through
 * next_result, up to a fixed cap. The error helpers choose between the server's report (kind Db)
 * and libpq's own text. unexpected_result and the cap close the connection, because results are
 * left unread.
 */
#include "pg-client-additions/vantar/pq_io.h"

#include <optional>
#include <string>

#include "pg-client-additions/vantar/trim.h"

namespace vantar::pq {

using error::Kind;

namespace {

// One extended-protocol command gives one result; more means the command is
// not what it seemed.
constexpr int kMaxResults = 64;

// libpq returns null for a field the result lacks; nullopt keeps that apart from an empty field.
std::optional<std::string> field(const PGresult* result, int code) {
  const char* value = PQresultErrorField(result, code);
  if (!value) return std::nullopt;
  return std::string(value);
}

// A null text counts as empty. When nothing is left after trimming, the error has no cause and
// shows only its kind's text.
Error with_libpq_text(Kind kind, const char* text) {
  std::string cause = trim(text ? text : "");
  if (cause.empty()) return Error(kind);
  return Error(kind, std::move(cause));
}

}  // namespace

Error lost_connection(PGconn* conn) {
  // Only without a socket does libpq hand out what it has without waiting.
  if (PQsocket(conn) >= 0) return transport_error(conn);
  // A server that ends the session says why before it closes: prefer its
  // report to libpq's note of the lost connection.
  Result last(PQgetResult(conn));
  // The code takes a severity field as the mark of a report the server sent.
  if (last && PQresultErrorField(last.get(), PG_DIAG_SEVERITY)) return result_error(conn, last.get());
  return transport_error(conn);
}

std::expected<PGconn*, Error> handle(connection::Connection& conn) {
  if (conn.is_closed()) return std::unexpected(Error(Kind::Closed));
  return conn.raw();
}

Error transport_error(PGconn* conn) { return with_libpq_text(Kind::Io, PQerrorMessage(conn)); }

Error result_error(PGconn* conn, const PGresult* result) {
  std::optional<std::string> severity = field(result, PG_DIAG_SEVERITY);
  if (!severity) {
    // With no severity the result came from libpq itself; a CONNECTION_BAD status makes it an Io
    // failure.
    const Kind kind = PQstatus(conn) == CONNECTION_BAD ? Kind::Io : Kind::UnexpectedMessage;
    const char* text = PQresultErrorMessage(result);
    // Uses the result's own message, and the connection's when the result's message is null or
    // empty.
    return with_libpq_text(kind, text && *text ? text : PQerrorMessage(conn));
  }
  error::DbError report;
  report.severity = std::move(*severity);
  // Missing code and message become empty strings; detail and hint stay optional.
  report.code = field(result, PG_DIAG_SQLSTATE).value_or("");
  report.message = field(result, PG_DIAG_MESSAGE_PRIMARY).value_or("");
  report.detail = field(result, PG_DIAG_MESSAGE_DETAIL);
  report.hint = field(result, PG_DIAG_MESSAGE_HINT);
  return Error::db(std::move(report));
}

bool ends_session(const PGresult* result) {
  // The non-localized severity still matches on servers that translate their messages. A missing
  // field is nullopt, which equals neither word, so the answer is false.
  const std::optional<std::string> severity = field(result, PG_DIAG_SEVERITY_NONLOCALIZED);
  return severity == "FATAL" || severity == "PANIC";
}

Error unexpected_result(connection::Connection& conn, const PGresult* result) {
  // The status name is taken before the connection closes, e.g. "unexpected result status
  // PGRES_COPY_OUT".
  std::string cause = std::string("unexpected result status ") + PQresStatus(PQresultStatus(result));
  conn.close();
  return Error(Kind::UnexpectedMessage, std::move(cause));
}

std::expected<void, Error> flush(connection::Connection& conn) {
  auto pg = handle(conn);
  if (!pg) return std::unexpected(std::move(pg.error()));
  for (;;) {
    // PQflush gives 0 when everything is sent, -1 on failure, and 1 while data is still buffered.
    const int pending = PQflush(*pg);
    if (pending == 0) return {};
    if (pending < 0) return std::unexpected(transport_error(*pg));
    // The server may be sending while it reads: take that in so it can go on.
    const int socket = PQsocket(*pg);
    if (socket < 0) return std::unexpected(transport_error(*pg));
    conn.wait(socket, true, true, std::nullopt);
    if (!PQconsumeInput(*pg)) return std::unexpected(transport_error(*pg));
  }
}

std::expected<Result, Error> next_result(connection::Connection& conn) {
  auto pg = handle(conn);
  if (!pg) return std::unexpected(std::move(pg.error()));
  // While PQisBusy is true, PQgetResult would block; so wait for the socket and consume input
  // until a whole result is buffered. Both failures go through lost_connection, so a final report
  // from the server wins.
  while (PQisBusy(*pg)) {
    const int socket = PQsocket(*pg);
    if (socket < 0) return std::unexpected(lost_connection(*pg));
    conn.wait(socket, true, false, std::nullopt);
    if (!PQconsumeInput(*pg)) return std::unexpected(lost_connection(*pg));
  }
  // A null result means the command is done.
  return Result(PQgetResult(*pg));
}

std::expected<Result, Error> finish_command(connection::Connection& conn) {
  Result kept;
  std::optional<Error> failure;
  for (int i = 0; i < kMaxResults; ++i) {
    auto next = next_result(conn);
    // After the server's own report, the rest is libpq's note of the end.
    if (!next) return std::unexpected(failure ? std::move(*failure) : std::move(next.error()));
    if (!*next) {
      if (failure) return std::unexpected(std::move(*failure));
      return kept;
    }
    switch (PQresultStatus(next->get())) {
      case PGRES_COMMAND_OK:
      case PGRES_TUPLES_OK:
      case PGRES_EMPTY_QUERY:
        // Only the first success is kept, and only if no error came before it. Later results are
        // freed when next goes out of scope.
        if (!kept && !failure) kept = std::move(*next);
        break;
      case PGRES_FATAL_ERROR:
        // The first error wins, but the loop goes on draining so the connection is ready for the
        // next command.
        if (!failure) failure = result_error(conn.raw(), next->get());
        break;
      default:
        return std::unexpected(unexpected_result(conn, next->get()));
    }
  }
  // Reached after 64 results with no end. The rest is unread, so the connection cannot be reused.
  conn.close();
  return std::unexpected(Error(Kind::UnexpectedMessage, "too many results for one command"));
}

}  // namespace vantar::pq
