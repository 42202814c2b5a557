#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/config.h"
#include "pg-client-additions/vantar/connection.h"
#include "pg-client-additions/vantar/libpq_environment.h"
#include "pg-client-additions/vantar/trim.h"
#include "pg-client-additions/vantar/wait.h"

namespace vantar::config {

using error::Kind;

namespace {

// A file that cannot exist: libpq then reads no password file, and says nothing.
constexpr const char* kNoPasswordFile = "/dev/null/no-password-file";

// The settings handed to libpq: the string's own, then ours.
struct Settings {
  std::vector<std::string> keys;
  std::vector<std::string> values;

  void add(std::string key, std::string value) {
    keys.push_back(std::move(key));
    values.push_back(std::move(value));
  }
};

// libpq's form of a list of texts: the pointers, then a null one.
std::vector<const char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<const char*> out;
  for (const std::string& s : texts) out.push_back(s.c_str());
  out.push_back(nullptr);
  return out;
}

Error connect_error(PGconn* conn) {
  std::string cause = trim(conn ? PQerrorMessage(conn) : "out of memory");
  if (cause.empty()) return Error(Kind::Connect);
  return Error(Kind::Connect, std::move(cause));
}

// Drives libpq's connection steps, each socket wait through the waiter.
std::expected<void, Error> complete(connection::Connection& conn, Waiter::Deadline deadline) {
  PGconn* pg = conn.raw();
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  for (;;) {
    if (status == PGRES_POLLING_OK) return {};
    if (status == PGRES_POLLING_FAILED) return std::unexpected(connect_error(pg));
    const int socket = PQsocket(pg);
    if (socket < 0) return std::unexpected(connect_error(pg));
    const bool readable = status == PGRES_POLLING_READING;
    if (conn.waiter().wait(socket, readable, !readable, deadline) == Waiter::Result::TimedOut)
      return std::unexpected(Error(Kind::Timeout));
    // The start-up packet is built here, with settings from the environment.
    const libpq_environment::Hidden hidden;
    status = PQconnectPoll(pg);
  }
}

}  // namespace

std::expected<Client, Error> Config::connect(Waiter& waiter, const Policy& policy) const {
  if (policy.require_password && !has_password())
    return std::unexpected(
        Error(Kind::Config, "a caller who is not a superuser must give the password in the connection string"));

  Settings settings;
  for (const auto& [key, value] : params_)
    if (key != "sslmode") settings.add(key, value);
  settings.add("passfile", kNoPasswordFile);
  settings.add("sslmode", "disable");
  settings.add("gssencmode", "disable");
  settings.add("client_encoding", "UTF8");
  if (replication_.is_enabled()) settings.add("replication", replication_.as_str());

  Waiter::Deadline deadline;
  if (connect_timeout_ > 0) deadline = std::chrono::steady_clock::now() + std::chrono::seconds(connect_timeout_);

  const std::vector<const char*> keys = c_strings(settings.keys);
  const std::vector<const char*> values = c_strings(settings.values);
  // dbname is taken as a name, never as a further connection string; what
  // the string leaves out is libpq's compiled-in default, never the server's
  // environment or a service file.
  PGconn* started = nullptr;
  {
    const libpq_environment::Hidden hidden;
    started = PQconnectStartParams(keys.data(), values.data(), 0);
  }
  auto conn = std::make_shared<connection::Connection>(started, waiter);
  if (!conn->raw() || PQstatus(conn->raw()) == CONNECTION_BAD) return std::unexpected(connect_error(conn->raw()));
  auto done = complete(*conn, deadline);
  if (!done) return std::unexpected(std::move(done.error()));

  if (policy.require_password && !PQconnectionUsedPassword(conn->raw())) {
    conn->close();
    return std::unexpected(Error(Kind::Authentication,
                                 "the server did not ask for the password, and a caller who is not a superuser "
                                 "may connect only with a password"));
  }
  if (PQsetnonblocking(conn->raw(), 1) != 0) return std::unexpected(connect_error(conn->raw()));
  return Client(std::move(conn));
}

std::expected<Client, Error> Config::connect_replication(Waiter& waiter, const Policy& policy) const {
  if (!is_replication()) return std::unexpected(Error::replica_parameter_off());
  return connect(waiter, policy);
}

}  // namespace vantar::config
