#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/spi_helper/arrays.h"
#include "spi/spi/output.h"

namespace relgraft::spi_helper {

using orvik_spi::spi::linked_output::Dataset;
using orvik_spi::spi::output::Tuple;
using orvikx::pure::datum::Oid;

// Reads the columns of a result's rows by name. Built once per result; when
// two columns share a name the later one wins.
class ColumnReader {
 public:
  // Failing to read the name of an existing column is a panic.
  static ColumnReader create(const Dataset& dataset);

  // Integers are the datum cut to the type's width. May throw guard::ServerError.
  template <std::integral T>
  std::expected<T, Error> get(const Tuple& row, std::string_view name) const {
    auto v = get_opt<T>(row, name);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!*v) return std::unexpected(missing_value());
    return **v;
  }
  std::expected<bool, Error> get_bool(const Tuple& row, std::string_view name) const;
  std::expected<std::string, Error> get_str(const Tuple& row, std::string_view name) const;

  template <std::integral T>
  std::expected<std::optional<T>, Error> get_opt(const Tuple& row, std::string_view name) const {
    auto d = datum(row, name);
    if (!d) return std::unexpected(std::move(d.error()));
    if (!*d) return std::optional<T>();
    return std::optional<T>(static_cast<T>(**d));
  }
  std::expected<std::optional<bool>, Error> get_opt_bool(const Tuple& row, std::string_view name) const;
  std::expected<std::optional<std::string>, Error> get_opt_str(const Tuple& row, std::string_view name) const;

  // The non-NULL elements of an array column, in order, read with the
  // array's own element type.
  template <std::integral T>
  std::expected<std::optional<std::vector<T>>, Error> get_opt_vec(const Tuple& row, std::string_view name) const {
    auto d = datum(row, name);
    if (!d) return std::unexpected(std::move(d.error()));
    if (!*d) return std::optional<std::vector<T>>();
    TypedArray array = deconstruct_typed_array(**d);
    std::vector<T> out;
    for (int i = 0; i < array.count; ++i)
      if (!array.nulls[i]) out.push_back(static_cast<T>(array.elements[i]));
    return std::optional<std::vector<T>>(std::move(out));
  }
  std::expected<std::optional<std::vector<std::string>>, Error> get_opt_vec_str(const Tuple& row,
                                                                                std::string_view name) const;

 private:
  static Error missing_value();
  std::expected<std::size_t, Error> column(std::string_view name) const;
  std::expected<std::optional<orvikx::pure::datum::Datum>, Error> datum(const Tuple& row, std::string_view name) const;

  std::unordered_map<std::string, std::size_t> columns_;
};

}  // namespace relgraft::spi_helper
