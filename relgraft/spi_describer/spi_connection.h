#pragma once

// The describer's catalog connection inside the server: the catalog
// statements run through the caller's SPI client and their rows are read by
// column name with the typed column reader.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/row_source.h"
#include "relgraft/spi_helper/column_reader.h"
#include "relgraft/spi_helper/spi_client.h"

namespace relgraft::spi_describer {

using spi_helper::ColumnReader;
using spi_helper::Dataset;
using spi_helper::Tuple;

// One row, read through the result's column reader. The getters may throw
// guard::ServerError like the reader's.
class SpiRow {
 public:
  using Error = relgraft::Error;

  SpiRow(const ColumnReader& reader, Tuple tuple) : reader_(reader), tuple_(tuple) {}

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
  std::expected<std::optional<std::vector<std::string>>, Error> opt_text_list(
      std::string_view name) const;

 private:
  const ColumnReader& reader_;
  Tuple tuple_;
};

static_assert(pgt_describer::RowSource<SpiRow>);

// The rows of one statement with the reader built once for all of them.
class SpiRows {
 public:
  SpiRows(Dataset dataset, ColumnReader reader) : dataset_(dataset), reader_(std::move(reader)) {}

  size_t size() const { return static_cast<size_t>(dataset_.rows()); }
  SpiRow row(size_t i) const { return SpiRow(reader_, dataset_.tuple(i)); }

 private:
  Dataset dataset_;
  ColumnReader reader_;
};

// Runs the catalog statements with OID parameters, read-only and without a
// row limit. A statement the server rejects leaves as a server error.
class SpiConnection {
 public:
  using Error = relgraft::Error;

  explicit SpiConnection(spi_helper::SpiClient& client) : client_(client) {}

  static Error custom(std::string text) { return errors::Custom{std::move(text)}; }

  std::expected<SpiRows, Error> query(std::string_view sql, std::initializer_list<uint32_t> params);
  // Fails with "expected one result row but found: {n}" unless there is one row.
  std::expected<SpiRows, Error> query_one(std::string_view sql,
                                          std::initializer_list<uint32_t> params);
  // Any parameters, typed by the caller.
  std::expected<SpiRows, Error> query_with_args(std::string_view sql,
                                                std::span<const spi_helper::Arg> args);

 private:
  std::expected<Dataset, Error> run(std::string_view sql, std::initializer_list<uint32_t> params);
  std::expected<Dataset, Error> run(std::string_view sql, std::span<const spi_helper::Arg> args);

  spi_helper::SpiClient& client_;
};

static_assert(pgt_describer::CatalogConnection<SpiConnection>);

}  // namespace relgraft::spi_describer
