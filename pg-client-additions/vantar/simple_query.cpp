#include "pg-client-additions/vantar/simple_query.h"

#include <libpq-fe.h>

#include "pg-client-additions/vantar/connection.h"
#include "pg-client-additions/vantar/pq_io.h"
#include "server-bindings/pure/parse_int.h"
#include "server-bindings/pure/utf8.h"

namespace vantar::simple_query {

using error::Kind;
namespace msg = simple_query_messages;

namespace {

struct StreamState {
  std::shared_ptr<connection::Connection> conn;
  // The column names of the current row set, shared by its rows.
  std::shared_ptr<const std::vector<std::string>> columns;
  // The result whose rows are being handed out.
  pq::Result rows;
  int next_row = 0;
  // A result read ahead to see how a copy ended.
  pq::Result read_ahead;
  bool copying = false;
  bool finished = false;
};


std::shared_ptr<const std::vector<std::string>> column_names(const PGresult* result) {
  auto names = std::make_shared<std::vector<std::string>>();
  for (int c = 0; c < PQnfields(result); ++c) names->push_back(PQfname(result, c));
  return names;
}

msg::Row row_item(StreamState& s, int index) {
  const PGresult* result = s.rows.get();
  if (!s.columns) s.columns = column_names(result);
  std::vector<std::optional<std::string>> values;
  for (int c = 0; c < PQnfields(result); ++c) {
    if (PQgetisnull(result, index, c)) {
      values.emplace_back();
      continue;
    }
    const auto length = static_cast<std::size_t>(PQgetlength(result, index, c));
    values.emplace_back(std::string(PQgetvalue(result, index, c), length));
  }
  return msg::Row{row::SimpleQueryRow(s.columns, std::move(values))};
}

std::expected<SimpleQueryMessage, Error> command_complete(const PGresult* result) {
  const char* tag = PQcmdStatus(const_cast<PGresult*>(result));
  auto text = orvikx::pure::utf8::validate(tag ? tag : "");
  if (!text) return std::unexpected(Error(Kind::Parse, text.error().to_string()));
  return msg::CommandComplete{command_tag_count(*text)};
}

msg::CopyResponseBody copy_body(const PGresult* result) {
  msg::CopyResponseBody body;
  body.format = static_cast<std::uint8_t>(PQbinaryTuples(result));
  body.columns = static_cast<std::uint16_t>(PQnfields(result));
  for (int c = 0; c < PQnfields(result); ++c) {
    const auto code = static_cast<std::uint16_t>(PQfformat(result, c));
    body.column_formats.push_back(static_cast<char>(code >> 8));
    body.column_formats.push_back(static_cast<char>(code & 0xFF));
  }
  return body;
}

std::expected<SimpleQueryMessage, Error> ready_for_query(StreamState& s) {
  s.finished = true;
  PGconn* pg = s.conn->raw();
  if (PQstatus(pg) != CONNECTION_OK) return std::unexpected(Error(Kind::Closed));
  switch (PQtransactionStatus(pg)) {
    case PQTRANS_IDLE: return msg::ReadyForQuery{'I'};
    case PQTRANS_INTRANS: return msg::ReadyForQuery{'T'};
    case PQTRANS_INERROR: return msg::ReadyForQuery{'E'};
    default: return msg::ReadyForQuery{'?'};  // libpq keeps no status byte it does not know
  }
}

// An error result. After a report that ends the session the stream is over:
// libpq would only add its note of the lost connection.
Error server_failure(StreamState& s, const PGresult* result) {
  Error error = pq::result_error(s.conn->raw(), result);
  if (pq::ends_session(result)) {
    s.finished = true;
    s.conn->close();
  }
  return error;
}

std::expected<pq::Result, Error> take_result(StreamState& s) {
  if (s.read_ahead) return std::move(s.read_ahead);
  return pq::next_result(*s.conn);
}

// The next piece of copy data, or the end of the copy.
std::expected<SimpleQueryMessage, Error> copy_item(StreamState& s) {
  auto pg = pq::handle(*s.conn);
  if (!pg) return std::unexpected(std::move(pg.error()));
  for (;;) {
    char* buffer = nullptr;
    const int length = PQgetCopyData(*pg, &buffer, 1);
    if (length > 0) {
      std::string data(buffer, static_cast<std::size_t>(length));
      PQfreemem(buffer);
      return msg::CopyData{std::move(data)};
    }
    if (length == -2) return std::unexpected(pq::lost_connection(*pg));
    if (length == -1) break;
    const int socket = PQsocket(*pg);
    if (socket < 0) return std::unexpected(pq::lost_connection(*pg));
    s.conn->wait(socket, true, false, std::nullopt);
    if (!PQconsumeInput(*pg)) return std::unexpected(pq::lost_connection(*pg));
  }
  s.copying = false;
  // libpq ends the copy on any message but copy data, an error report too:
  // only a copy that the server closed itself is a CopyDone.
  auto after = pq::next_result(*s.conn);
  if (!after) return std::unexpected(std::move(after.error()));
  if (*after && PQresultStatus(after->get()) == PGRES_FATAL_ERROR)
    return std::unexpected(server_failure(s, after->get()));
  s.read_ahead = std::move(*after);
  return msg::CopyDone{};
}

}  // namespace

struct SimpleQueryStream::State : StreamState {};

std::uint64_t command_tag_count(std::string_view tag) {
  const std::size_t blank = tag.rfind(' ');
  if (blank != std::string_view::npos) tag.remove_prefix(blank + 1);
  auto count = orvikx::pure::parse_int::from_str_radix<std::uint64_t>(tag, 10);
  return count ? *count : 0;
}

SimpleQueryStream::SimpleQueryStream(std::shared_ptr<connection::Connection> conn)
    : state_(std::make_unique<State>()) {
  state_->conn = std::move(conn);
}

SimpleQueryStream::SimpleQueryStream(SimpleQueryStream&&) noexcept = default;
SimpleQueryStream& SimpleQueryStream::operator=(SimpleQueryStream&&) noexcept = default;

// A command left half read would hold the connection; nothing else can use
// it, so it goes.
SimpleQueryStream::~SimpleQueryStream() {
  if (state_ && !state_->finished && state_->conn) state_->conn->close();
}

namespace {

std::expected<SimpleQueryMessage, Error> next_item(StreamState& s) {
  for (;;) {
    if (s.finished) return std::unexpected(Error(Kind::Closed));
    if (s.rows) {
      const PGresult* result = s.rows.get();
      if (s.next_row < PQntuples(result)) return row_item(s, s.next_row++);
      pq::Result done = std::move(s.rows);
      // A single-row result carries one row of a set; the set ends with a
      // result of its own.
      if (PQresultStatus(done.get()) != PGRES_TUPLES_OK) continue;
      s.columns.reset();
      return command_complete(done.get());
    }
    if (s.copying) return copy_item(s);

    auto next = take_result(s);
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next) return ready_for_query(s);
    const PGresult* result = next->get();
    switch (PQresultStatus(result)) {
      case PGRES_SINGLE_TUPLE:
      case PGRES_TUPLES_OK:
        s.rows = std::move(*next);
        s.next_row = 0;
        continue;
      case PGRES_COMMAND_OK: return command_complete(result);
      case PGRES_EMPTY_QUERY: return msg::CommandComplete{0};
      case PGRES_COPY_OUT:
        s.copying = true;
        return msg::CopyOutResponse{copy_body(result)};
      case PGRES_COPY_BOTH:
        s.copying = true;
        return msg::CopyBothResponse{copy_body(result)};
      case PGRES_FATAL_ERROR: return std::unexpected(server_failure(s, result));
      default:
        // COPY_IN among them: libpq would hand it out for ever.
        s.finished = true;
        return std::unexpected(pq::unexpected_result(*s.conn, result));
    }
  }
}

}  // namespace

std::expected<SimpleQueryMessage, Error> SimpleQueryStream::next() {
  State& s = *state_;
  auto item = next_item(s);
  // A lost connection has said what it had to say: libpq would only repeat
  // its own note of the loss.
  if (!item && !s.finished && !s.conn->is_closed() && PQstatus(s.conn->raw()) == CONNECTION_BAD) {
    s.finished = true;
    s.conn->close();
  }
  return item;
}

}  // namespace vantar::simple_query
