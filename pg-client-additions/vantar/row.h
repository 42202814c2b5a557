#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pg-client-additions/vantar/error.h"

typedef struct pg_result PGresult;

namespace vantar::row {

// One row of a simple query: the column names of the last row description
// (shared by its rows) and the values as texts, NULL as absent.
class SimpleQueryRow {
 public:
  SimpleQueryRow(std::shared_ptr<const std::vector<std::string>> columns,
                 std::vector<std::optional<std::string>> values)
      : columns_(std::move(columns)), values_(std::move(values)) {}

  const std::vector<std::string>& columns() const { return *columns_; }
  std::size_t len() const { return values_.size(); }
  // The value at a position; absent for NULL.
  const std::optional<std::string>& get(std::size_t idx) const { return values_.at(idx); }
  // The position of the first column of that name.
  std::optional<std::size_t> index_of(std::string_view name) const;

 private:
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<std::optional<std::string>> values_;
};

struct Column {
  std::string name;
  std::uint32_t type_oid = 0;
};

// One row of an extended-protocol result, read in the binary format. Each
// getter accepts only the server types that match its value type; a NULL
// read by a non-optional getter, a NULL array element or another server type
// fails with kind FromSql for the position (cause "a Postgres value was
// `NULL`", or a text naming both types). The optional getters give absent
// for NULL, after the same type check.
class Row {
 public:
  Row(std::shared_ptr<PGresult> result, std::shared_ptr<const std::vector<Column>> columns, int row)
      : result_(std::move(result)), columns_(std::move(columns)), row_(row) {}

  const std::vector<Column>& columns() const { return *columns_; }
  std::size_t len() const { return columns_->size(); }
  bool is_null(std::size_t idx) const;

  std::expected<bool, Error> get_bool(std::size_t idx) const;                 // bool
  std::expected<char, Error> get_char(std::size_t idx) const;                 // "char"
  std::expected<std::int16_t, Error> get_i16(std::size_t idx) const;          // int2
  std::expected<std::int32_t, Error> get_i32(std::size_t idx) const;          // int4
  std::expected<std::int64_t, Error> get_i64(std::size_t idx) const;          // int8
  std::expected<std::uint32_t, Error> get_oid(std::size_t idx) const;         // oid
  std::expected<std::string_view, Error> get_text(std::size_t idx) const;     // text, varchar, bpchar, name
  std::expected<std::vector<std::int16_t>, Error> get_i16_array(std::size_t idx) const;  // int2[] (int2vector too)
  std::expected<std::vector<std::int32_t>, Error> get_i32_array(std::size_t idx) const;  // int4[]
  // text[], varchar[], name[], bpchar[]
  std::expected<std::vector<std::string>, Error> get_text_array(std::size_t idx) const;

  std::expected<std::optional<bool>, Error> get_opt_bool(std::size_t idx) const;
  std::expected<std::optional<char>, Error> get_opt_char(std::size_t idx) const;
  std::expected<std::optional<std::int16_t>, Error> get_opt_i16(std::size_t idx) const;
  std::expected<std::optional<std::int32_t>, Error> get_opt_i32(std::size_t idx) const;
  std::expected<std::optional<std::int64_t>, Error> get_opt_i64(std::size_t idx) const;
  std::expected<std::optional<std::uint32_t>, Error> get_opt_oid(std::size_t idx) const;
  std::expected<std::optional<std::string_view>, Error> get_opt_text(std::size_t idx) const;
  std::expected<std::optional<std::vector<std::int16_t>>, Error> get_opt_i16_array(std::size_t idx) const;
  std::expected<std::optional<std::vector<std::int32_t>>, Error> get_opt_i32_array(std::size_t idx) const;
  std::expected<std::optional<std::vector<std::string>>, Error> get_opt_text_array(std::size_t idx) const;

 private:
  std::uint32_t type_of(std::size_t idx) const;
  // The value's bytes once the type is accepted; absent for NULL.
  std::expected<std::optional<std::string_view>, Error> raw(std::size_t idx, bool accepted, const char* wanted) const;
  template <class T, class F>
  std::expected<std::optional<T>, Error> read(std::size_t idx, bool accepted, const char* wanted, F decode) const;

  std::shared_ptr<PGresult> result_;
  std::shared_ptr<const std::vector<Column>> columns_;
  int row_;
};

}  // namespace vantar::row
