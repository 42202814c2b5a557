/*
 * TestRow holds named Values and answers the typed getters required by RowSource, logging each
 * requested name in reads. TestConnection maps a statement pointer and an OID list to canned rows,
 * logs every run in ran, and satisfies CatalogConnection. Every getter goes through typed, which
 * looks the column up. The opt_ forms pass SQL NULL through as an empty optional, and required
 * turns that into an error.
 */
#pragma once

// Rows and a catalog connection held in memory, for exercising the mapping
// and the script assembly without a server.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "relgraft/pgt_describer/row_source.h"

namespace relgraft::pgt_describer::testing {

struct TestError {
  std::string text;
};

using Value = std::variant<std::monostate, bool, int64_t, std::string, std::vector<int64_t>,
                           std::vector<std::string>>;

// The monostate alternative stands for SQL NULL. It is accepted for any requested type and reads
// as an empty optional.
inline const Value kNull{};

class TestRow {
 public:
  using Error = TestError;

  TestRow() = default;
  // Builds the map from the list, so if a name repeats, the first pair wins.
  TestRow(std::initializer_list<std::pair<const std::string, Value>> columns)
      : columns_(columns) {}

  // Replaces or adds a column and returns *this so calls chain, as in set(...).set(...).
  TestRow& set(const std::string& name, Value value) {
    columns_[name] = std::move(value);
    return *this;
  }

  static TestError custom(std::string text) { return TestError{std::move(text)}; }

  // Every integer getter reads an int64_t and narrows it with static_cast, so the value wraps to
  // the target width.
  Result<uint32_t, TestError> oid(std::string_view n) const { return integer<uint32_t>(n); }
  Result<std::optional<uint32_t>, TestError> opt_oid(std::string_view n) const {
    return opt_integer<uint32_t>(n);
  }
  Result<int16_t, TestError> i16(std::string_view n) const { return integer<int16_t>(n); }
  Result<int32_t, TestError> i32(std::string_view n) const { return integer<int32_t>(n); }
  Result<std::optional<int32_t>, TestError> opt_i32(std::string_view n) const {
    return opt_integer<int32_t>(n);
  }
  Result<int64_t, TestError> i64(std::string_view n) const { return integer<int64_t>(n); }
  Result<std::optional<int64_t>, TestError> opt_i64(std::string_view n) const {
    return opt_integer<int64_t>(n);
  }
  Result<char, TestError> ch(std::string_view n) const { return required(opt_ch(n)); }
  Result<std::optional<char>, TestError> opt_ch(std::string_view n) const {
    auto v = typed<std::string>(n);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<char>();
    // Chars are stored as strings. An empty string reads as '\0' and a longer one yields its first
    // character.
    return std::optional<char>((*v)->empty() ? '\0' : (*v)->front());
  }
  Result<bool, TestError> boolean(std::string_view n) const { return required(opt_boolean(n)); }
  Result<std::optional<bool>, TestError> opt_boolean(std::string_view n) const {
    return typed<bool>(n);
  }
  Result<std::string, TestError> text(std::string_view n) const { return required(opt_text(n)); }
  Result<std::optional<std::string>, TestError> opt_text(std::string_view n) const {
    return typed<std::string>(n);
  }
  Result<std::vector<int16_t>, TestError> i16_list(std::string_view n) const {
    return required(opt_i16_list(n));
  }
  Result<std::optional<std::vector<int16_t>>, TestError> opt_i16_list(std::string_view n) const {
    return int_list<int16_t>(n);
  }
  Result<std::optional<std::vector<int32_t>>, TestError> opt_i32_list(std::string_view n) const {
    return int_list<int32_t>(n);
  }
  Result<std::optional<std::vector<std::string>>, TestError> opt_text_list(
      std::string_view n) const {
    return typed<std::vector<std::string>>(n);
  }

  // The names read so far, in reading order.
  mutable std::vector<std::string> reads;

 private:
  template <class T>
  Result<std::optional<T>, TestError> typed(std::string_view n) const {
    // Logs the name before the lookup, so failed and NULL reads also appear in reads.
    reads.emplace_back(n);
    auto found = columns_.find(std::string(n));
    if (found == columns_.end())
      return std::unexpected(TestError{"Missing column named \"" + std::string(n) + "\""});
    // NULL is tested before the type check, so kNull never causes a type error.
    if (std::holds_alternative<std::monostate>(found->second)) return std::optional<T>();
    if (!std::holds_alternative<T>(found->second))
      return std::unexpected(TestError{"wrong type in test row: " + std::string(n)});
    return std::optional<T>(std::get<T>(found->second));
  }
  template <class T>
  Result<std::optional<T>, TestError> opt_integer(std::string_view n) const {
    auto v = typed<int64_t>(n);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<T>();
    return std::optional<T>(static_cast<T>(**v));
  }
  template <class T>
  Result<T, TestError> integer(std::string_view n) const {
    return required(opt_integer<T>(n));
  }
  template <class T>
  Result<std::optional<std::vector<T>>, TestError> int_list(std::string_view n) const {
    // Integer lists are stored as std::vector<int64_t> and converted element by element to the
    // requested width.
    auto v = typed<std::vector<int64_t>>(n);
    if (!v) return std::unexpected(v.error());
    if (!*v) return std::optional<std::vector<T>>();
    return std::optional<std::vector<T>>(std::vector<T>((*v)->begin(), (*v)->end()));
  }
  template <class T>
  static Result<T, TestError> required(Result<std::optional<T>, TestError> value) {
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(TestError{"expected value but missing"});
    return std::move(**value);
  }

  std::map<std::string, Value> columns_;
};

static_assert(RowSource<TestRow>);

class TestRows {
 public:
  explicit TestRows(std::vector<TestRow> rows) : rows_(std::move(rows)) {}
  size_t size() const { return rows_.size(); }
  const TestRow& row(size_t i) const { return rows_[i]; }

 private:
  std::vector<TestRow> rows_;
};

// Answers each statement with the rows registered for it and its parameters;
// anything unregistered gives no rows.
class TestConnection {
 public:
  using Error = TestError;

  static TestError custom(std::string text) { return TestError{std::move(text)}; }

  // Registering the same statement and parameters again replaces the rows. The key uses the
  // statement's pointer, so the same constant must be used here and by the code under test.
  void add(std::string_view sql, std::vector<uint32_t> params, std::vector<TestRow> rows) {
    answers_[{sql.data(), std::move(params)}] = std::move(rows);
  }

  Result<TestRows, TestError> query(std::string_view sql, std::initializer_list<uint32_t> params) {
    // Logs the run before the lookup, so unanswered queries still show up in ran.
    ran.emplace_back(sql.data(), std::vector<uint32_t>(params));
    auto found = answers_.find({sql.data(), std::vector<uint32_t>(params)});
    if (found == answers_.end()) return TestRows({});
    // Copies the rows, so each call sees the registered rows unchanged.
    return TestRows(found->second);
  }

  // Query errors pass through unchanged. A success with any count but one is replaced by the
  // message, so an unregistered statement gives "found: 0".
  Result<TestRows, TestError> query_one(std::string_view sql,
                                        std::initializer_list<uint32_t> params) {
    auto rows = query(sql, params);
    if (rows && rows->size() != 1)
      return std::unexpected(
          TestError{"expected one result row but found: " + std::to_string(rows->size())});
    return rows;
  }

  // Every statement run, with its parameters.
  std::vector<std::pair<const char*, std::vector<uint32_t>>> ran;

 private:
  std::map<std::pair<const char*, std::vector<uint32_t>>, std::vector<TestRow>> answers_;
};

static_assert(CatalogConnection<TestConnection>);

}  // namespace relgraft::pgt_describer::testing
