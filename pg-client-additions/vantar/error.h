#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "server-bindings/pure/parse_int.h"

namespace vantar::error {

// The kinds of the client's error, in declaration order.
enum class Kind {
  Io,
  UnexpectedMessage,
  Tls,
  ToSql,       // carries the parameter position
  FromSql,     // carries the column position
  Column,      // carries the column name
  Closed,
  Db,
  Parse,
  Encode,
  Authentication,
  ConfigParse,
  Config,
  RowCount,
  Connect,
  ReplicaParameterOff,
  UnexpectedServerResponse,
  ReadyForQueryError,
  Timeout,
};

// A report the server sent (ErrorResponse).
struct DbError {
  std::string severity;  // as sent, possibly localized
  std::string code;      // SQLSTATE
  std::string message;
  std::optional<std::string> detail;
  std::optional<std::string> hint;

  // severity ": " message ["\nDETAIL: " detail] ["\nHINT: " hint]
  std::string to_string() const;
};

// The client's error: a kind and an optional cause, shown as the kind's text,
// then ": " and the cause's text when there is one.
class Error {
 public:
  explicit Error(Kind kind) : kind_(kind) {}
  // A cause that has only a text (libpq's messages, number-parse failures).
  Error(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}

  static Error to_sql(std::size_t position);
  static Error from_sql(std::size_t position, std::string cause);
  static Error column(std::string name);
  static Error db(DbError report);
  static Error parse_int(const orvikx::pure::parse_int::ParseIntError& cause);
  static Error replica_parameter_off() { return Error(Kind::ReplicaParameterOff); }
  static Error unexpected_server_response() { return Error(Kind::UnexpectedServerResponse); }
  static Error ready_for_query_error() { return Error(Kind::ReadyForQueryError); }

  Kind kind() const { return kind_; }
  // The server's report when the kind is Db.
  const DbError* as_db_error() const { return db_.get(); }
  // The kind's text alone ("db error", "invalid column `x`", ...).
  std::string kind_text() const;
  std::string to_string() const;

 private:
  Kind kind_;
  std::size_t position_ = 0;
  std::string column_;
  std::optional<std::string> cause_;
  std::shared_ptr<const DbError> db_;
};

}  // namespace vantar::error

namespace vantar {
using error::Error;
}
