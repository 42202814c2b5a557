/*
 * Reads catalog rows from a remote client connection by column name. ClientConnection::run sends a
 * statement, as a plain query or prepared with oid-typed parameters, and wraps the rows in
 * ClientRows, which builds one ColumnReader from the first row's columns. Each ClientRow then asks
 * that reader for a name's position and calls the matching getter of the row. A name the result
 * lacks becomes an Error the caller can handle, while a value the getter cannot convert ends the
 * call through panic.
 */
#include "relgraft/pgt_describer/client_connection.h"

#include "panic-handler/panic.h"

namespace relgraft::pgt_describer {

namespace {

// The server's type number of oid, declared for every parameter of a prepared statement.
constexpr uint32_t kOidType = 26;

// The value does not fit the model: the call cannot go on.
[[noreturn]] void cannot_read(std::size_t position, const vantar::Error& error) {
  // position is the zero-based index found by ColumnReader.
  orvik_panic_handler::panic("error retrieving column " + std::to_string(position) + ": " + error.to_string());
}

}  // namespace

ColumnReader::ColumnReader(const std::vector<vantar::row::Column>& columns) {
  // operator[] overwrites, so for a repeated name the last index is kept.
  for (std::size_t i = 0; i < columns.size(); ++i) positions_[columns[i].name] = i;
}

std::expected<std::size_t, Error> ColumnReader::position(std::string_view name) const {
  // A std::string key is built because the map is keyed by std::string.
  auto it = positions_.find(std::string(name));
  if (it == positions_.end()) return std::unexpected(Error(errors::MissingColumn{std::string(name)}));
  return it->second;
}

template <class T, class Getter>
std::expected<T, Error> ClientRow::read(std::string_view name, Getter getter) const {
  auto position = reader_.position(name);
  if (!position) return std::unexpected(std::move(position.error()));
  // Calls the row's member getter; its failure never comes back as an Error but goes to
  // cannot_read.
  auto value = (row_.*getter)(*position);
  if (!value) cannot_read(*position, value.error());
  // T is constructed from what the getter gives, so the getter's value type must convert to T.
  return T(std::move(*value));
}

using vantar::row::Row;

std::expected<uint32_t, Error> ClientRow::oid(std::string_view name) const {
  return read<uint32_t>(name, &Row::get_oid);
}
std::expected<std::optional<uint32_t>, Error> ClientRow::opt_oid(std::string_view name) const {
  return read<std::optional<uint32_t>>(name, &Row::get_opt_oid);
}
std::expected<int16_t, Error> ClientRow::i16(std::string_view name) const {
  return read<int16_t>(name, &Row::get_i16);
}
std::expected<int32_t, Error> ClientRow::i32(std::string_view name) const {
  return read<int32_t>(name, &Row::get_i32);
}
std::expected<std::optional<int32_t>, Error> ClientRow::opt_i32(std::string_view name) const {
  return read<std::optional<int32_t>>(name, &Row::get_opt_i32);
}
std::expected<int64_t, Error> ClientRow::i64(std::string_view name) const {
  return read<int64_t>(name, &Row::get_i64);
}
std::expected<std::optional<int64_t>, Error> ClientRow::opt_i64(std::string_view name) const {
  return read<std::optional<int64_t>>(name, &Row::get_opt_i64);
}
std::expected<char, Error> ClientRow::ch(std::string_view name) const { return read<char>(name, &Row::get_char); }
std::expected<std::optional<char>, Error> ClientRow::opt_ch(std::string_view name) const {
  return read<std::optional<char>>(name, &Row::get_opt_char);
}
std::expected<bool, Error> ClientRow::boolean(std::string_view name) const {
  return read<bool>(name, &Row::get_bool);
}
std::expected<std::optional<bool>, Error> ClientRow::opt_boolean(std::string_view name) const {
  return read<std::optional<bool>>(name, &Row::get_opt_bool);
}
std::expected<std::string, Error> ClientRow::text(std::string_view name) const {
  return read<std::string>(name, &Row::get_text);
}
std::expected<std::optional<std::string>, Error> ClientRow::opt_text(std::string_view name) const {
  // The getter gives a view: an absent value stays an empty optional, and a present one is turned
  // into an owned std::string.
  auto text = read<std::optional<std::string_view>>(name, &Row::get_opt_text);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::optional<std::string>();
  return std::optional<std::string>(std::string(**text));
}
std::expected<std::vector<int16_t>, Error> ClientRow::i16_list(std::string_view name) const {
  return read<std::vector<int16_t>>(name, &Row::get_i16_array);
}
std::expected<std::optional<std::vector<int16_t>>, Error> ClientRow::opt_i16_list(std::string_view name) const {
  return read<std::optional<std::vector<int16_t>>>(name, &Row::get_opt_i16_array);
}
std::expected<std::optional<std::vector<int32_t>>, Error> ClientRow::opt_i32_list(std::string_view name) const {
  return read<std::optional<std::vector<int32_t>>>(name, &Row::get_opt_i32_array);
}
std::expected<std::optional<std::vector<std::string>>, Error> ClientRow::opt_text_list(std::string_view name) const {
  return read<std::optional<std::vector<std::string>>>(name, &Row::get_opt_text_array);
}

// Every ClientRow handed out refers to this object's reader and rows, so it must not outlive the
// ClientRows. With no rows the reader stays empty, and row() throws std::out_of_range from at()
// for any index.
ClientRows::ClientRows(std::vector<vantar::row::Row> rows) : rows_(std::move(rows)) {
  if (!rows_.empty()) reader_ = ColumnReader(rows_.front().columns());
}

std::expected<ClientRows, Error> ClientConnection::run(std::string_view sql, std::initializer_list<uint32_t> params,
                                                       bool one_row) {
  // Every client failure, the row-count check's included, is wrapped as errors::Client.
  const auto failed = [](vantar::Error error) { return std::unexpected(Error(errors::Client{std::move(error)})); };
  std::vector<vantar::row::Row> rows;
  // Without parameters the statement is sent as text, so the one-row rule is checked here against
  // the row count; zero or two rows give RowCount.
  if (params.size() == 0) {
    auto all = client_.query(sql);
    if (!all) return failed(std::move(all.error()));
    rows = std::move(*all);
    if (one_row && rows.size() != 1) return failed(vantar::Error(vantar::error::Kind::RowCount));
    return ClientRows(std::move(rows));
  }
  // Each parameter is declared oid, so params {16384, 2615} give types {26, 26}.
  const std::vector<uint32_t> types(params.size(), kOidType);
  auto statement = client_.prepare_typed(sql, types);
  if (!statement) return failed(std::move(statement.error()));
  std::vector<vantar::Param> values;
  // Each oid is passed as its decimal text, so 16384 becomes "16384".
  for (uint32_t oid : params) values.emplace_back(std::to_string(oid));
  if (one_row) {
    // Here the client's query_one judges the row count, and its single row becomes a one-element
    // result.
    auto row = client_.query_one(*statement, values);
    if (!row) return failed(std::move(row.error()));
    rows.push_back(std::move(*row));
  } else {
    auto all = client_.query(*statement, values);
    if (!all) return failed(std::move(all.error()));
    rows = std::move(*all);
  }
  return ClientRows(std::move(rows));
}

std::expected<ClientRows, Error> ClientConnection::query(std::string_view sql,
                                                         std::initializer_list<uint32_t> params) {
  // query and query_one differ only in the one_row flag they pass to run.
  return run(sql, params, false);
}

std::expected<ClientRows, Error> ClientConnection::query_one(std::string_view sql,
                                                             std::initializer_list<uint32_t> params) {
  return run(sql, params, true);
}

}  // namespace relgraft::pgt_describer
