/*
 * Reads typed values out of SPI result rows by column name. create maps each column name to its
 * 1-based position once per result. Every getter then resolves the name through column, fetches
 * the row's value, and turns a missing column, an SPI failure or a text conversion failure into an
 * Error. Each get_* is built on its get_opt_* counterpart and reports a SQL NULL as the "expected
 * value but missing" error.
 */
#include "relgraft/spi_helper/column_reader.h"

#include "panic-handler/panic.h"
#include "server-bindings/bindings/detoasted.h"
#include "server-bindings/bindings/encoding.h"
#include "server-bindings/pure/varlenas.h"

namespace relgraft::spi_helper {

using orvikx::bindings::detoasted::Detoasted;

ColumnReader ColumnReader::create(const Dataset& dataset) {
  ColumnReader reader;
  std::size_t count = dataset.column_count();
  // Columns are numbered from 1, so the loop runs through count inclusive; a later column with the
  // same name overwrites the earlier entry.
  for (std::size_t column = 1; column <= count; ++column) {
    auto name = dataset.column_name(column);
    if (!name) orvik_panic_handler::panic("cannot read the name of column " + std::to_string(column) + ": " +
                                          name.error().to_string());
    reader.columns_[name->to_string_lossy()] = column;
  }
  return reader;
}

Error ColumnReader::missing_value() { return Error(errors::Custom{"expected value but missing"}); }

std::expected<std::size_t, Error> ColumnReader::column(std::string_view name) const {
  auto it = columns_.find(std::string(name));
  if (it == columns_.end()) return std::unexpected(Error(errors::MissingColumn{std::string(name)}));
  return it->second;
}

std::expected<std::optional<orvikx::pure::datum::Datum>, Error> ColumnReader::datum(const Tuple& row,
                                                                                   std::string_view name) const {
  auto col = column(name);
  if (!col) return std::unexpected(std::move(col.error()));
  // The result is the raw datum, or an empty optional for SQL NULL, which callers keep apart from
  // errors.
  auto v = row.binvalue(*col);
  if (!v) return std::unexpected(Error(errors::Spi{std::move(v.error())}));
  return *v;
}

std::expected<bool, Error> ColumnReader::get_bool(const Tuple& row, std::string_view name) const {
  auto v = get_opt_bool(row, name);
  if (!v) return std::unexpected(std::move(v.error()));
  // A column that is present but NULL becomes the missing-value error; lookup and read errors pass
  // through unchanged.
  if (!*v) return std::unexpected(missing_value());
  return **v;
}

std::expected<std::optional<bool>, Error> ColumnReader::get_opt_bool(const Tuple& row, std::string_view name) const {
  auto d = datum(row, name);
  if (!d) return std::unexpected(std::move(d.error()));
  if (!*d) return std::optional<bool>();
  // Any nonzero datum reads as true.
  return std::optional<bool>(**d != 0);
}

std::expected<std::string, Error> ColumnReader::get_str(const Tuple& row, std::string_view name) const {
  auto v = get_opt_str(row, name);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!*v) return std::unexpected(missing_value());
  return std::move(**v);
}

std::expected<std::optional<std::string>, Error> ColumnReader::get_opt_str(const Tuple& row,
                                                                          std::string_view name) const {
  auto col = column(name);
  if (!col) return std::unexpected(std::move(col.error()));
  // Unlike datum, this reads through row.value, whose result is converted to UTF-8 below; a failed
  // conversion becomes a TextConversion error.
  auto v = row.value(*col);
  if (!v) return std::unexpected(Error(errors::Spi{std::move(v.error())}));
  if (!*v) return std::optional<std::string>();
  auto text = (*v)->to_utf8();
  if (!text) return std::unexpected(Error(errors::TextConversion{std::move(text.error())}));
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::optional<std::vector<std::string>>, Error> ColumnReader::get_opt_vec_str(
    const Tuple& row, std::string_view name) const {
  auto d = datum(row, name);
  if (!d) return std::unexpected(std::move(d.error()));
  if (!*d) return std::optional<std::vector<std::string>>();
  // A server error while opening the array leaves this function as guard::ServerError rather than
  // as a returned Error.
  TypedArray array = deconstruct_typed_array(**d);
  std::vector<std::string> out;
  for (int i = 0; i < array.count; ++i) {
    // NULL elements are dropped, so the result can be shorter than the array: {'a', NULL, 'b'}
    // gives two strings.
    if (array.nulls[i]) continue;
    // A copy of a short-header element is freed only after it was read.
    Detoasted element = Detoasted::detoast(reinterpret_cast<const void*>(array.elements[i]));
    auto varlena = orvikx::pure::varlenas::Varlena::try_from(element.raw());
    // An element that is not a readable varlena is reported as the missing-value error.
    if (!varlena) return std::unexpected(missing_value());
    auto bytes = varlena->data();
    // The payload bytes are in the database encoding and are converted from it here.
    auto text = orvikx::bindings::encoding::from_database(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!text) return std::unexpected(Error(errors::TextConversion{std::move(text.error())}));
    out.push_back(std::move(*text));
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

}  // namespace relgraft::spi_helper
