/*
 * Runs commands on one shared libpq connection: each method checks its text, gets the live handle
 * through pq::handle, sends with a libpq send call and flushes. It then either returns a stream
 * that reads results later (simple queries, in single-row mode) or waits for the whole result
 * through pq::finish_command. Statements are prepared first, then executed with text parameters
 * and binary results. The string-taking query and query_one prepare an unnamed statement and run
 * it at once, so each call replaces the previous unnamed statement.
 */
#include "pg-client-additions/vantar/client.h"

#include <libpq-fe.h>

#include "pg-client-additions/vantar/pq_io.h"

namespace vantar {

using error::Kind;

namespace {

// libpq takes texts up to their first zero byte: a longer one would run as
// a shorter statement.
std::expected<std::string, Error> statement_text(std::string_view text) {
  // Refused before any send, so the connection is left with no command under way.
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(Error(Kind::Encode, "the statement text contains a zero byte"));
  // The copy is needed for c_str: a string_view need not end in a zero byte.
  return std::string(text);
}

// The rows of a finished command, read in the binary format.
std::vector<row::Row> rows_of(pq::Result result) {
  std::vector<row::Row> rows;
  // A null result, from a command that returned nothing, gives no rows.
  if (!result) return rows;
  PGresult* raw = result.get();
  // Column names and type OIDs are read once, and every row shares the same list.
  auto columns = std::make_shared<std::vector<row::Column>>();
  for (int c = 0; c < PQnfields(raw); ++c)
    columns->push_back(row::Column{PQfname(raw, c), static_cast<std::uint32_t>(PQftype(raw, c))});
  // Ownership moves from the Result to a shared_ptr with the same deleter, so the PGresult is
  // cleared only when the last row using it goes; raw stays valid, being the same pointer.
  std::shared_ptr<PGresult> shared(result.release(), pq::ResultDeleter());
  const int count = PQntuples(raw);
  rows.reserve(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) rows.emplace_back(shared, columns, r);
  return rows;
}

}  // namespace

std::expected<simple_query::SimpleQueryStream, Error> Client::simple_query_raw(std::string_view query) {
  auto text = statement_text(query);
  if (!text) return std::unexpected(std::move(text.error()));
  auto pg = pq::handle(*conn_);
  if (!pg) return std::unexpected(std::move(pg.error()));
  if (!PQsendQuery(*pg, text->c_str())) return std::unexpected(pq::transport_error(*pg));
  // Rows come one by one, as the server sends them, whatever their number.
  PQsetSingleRowMode(*pg);
  auto sent = pq::flush(*conn_);
  if (!sent) return std::unexpected(std::move(sent.error()));
  // The stream keeps the shared connection and reads the responses on demand.
  return simple_query::SimpleQueryStream(conn_);
}

std::expected<Statement, Error> Client::prepare_typed(std::string_view query,
                                                      std::span<const std::uint32_t> param_types,
                                                      std::string name) {
  auto text = statement_text(query);
  if (!text) return std::unexpected(std::move(text.error()));
  auto pg = pq::handle(*conn_);
  if (!pg) return std::unexpected(std::move(pg.error()));
  // libpq takes an Oid array; an empty span sends no types and leaves every parameter type to the
  // server.
  std::vector<Oid> types(param_types.begin(), param_types.end());
  if (!PQsendPrepare(*pg, name.c_str(), text->c_str(), static_cast<int>(types.size()), types.data()))
    return std::unexpected(pq::transport_error(*pg));
  auto sent = pq::flush(*conn_);
  if (!sent) return std::unexpected(std::move(sent.error()));
  auto done = pq::finish_command(*conn_);
  if (!done) return std::unexpected(std::move(done.error()));
  // The declared types are kept so that query can check the parameter count; nothing from the
  // server's statement description is read.
  return Statement{std::move(name), std::vector<std::uint32_t>(param_types.begin(), param_types.end())};
}

std::expected<std::vector<row::Row>, Error> Client::query(const Statement& statement,
                                                          std::span<const Param> params) {
  // The count is checked before sending, e.g. two declared types and three params give "the
  // statement takes 2 parameters, not 3".
  if (params.size() != statement.param_types.size())
    return std::unexpected(Error(Kind::Encode, "the statement takes " + std::to_string(statement.param_types.size()) +
                                                   " parameters, not " + std::to_string(params.size())));
  std::vector<const char*> values;
  for (std::size_t i = 0; i < params.size(); ++i) {
    // The index given to to_sql is zero-based, i.
    if (params[i] && params[i]->find('\0') != std::string::npos) return std::unexpected(Error::to_sql(i));
    // An absent value becomes a null pointer, which libpq sends as NULL; the pointers refer into
    // the caller's params.
    values.push_back(params[i] ? params[i]->c_str() : nullptr);
  }
  auto pg = pq::handle(*conn_);
  if (!pg) return std::unexpected(std::move(pg.error()));
  // Null lengths and formats send every parameter as zero-terminated text; 1 asks for every result
  // column in binary.
  constexpr int kBinary = 1;
  if (!PQsendQueryPrepared(*pg, statement.name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                           nullptr, kBinary))
    return std::unexpected(pq::transport_error(*pg));
  auto sent = pq::flush(*conn_);
  if (!sent) return std::unexpected(std::move(sent.error()));
  auto done = pq::finish_command(*conn_);
  if (!done) return std::unexpected(std::move(done.error()));
  return rows_of(std::move(*done));
}

std::expected<row::Row, Error> Client::query_one(const Statement& statement, std::span<const Param> params) {
  auto rows = query(statement, params);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // No row or several rows both give RowCount, after the whole result has already been read.
  if (rows->size() != 1) return std::unexpected(Error(Kind::RowCount));
  return std::move(rows->front());
}

std::expected<std::vector<row::Row>, Error> Client::query(std::string_view query) {
  // Two round trips: prepare as "" and then execute it.
  auto statement = prepare_typed(query, {});
  if (!statement) return std::unexpected(std::move(statement.error()));
  // this-> is needed because the parameter named query hides the member function.
  return this->query(*statement, {});
}

std::expected<row::Row, Error> Client::query_one(std::string_view query) {
  auto statement = prepare_typed(query, {});
  if (!statement) return std::unexpected(std::move(statement.error()));
  return query_one(*statement, {});
}

}  // namespace vantar
