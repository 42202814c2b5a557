#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

typedef struct pg_conn PGconn;

namespace testsupport {

// Runs orvik_bootstrap of an installation with the given arguments.
RunResult run_bootstrap(const std::filesystem::path& install_dir, const std::vector<std::string>& args,
                        const std::map<std::string, std::optional<std::string>>& env = {},
                        std::chrono::seconds timeout = std::chrono::seconds(300));

// A server started with the installation's orvik_ctl on a private Unix socket
// directory, with TCP switched off. The destructor always stops it.
class RunningServer {
 public:
  // `server_options` go on the server's command line after the socket settings.
  RunningServer(const std::filesystem::path& install_dir, const std::filesystem::path& data_dir,
                const std::map<std::string, std::optional<std::string>>& env = {},
                const std::string& server_options = "");
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  bool started() const { return started_; }
  // Starts the stopped server again, on the same socket directory; whether it started.
  bool start();
  // What orvik_ctl and the server wrote, for failure messages.
  std::string log() const;
  const std::filesystem::path& socket_dir() const { return socket_dir_.path(); }
  // A libpq connection string for this server.
  std::string conninfo(const std::string& user, const std::string& dbname,
                       const std::optional<std::string>& password = std::nullopt) const;
  // Stops the server now (immediate mode); later calls do nothing.
  void stop();
  // Stops it in a mode of orvik_ctl ("fast", "smart", "immediate") and waits
  // until it is down; whether it stopped.
  bool stop(const std::string& mode);

 private:
  std::filesystem::path install_dir_;
  std::filesystem::path data_dir_;
  std::map<std::string, std::optional<std::string>> env_;
  std::string server_options_;
  TempDir socket_dir_{"orvik-sock"};
  std::filesystem::path log_file_;
  bool started_ = false;
};

// The fields of an error or notice as the server sent them.
struct ServerMessage {
  std::string severity;  // not localized: ERROR, WARNING, LOG, ...
  std::string sqlstate;
  std::string primary;
  std::string detail;
  std::string hint;
  std::string context;
  std::string source_file;
  std::string source_line;
};

// The rows of a query as texts; an SQL NULL is nullopt.
using Row = std::vector<std::optional<std::string>>;
struct QueryResult {
  bool ok = false;
  std::string error;
  // The server's error, field by field, when it sent one.
  std::optional<ServerMessage> server_error;
  // The query was cancelled because it outlived its timeout.
  bool timed_out = false;
  std::vector<Row> rows;
  // The first column of the first row, or "" when there is none.
  std::string scalar() const;
};

// A libpq connection that closes itself.
class PgConn {
 public:
  explicit PgConn(const std::string& conninfo);
  ~PgConn();
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;

  bool ok() const;
  std::string error() const;
  QueryResult query(const std::string& sql);
  // The same, cancelled when it takes longer than `timeout`.
  QueryResult query(const std::string& sql, std::chrono::milliseconds timeout);

  // From now on keeps the notices (warnings, logs sent to the client) instead
  // of printing them; take_notices hands them over in arrival order.
  void collect_notices();
  std::vector<ServerMessage> take_notices();

 private:
  PGconn* conn_ = nullptr;
  std::vector<ServerMessage> notices_;
};

// Quotes a value for a libpq connection string.
std::string conninfo_value(const std::string& value);

}  // namespace testsupport
