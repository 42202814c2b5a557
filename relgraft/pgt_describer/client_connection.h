#pragma once

// The describer's catalog connection over a client connection to a remote
// server: the same statements, prepared with their parameters typed oid and
// read in the binary format. A value the model cannot take (NULL where one is
// required, a NULL list element, a column of another server type) ends the
// call as an internal failure; every other failure is a relgraft::Error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/row.h"
#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft::pgt_describer {

// Column names of a client result to their positions; when two columns share
// a name the later one wins. One reader serves every row of the result.
class ColumnReader {
 public:
  ColumnReader() = default;
  explicit ColumnReader(const std::vector<vantar::row::Column>& columns);

  // relgraft::Error::MissingColumn for a name the result lacks.
  std::expected<std::size_t, Error> position(std::string_view name) const;

 private:
  std::unordered_map<std::string, std::size_t> positions_;
};

// One row of a client result, read through its result's column reader.
class ClientRow {
 public:
  using Error = relgraft::Error;

  ClientRow(const ColumnReader& reader, const vantar::row::Row& row) : reader_(reader), row_(row) {}

  static Error custom(std::string text) { return errors::Custom{std::move(text)}; }

  std::expected<uint32_t, Error> oid(std::string_view name) const;
  std::expected<std::optional<uint32_t>, Error> opt_oid(std::string_view name) const;
  std::expected<int16_t, Error> i16(std::string_view name) const;
  std::expected<int32_t, Error> i32(std::string_view name) const;
  std::expected<std::optional<int32_t>, Error> opt_i32(std::string_view name) const;
  std::expected<int64_t, Error> i64(std::string_view name) const;
  std::expected<std::optional<int64_t>, Error> opt_i64(std::string_view name) const;
  std::expected<char, Error> ch(std::string_view name) const;
  std::expected<std::optional<char>, Error> opt_ch(std::string_view name) const;
  std::expected<bool, Error> boolean(std::string_view name) const;
  std::expected<std::optional<bool>, Error> opt_boolean(std::string_view name) const;
  std::expected<std::string, Error> text(std::string_view name) const;
  std::expected<std::optional<std::string>, Error> opt_text(std::string_view name) const;
  std::expected<std::vector<int16_t>, Error> i16_list(std::string_view name) const;
  std::expected<std::optional<std::vector<int16_t>>, Error> opt_i16_list(std::string_view name) const;
  std::expected<std::optional<std::vector<int32_t>>, Error> opt_i32_list(std::string_view name) const;
  std::expected<std::optional<std::vector<std::string>>, Error> opt_text_list(std::string_view name) const;

 private:
  template <class T, class Getter>
  std::expected<T, Error> read(std::string_view name, Getter getter) const;

  const ColumnReader& reader_;
  const vantar::row::Row& row_;
};

static_assert(RowSource<ClientRow>);

// The rows of one statement with the reader built once for all of them.
class ClientRows {
 public:
  explicit ClientRows(std::vector<vantar::row::Row> rows);

  size_t size() const { return rows_.size(); }
  ClientRow row(size_t i) const { return ClientRow(reader_, rows_.at(i)); }

 private:
  std::vector<vantar::row::Row> rows_;
  ColumnReader reader_;
};

// Runs the catalog statements over the client: each is prepared unnamed with
// its parameters typed oid, then run; a statement without parameters is
// handed to the client as it is.
class ClientConnection {
 public:
  using Error = relgraft::Error;

  explicit ClientConnection(vantar::Client& client) : client_(client) {}

  static Error custom(std::string text) { return errors::Custom{std::move(text)}; }

  std::expected<ClientRows, Error> query(std::string_view sql, std::initializer_list<uint32_t> params);
  // The client's row-count error unless there is exactly one row.
  std::expected<ClientRows, Error> query_one(std::string_view sql, std::initializer_list<uint32_t> params);

 private:
  std::expected<ClientRows, Error> run(std::string_view sql, std::initializer_list<uint32_t> params, bool one_row);

  vantar::Client& client_;
};

static_assert(CatalogConnection<ClientConnection>);

}  // namespace relgraft::pgt_describer
