#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "pg-client-additions/vantar/error.h"
#include "pg-client-additions/vantar/row.h"

typedef struct pg_result PGresult;

namespace vantar {

namespace connection {
class Connection;
}

namespace simple_query_messages {
struct Row {
  row::SimpleQueryRow row;
};
struct CommandComplete {
  std::uint64_t rows;
};
struct CopyData {
  std::string data;
};
// Body of a copy response: overall format, column count, then the column
// format codes as the message's remaining bytes.
struct CopyResponseBody {
  std::uint8_t format = 0;
  std::uint16_t columns = 0;
  std::string column_formats;
};
struct CopyOutResponse {
  CopyResponseBody body;
};
struct CopyDone {};
struct CopyBothResponse {
  CopyResponseBody body;
};
struct ReadyForQuery {
  char status;  // 'I', 'T' or 'E'
};
}  // namespace simple_query_messages

// One item of a simple query's responses.
using SimpleQueryMessage =
    std::variant<simple_query_messages::Row, simple_query_messages::CommandComplete,
                 simple_query_messages::CopyData, simple_query_messages::CopyOutResponse,
                 simple_query_messages::CopyDone, simple_query_messages::CopyBothResponse,
                 simple_query_messages::ReadyForQuery>;

namespace simple_query {

// The responses of one simple Query message, item by item. It never ends on
// its own: ReadyForQuery is an item, and a request after it fails with kind
// Closed. It holds the connection, so it may outlive the client that sent the
// query. Blocking: each call waits through the connection's waiter.
class SimpleQueryStream {
 public:
  explicit SimpleQueryStream(std::shared_ptr<connection::Connection> conn);
  SimpleQueryStream(SimpleQueryStream&&) noexcept;
  SimpleQueryStream& operator=(SimpleQueryStream&&) noexcept;
  ~SimpleQueryStream();

  std::expected<SimpleQueryMessage, Error> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The count of a command tag: the part after its last blank (the whole tag
// without one) as an unsigned decimal number, 0 when that is not one.
std::uint64_t command_tag_count(std::string_view tag);

}  // namespace simple_query
}  // namespace vantar
