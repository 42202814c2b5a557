/*
 * Implements SPI-backed rows and connections. Each SpiRow getter forwards to the shared
 * ColumnReader with the row's tuple. SpiConnection turns OID parameters into typed arguments, runs
 * the statement through the client, and wraps the resulting Dataset with a ColumnReader built from
 * it. query, query_one and query_with_args all go through the two run overloads, and only
 * query_one adds the single-row check.
 */
#include "relgraft/spi_describer/spi_connection.h"

#include <vector>

namespace relgraft::spi_describer {

namespace {

// Server type OID of the parameters.
constexpr spi_helper::Oid kOidType = 26;

// Matches the text TestRow gives for a required NULL, so both row sources report it alike.
Error missing_value() { return errors::Custom{"expected value but missing"}; }

}  // namespace

std::expected<uint32_t, Error> SpiRow::oid(std::string_view name) const {
  return reader_.get<uint32_t>(tuple_, name);
}
std::expected<std::optional<uint32_t>, Error> SpiRow::opt_oid(std::string_view name) const {
  return reader_.get_opt<uint32_t>(tuple_, name);
}
std::expected<int16_t, Error> SpiRow::i16(std::string_view name) const {
  return reader_.get<int16_t>(tuple_, name);
}
std::expected<int32_t, Error> SpiRow::i32(std::string_view name) const {
  return reader_.get<int32_t>(tuple_, name);
}
std::expected<std::optional<int32_t>, Error> SpiRow::opt_i32(std::string_view name) const {
  return reader_.get_opt<int32_t>(tuple_, name);
}
std::expected<int64_t, Error> SpiRow::i64(std::string_view name) const {
  return reader_.get<int64_t>(tuple_, name);
}
std::expected<std::optional<int64_t>, Error> SpiRow::opt_i64(std::string_view name) const {
  return reader_.get_opt<int64_t>(tuple_, name);
}
std::expected<char, Error> SpiRow::ch(std::string_view name) const {
  // Char columns are read as a single signed byte and then cast.
  auto byte = reader_.get<int8_t>(tuple_, name);
  if (!byte) return std::unexpected(std::move(byte.error()));
  return static_cast<char>(*byte);
}
std::expected<std::optional<char>, Error> SpiRow::opt_ch(std::string_view name) const {
  auto byte = reader_.get_opt<int8_t>(tuple_, name);
  if (!byte) return std::unexpected(std::move(byte.error()));
  if (!*byte) return std::optional<char>();
  return std::optional<char>(static_cast<char>(**byte));
}
std::expected<bool, Error> SpiRow::boolean(std::string_view name) const {
  return reader_.get_bool(tuple_, name);
}
std::expected<std::optional<bool>, Error> SpiRow::opt_boolean(std::string_view name) const {
  return reader_.get_opt_bool(tuple_, name);
}
std::expected<std::string, Error> SpiRow::text(std::string_view name) const {
  return reader_.get_str(tuple_, name);
}
std::expected<std::optional<std::string>, Error> SpiRow::opt_text(std::string_view name) const {
  return reader_.get_opt_str(tuple_, name);
}
// Built on the optional form, where a NULL list becomes missing_value.
std::expected<std::vector<int16_t>, Error> SpiRow::i16_list(std::string_view name) const {
  auto list = opt_i16_list(name);
  if (!list) return std::unexpected(std::move(list.error()));
  if (!*list) return std::unexpected(missing_value());
  return std::move(**list);
}
std::expected<std::optional<std::vector<int16_t>>, Error> SpiRow::opt_i16_list(
    std::string_view name) const {
  return reader_.get_opt_vec<int16_t>(tuple_, name);
}
std::expected<std::optional<std::vector<int32_t>>, Error> SpiRow::opt_i32_list(
    std::string_view name) const {
  return reader_.get_opt_vec<int32_t>(tuple_, name);
}
std::expected<std::optional<std::vector<std::string>>, Error> SpiRow::opt_text_list(
    std::string_view name) const {
  return reader_.get_opt_vec_str(tuple_, name);
}

std::expected<Dataset, Error> SpiConnection::run(std::string_view sql,
                                                 std::initializer_list<uint32_t> params) {
  std::vector<spi_helper::Arg> args;
  args.reserve(params.size());
  // Every OID parameter is given the type kOidType.
  for (uint32_t oid : params) args.push_back(spi_helper::Arg::make(kOidType, oid));
  return run(sql, std::span<const spi_helper::Arg>(args));
}

std::expected<Dataset, Error> SpiConnection::run(std::string_view sql,
                                                 std::span<const spi_helper::Arg> args) {
  // No arguments at all takes the plain execute path, so a query with {} runs without parameters.
  auto output = args.empty() ? client_.execute(sql) : client_.execute_with_args(sql, args);
  if (!output) return std::unexpected(std::move(output.error()));
  return output->into_dataset();
}

std::expected<SpiRows, Error> SpiConnection::query(std::string_view sql,
                                                   std::initializer_list<uint32_t> params) {
  auto dataset = run(sql, params);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  // The reader is built once per result and shared by every SpiRow. Each SpiRow holds a reference
  // to the SpiRows' reader, so the SpiRows must outlive the rows taken from it.
  return SpiRows(*dataset, ColumnReader::create(*dataset));
}

std::expected<SpiRows, Error> SpiConnection::query_one(std::string_view sql,
                                                       std::initializer_list<uint32_t> params) {
  auto dataset = run(sql, params);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  // Fails unless the dataset has exactly one row, and passes the helper's error on unchanged.
  auto single = spi_helper::check_is_result_single_row(*dataset);
  if (!single) return std::unexpected(std::move(single.error()));
  return SpiRows(*dataset, ColumnReader::create(*dataset));
}

std::expected<SpiRows, Error> SpiConnection::query_with_args(
    std::string_view sql, std::span<const spi_helper::Arg> args) {
  auto dataset = run(sql, args);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  return SpiRows(*dataset, ColumnReader::create(*dataset));
}

}  // namespace relgraft::spi_describer
