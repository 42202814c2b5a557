#include "pg-client-additions/vantar/config.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "pg-client-additions/vantar/trim.h"
#include "server-bindings/pure/parse_int.h"

namespace vantar::config {

using error::Kind;

namespace {

// The keys a connection to a remote server needs. Everything else libpq
// knows (password and service files, TLS and GSS files and libraries, ...)
// would let the string reach files of the server's account. `replication` is
// the program's to set (Config::replication): a string that asked for it
// would turn an ordinary connection into a replication one.
constexpr std::array<std::string_view, 15> kAcceptedKeys = {
    "host",          "hostaddr",           "port",          "dbname",
    "user",          "password",           "connect_timeout", "application_name",
    "options",       "keepalives",         "keepalives_idle", "keepalives_interval",
    "keepalives_count", "target_session_attrs", "sslmode"};

bool accepted(std::string_view key) {
  return std::find(kAcceptedKeys.begin(), kAcceptedKeys.end(), key) != kAcceptedKeys.end();
}

Error invalid_value(std::string_view key) {
  return Error(Kind::ConfigParse, "invalid value for option `" + std::string(key) + "`");
}

// These connections never use TLS: a string that demands it is refused
// rather than connected without it.
std::expected<void, Error> check_sslmode(std::string_view value) {
  if (value.empty() || value == "disable" || value == "allow" || value == "prefer") return {};
  if (value == "require" || value == "verify-ca" || value == "verify-full")
    return std::unexpected(Error(Kind::ConfigParse, "sslmode `" + std::string(value) +
                                                        "` asks for TLS, which these connections do not use"));
  return std::unexpected(invalid_value("sslmode"));
}

// libpq's reading of connect_timeout: 0 or less waits for ever, 1 means 2.
std::expected<int, Error> parse_connect_timeout(std::string_view value) {
  if (value.empty()) return 0;  // libpq takes an empty value as none
  auto seconds = orvikx::pure::parse_int::from_str_radix<int>(value, 10);
  if (!seconds) return std::unexpected(invalid_value("connect_timeout"));
  if (*seconds <= 0) return 0;
  return std::max(*seconds, 2);
}

}  // namespace

std::expected<ReplicationParameter, Error> ReplicationParameter::from_str(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "1" || lower == "on" || lower == "yes" || lower == "true") return ReplicationParameter(True);
  if (lower == "0" || lower == "off" || lower == "no" || lower == "false") return ReplicationParameter(False);
  if (lower == "database") return ReplicationParameter(Database);
  return std::unexpected(invalid_value("replication"));
}

const char* ReplicationParameter::as_str() const {
  switch (v_) {
    case True: return "true";
    case Database: return "database";
    case False: break;
  }
  return "false";
}

std::expected<Config, Error> Config::parse(std::string_view conninfo) {
  char* message = nullptr;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
      PQconninfoParse(std::string(conninfo).c_str(), &message), &PQconninfoFree);
  if (!options) {
    std::string cause = message ? trim(message) : std::string("out of memory");
    if (message) PQfreemem(message);
    return std::unexpected(Error(Kind::ConfigParse, std::move(cause)));
  }
  Config config;
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (!option->val) continue;
    auto set = config.param(option->keyword, option->val);
    if (!set) return std::unexpected(std::move(set.error()));
  }
  return config;
}

std::expected<void, Error> Config::param(std::string_view key, std::string_view value) {
  if (!accepted(key))
    return std::unexpected(Error(Kind::ConfigParse, "option `" + std::string(key) + "` is not allowed"));
  if (key == "sslmode") {
    auto checked = check_sslmode(value);
    if (!checked) return checked;
  }
  if (key == "connect_timeout") {
    auto seconds = parse_connect_timeout(value);
    if (!seconds) return std::unexpected(std::move(seconds.error()));
    connect_timeout_ = *seconds;
  }
  auto same = std::find_if(params_.begin(), params_.end(), [&](const auto& p) { return p.first == key; });
  if (same != params_.end()) same->second = std::string(value);
  else params_.emplace_back(std::string(key), std::string(value));
  return {};
}

bool Config::has_password() const {
  return std::any_of(params_.begin(), params_.end(),
                     [](const auto& p) { return p.first == "password" && !p.second.empty(); });
}

}  // namespace vantar::config
