#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pg-client-additions/vantar/connection.h"
#include "pg-client-additions/vantar/error.h"
#include "pg-client-additions/vantar/row.h"
#include "pg-client-additions/vantar/simple_query.h"

namespace vantar {

namespace config {
class Config;
}

// A prepared statement of one connection; a named one lives until the
// connection closes, the unnamed one ("") until the next unnamed prepare.
struct Statement {
  std::string name;
  std::vector<std::uint32_t> param_types;
};

// A parameter value in the text format; absent is NULL.
using Param = std::optional<std::string>;

// The client handle of one connection. Every operation blocks through the
// connection's waiter; one command runs at a time.
class Client {
 public:
  explicit Client(std::shared_ptr<connection::Connection> conn) : conn_(std::move(conn)) {}

  // Sends `query` as one simple Query message; the stream yields its responses.
  std::expected<simple_query::SimpleQueryStream, Error> simple_query_raw(std::string_view query);

  std::expected<Statement, Error> prepare_typed(std::string_view query,
                                                std::span<const std::uint32_t> param_types,
                                                std::string name = std::string());
  // Every row of the statement's result.
  std::expected<std::vector<row::Row>, Error> query(const Statement& statement,
                                                    std::span<const Param> params);
  // The one row; kind RowCount for none or several.
  std::expected<row::Row, Error> query_one(const Statement& statement, std::span<const Param> params);
  // A statement without parameters; the text is prepared unnamed.
  std::expected<std::vector<row::Row>, Error> query(std::string_view query);
  std::expected<row::Row, Error> query_one(std::string_view query);

  connection::Connection& connection() const { return *conn_; }
  const std::shared_ptr<connection::Connection>& shared_connection() const { return conn_; }

 private:
  std::shared_ptr<connection::Connection> conn_;
};

}  // namespace vantar
