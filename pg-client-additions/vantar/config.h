#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pg-client-additions/vantar/error.h"

namespace vantar {
class Client;
class Waiter;
}  // namespace vantar

namespace vantar::config {

// The replication setting of a configuration.
class ReplicationParameter {
 public:
  enum Value { True, False, Database };

  constexpr ReplicationParameter(Value v = False) : v_(v) {}
  // Lower-cased, then exactly one of 1/on/yes/true, 0/off/no/false, database.
  static std::expected<ReplicationParameter, Error> from_str(std::string_view text);
  const char* as_str() const;
  bool is_enabled() const { return v_ != False; }
  Value value() const { return v_; }
  bool operator==(const ReplicationParameter&) const = default;

 private:
  Value v_;
};

// How far a connection string is trusted. Inside a server process the string
// comes from an SQL caller, so only the keys of a remote connection are
// accepted, libpq's password file is never read, TLS must not be asked for,
// and a caller who is not a superuser must connect with the password given in
// the string itself.
struct Policy {
  bool require_password = false;
};

// A connection string parsed into its settings (key=value or URL form).
class Config {
 public:
  // Refuses keys outside the accepted set (`replication` among them) and
  // sslmode values that demand TLS.
  static std::expected<Config, Error> parse(std::string_view conninfo);

  // Sets one key of the accepted set.
  std::expected<void, Error> param(std::string_view key, std::string_view value);
  Config& replication(ReplicationParameter value) {
    replication_ = value;
    return *this;
  }
  bool is_replication() const { return replication_.is_enabled(); }
  ReplicationParameter get_replication() const { return replication_; }
  // The connect timeout of the string, in seconds; 0 when none.
  int connect_timeout() const { return connect_timeout_; }
  bool has_password() const;

  // Connects without TLS. The waiter must outlive the client.
  std::expected<Client, Error> connect(Waiter& waiter, const Policy& policy) const;
  // The same, refused at once (nothing sent) unless the replication setting is on.
  std::expected<Client, Error> connect_replication(Waiter& waiter, const Policy& policy) const;

 private:
  std::vector<std::pair<std::string, std::string>> params_;  // every key but replication
  ReplicationParameter replication_;
  int connect_timeout_ = 0;
};

}  // namespace vantar::config
