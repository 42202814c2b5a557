#include "tests/support/cluster.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace fs = std::filesystem;

namespace testsupport {

RunResult run_bootstrap(const fs::path& install_dir, const std::vector<std::string>& args,
                        const std::map<std::string, std::optional<std::string>>& env,
                        std::chrono::seconds timeout) {
  RunOptions options;
  options.argv.push_back((install_dir / "bin/orvik_bootstrap").string());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = env;
  options.timeout = timeout;
  return run(options);
}

RunningServer::RunningServer(const fs::path& install_dir, const fs::path& data_dir,
                             const std::map<std::string, std::optional<std::string>>& env,
                             const std::string& server_options)
    : install_dir_(install_dir),
      data_dir_(data_dir),
      env_(env),
      server_options_(server_options),
      log_file_(socket_dir_.path() / "server.log") {
  start();
}

bool RunningServer::start() {
  RunOptions options;
  options.argv = {(install_dir_ / "bin/orvik_ctl").string(),
                  "start",
                  "-w",
                  "-t",
                  "60",
                  "-D",
                  data_dir_.string(),
                  "-l",
                  log_file_.string(),
                  "-o",
                  "-c listen_addresses='' -c unix_socket_directories='" + socket_dir_.path().string() + "' " +
                      server_options_};
  options.env = env_;
  options.timeout = std::chrono::seconds(90);
  RunResult r = run(options);
  // Even a start that reports failure may have left a server behind: stop() covers it.
  started_ = r.exit_code == 0;
  if (!started_) {
    std::string note = "orvik_ctl start: exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
    write_file(socket_dir_.path() / "ctl.out", note);
  }
  return started_;
}

RunningServer::~RunningServer() { stop(); }

void RunningServer::stop() { stop("immediate"); }

bool RunningServer::stop(const std::string& mode) {
  if (!fs::exists(data_dir_ / "postmaster.pid")) return true;
  RunOptions options;
  options.argv = {(install_dir_ / "bin/orvik_ctl").string(), "stop", "-m", mode, "-w", "-t", "60", "-D",
                  data_dir_.string()};
  options.timeout = std::chrono::seconds(90);
  return run(options).exit_code == 0;
}

std::string RunningServer::log() const {
  return read_file(socket_dir_.path() / "ctl.out") + read_file(log_file_);
}

std::string RunningServer::conninfo(const std::string& user, const std::string& dbname,
                                    const std::optional<std::string>& password) const {
  std::string info = "host=" + conninfo_value(socket_dir_.path().string()) + " user=" + conninfo_value(user) +
                     " dbname=" + conninfo_value(dbname) + " connect_timeout=30";
  if (password) info += " password=" + conninfo_value(*password);
  return info;
}

std::string conninfo_value(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string QueryResult::scalar() const {
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return "";
  return *rows[0][0];
}

PgConn::PgConn(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {}

PgConn::~PgConn() {
  if (conn_) PQfinish(conn_);
}

bool PgConn::ok() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

std::string PgConn::error() const { return conn_ ? PQerrorMessage(conn_) : "out of memory"; }

namespace {

std::string result_field(const PGresult* res, int code) {
  const char* v = PQresultErrorField(res, code);
  return v ? v : "";
}

ServerMessage server_message(const PGresult* res) {
  ServerMessage m;
  m.severity = result_field(res, PG_DIAG_SEVERITY_NONLOCALIZED);
  m.sqlstate = result_field(res, PG_DIAG_SQLSTATE);
  m.primary = result_field(res, PG_DIAG_MESSAGE_PRIMARY);
  m.detail = result_field(res, PG_DIAG_MESSAGE_DETAIL);
  m.hint = result_field(res, PG_DIAG_MESSAGE_HINT);
  m.context = result_field(res, PG_DIAG_CONTEXT);
  m.source_file = result_field(res, PG_DIAG_SOURCE_FILE);
  m.source_line = result_field(res, PG_DIAG_SOURCE_LINE);
  return m;
}

void keep_notice(void* arg, const PGresult* res) {
  static_cast<std::vector<ServerMessage>*>(arg)->push_back(server_message(res));
}

// Fills `result` from one result of a query: its rows, or its error.
void take_result(const PGresult* res, QueryResult& result) {
  const ExecStatusType status = PQresultStatus(res);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    result.error = PQresultErrorMessage(res);
    result.server_error = server_message(res);
    return;
  }
  result.ok = true;
  for (int r = 0; r < PQntuples(res); ++r) {
    Row row;
    for (int c = 0; c < PQnfields(res); ++c) {
      if (PQgetisnull(res, r, c)) row.emplace_back(std::nullopt);
      else row.emplace_back(std::string(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c))));
    }
    result.rows.push_back(std::move(row));
  }
}

}  // namespace

void PgConn::collect_notices() {
  if (conn_) PQsetNoticeReceiver(conn_, keep_notice, &notices_);
}

std::vector<ServerMessage> PgConn::take_notices() { return std::exchange(notices_, {}); }

QueryResult PgConn::query(const std::string& sql, std::chrono::milliseconds timeout) {
  QueryResult result;
  if (!ok()) {
    result.error = error();
    return result;
  }
  if (!PQsendQuery(conn_, sql.c_str())) {
    result.error = error();
    return result;
  }
  // Reads until the whole answer is there or the deadline passes; false on a
  // broken connection.
  auto wait_until = [&](std::chrono::steady_clock::time_point deadline) {
    while (PQisBusy(conn_)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      pollfd pfd{PQsocket(conn_), POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR)
        return false;
      if (!PQconsumeInput(conn_)) return false;
    }
    return true;
  };
  wait_until(std::chrono::steady_clock::now() + timeout);
  if (PQisBusy(conn_)) {
    result.timed_out = true;
    if (PGcancel* cancel = PQgetCancel(conn_)) {
      char buf[256];
      PQcancel(cancel, buf, sizeof buf);
      PQfreeCancel(cancel);
    }
    wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (PQisBusy(conn_)) {
      // A backend that ignores the cancel: give the connection up rather
      // than wait for ever; stopping the server ends the backend.
      result.error = "query timed out and did not answer the cancel";
      PQfinish(conn_);
      conn_ = nullptr;
      return result;
    }
  }
  // Collect every result of the query. COPY is never used here: a result in
  // a copy state would never end, so it stops the loop. The count bounds it too.
  bool have_first = false;
  for (int guard = 0; guard < 1000; ++guard) {
    PGresult* res = PQgetResult(conn_);
    if (!res) break;
    const ExecStatusType status = PQresultStatus(res);
    if (!have_first) {
      have_first = true;
      take_result(res, result);
    }
    PQclear(res);
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) break;
  }
  if (!have_first) result.error = error();
  return result;
}

QueryResult PgConn::query(const std::string& sql) {
  QueryResult result;
  if (!ok()) {
    result.error = error();
    return result;
  }
  PGresult* res = PQexec(conn_, sql.c_str());
  if (!res) {
    result.error = PQerrorMessage(conn_);
    return result;
  }
  // COPY is never used here: a result in a copy state would never end.
  take_result(res, result);
  PQclear(res);
  return result;
}

}  // namespace testsupport
