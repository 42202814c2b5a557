#pragma once

// What the catalog readers need from a database connection, so that one
// mapping from result rows to the model serves both the in-server reader and
// the reader over a client connection.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relgraft::pgt_describer {

template <class T, class E>
using Result = std::expected<T, E>;

// The value of an optional column, or what NULL maps to.
template <class T, class E, class D>
Result<T, E> null_as(Result<std::optional<T>, E> value, D&& fallback) {
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return T(std::forward<D>(fallback));
  return std::move(**value);
}

// One result row; columns are read by their output names. NULL handling of
// the required getters (an error, or the end of the call) is the source's.
template <class R>
concept RowSource = requires(const R& row, std::string_view name) {
  typename R::Error;
  { row.oid(name) } -> std::same_as<Result<uint32_t, typename R::Error>>;
  { row.opt_oid(name) } -> std::same_as<Result<std::optional<uint32_t>, typename R::Error>>;
  { row.i16(name) } -> std::same_as<Result<int16_t, typename R::Error>>;
  { row.i32(name) } -> std::same_as<Result<int32_t, typename R::Error>>;
  { row.opt_i32(name) } -> std::same_as<Result<std::optional<int32_t>, typename R::Error>>;
  { row.i64(name) } -> std::same_as<Result<int64_t, typename R::Error>>;
  { row.opt_i64(name) } -> std::same_as<Result<std::optional<int64_t>, typename R::Error>>;
  { row.ch(name) } -> std::same_as<Result<char, typename R::Error>>;
  { row.opt_ch(name) } -> std::same_as<Result<std::optional<char>, typename R::Error>>;
  { row.boolean(name) } -> std::same_as<Result<bool, typename R::Error>>;
  { row.opt_boolean(name) } -> std::same_as<Result<std::optional<bool>, typename R::Error>>;
  { row.text(name) } -> std::same_as<Result<std::string, typename R::Error>>;
  { row.opt_text(name) } -> std::same_as<Result<std::optional<std::string>, typename R::Error>>;
  { row.i16_list(name) } -> std::same_as<Result<std::vector<int16_t>, typename R::Error>>;
  {
    row.opt_i16_list(name)
  } -> std::same_as<Result<std::optional<std::vector<int16_t>>, typename R::Error>>;
  {
    row.opt_i32_list(name)
  } -> std::same_as<Result<std::optional<std::vector<int32_t>>, typename R::Error>>;
  {
    row.opt_text_list(name)
  } -> std::same_as<Result<std::optional<std::vector<std::string>>, typename R::Error>>;
  // The feature's error for a text of the describer's own.
  { R::custom(std::string()) } -> std::same_as<typename R::Error>;
};

// A connection that runs the catalog statements with OID parameters. query
// gives every row; query_one fails unless there is exactly one.
template <class C>
concept CatalogConnection = requires(C& conn, std::string_view sql,
                                     std::initializer_list<uint32_t> params) {
  typename C::Error;
  { conn.query(sql, params) };
  { conn.query_one(sql, params) };
  { C::custom(std::string()) } -> std::same_as<typename C::Error>;
};

}  // namespace relgraft::pgt_describer

#define PGT_CONCAT_INNER(a, b) a##b
#define PGT_CONCAT(a, b) PGT_CONCAT_INNER(a, b)

// Evaluates an expected; on failure returns its error from the enclosing
// function, otherwise assigns or declares with its value.
#define PGT_TRY(target, expr)                                              \
  auto PGT_CONCAT(pgt_try_, __LINE__) = (expr);                            \
  if (!PGT_CONCAT(pgt_try_, __LINE__))                                     \
    return std::unexpected(std::move(PGT_CONCAT(pgt_try_, __LINE__).error())); \
  target = std::move(*PGT_CONCAT(pgt_try_, __LINE__))

// The same for an expected<void, E>.
#define PGT_CHECK(expr)                                                    \
  do {                                                                     \
    auto pgt_check_result = (expr);                                        \
    if (!pgt_check_result) return std::unexpected(std::move(pgt_check_result.error())); \
  } while (false)
