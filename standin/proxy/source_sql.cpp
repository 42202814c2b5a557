/*
 * Runs one SQL statement on a libpq connection opened for this call alone, without blocking: the
 * statement is sent, the socket is polled until the reply is in, a cancel is requested once the
 * timeout passes, and the results are then drained. The unique_ptr deleters free the connection
 * and each result on every return. The first result that is neither COMMAND_OK nor TUPLES_OK
 * supplies the error text, and a COPY result ends the call at once.
 */
#include "standin/proxy/source_sql.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <memory>

namespace standin_proxy {

namespace {

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};

// The text PQcancel writes into buf on failure is not read; a cancel that never lands is caught by
// the wait loop's second deadline.
void cancel(PGconn* conn) {
  if (PGcancel* c = PQgetCancel(conn)) {
    char buf[256];
    PQcancel(c, buf, sizeof buf);
    PQfreeCancel(c);
  }
}

}  // namespace

std::expected<void, std::string> run_on_source(const std::string& conninfo, const std::string& sql,
                                               std::chrono::seconds timeout) {
  if (conninfo.empty()) return std::unexpected("no source connection string given");
  std::unique_ptr<PGconn, ConnCloser> conn(PQconnectdb(conninfo.c_str()));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
    return std::unexpected(conn ? PQerrorMessage(conn.get()) : "out of memory");
  if (!PQsendQuery(conn.get(), sql.c_str())) return std::unexpected(PQerrorMessage(conn.get()));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool cancelled = false;
  // Each pass waits at most one second in poll, so both deadlines are checked about once a second;
  // with a 30 s timeout the cancel goes out just after 30 s and the call gives up after about 40
  // s.
  while (PQisBusy(conn.get())) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline + std::chrono::seconds(10)) return std::unexpected("the statement did not answer its cancel");
    if (!cancelled && now > deadline) {
      cancel(conn.get());
      cancelled = true;
    }
    pollfd pfd{PQsocket(conn.get()), POLLIN, 0};
    if (poll(&pfd, 1, 1000) < 0 && errno != EINTR) return std::unexpected("poll failed");
    if (!PQconsumeInput(conn.get())) return std::unexpected(PQerrorMessage(conn.get()));
  }
  std::string error;
  // A statement gives a handful of results; COPY is not for this path.
  for (int guard = 0; guard < 1000; ++guard) {
    std::unique_ptr<PGresult, ResultCloser> res(PQgetResult(conn.get()));
    if (!res) break;
    const ExecStatusType status = PQresultStatus(res.get());
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
      return std::unexpected("COPY is not run on the source");
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty())
      error = PQresultErrorMessage(res.get());
  }
  if (!error.empty()) return std::unexpected(error);
  return {};
}

}  // namespace standin_proxy
