#include "tests/support/cluster.h"

#include <libpq-fe.h>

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
                             const std::map<std::string, std::optional<std::string>>& env)
    : install_dir_(install_dir), data_dir_(data_dir), log_file_(socket_dir_.path() / "server.log") {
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
                  "-c listen_addresses='' -c unix_socket_directories='" + socket_dir_.path().string() + "'"};
  options.env = env;
  options.timeout = std::chrono::seconds(90);
  RunResult r = run(options);
  // Even a start that reports failure may have left a server behind: stop() covers it.
  started_ = r.exit_code == 0;
  if (!started_) {
    std::string note = "orvik_ctl start: exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
    write_file(socket_dir_.path() / "ctl.out", note);
  }
}

RunningServer::~RunningServer() { stop(); }

void RunningServer::stop() {
  if (!fs::exists(data_dir_ / "postmaster.pid")) return;
  RunOptions options;
  options.argv = {(install_dir_ / "bin/orvik_ctl").string(), "stop", "-m", "immediate", "-w", "-t", "60", "-D",
                  data_dir_.string()};
  options.timeout = std::chrono::seconds(90);
  run(options);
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

QueryResult PgConn::query(const std::string& sql) {
  QueryResult result;
  if (!ok()) {
    result.error = error();
    return result;
  }
  PGresult* res = PQexec(conn_, sql.c_str());
  const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  // COPY is never used here: a result in a copy state would never end.
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
    result.ok = true;
    for (int r = 0; r < PQntuples(res); ++r) {
      Row row;
      for (int c = 0; c < PQnfields(res); ++c) {
        if (PQgetisnull(res, r, c)) row.emplace_back(std::nullopt);
        else row.emplace_back(std::string(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c))));
      }
      result.rows.push_back(std::move(row));
    }
  } else {
    result.error = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
  }
  if (res) PQclear(res);
  return result;
}

}  // namespace testsupport
