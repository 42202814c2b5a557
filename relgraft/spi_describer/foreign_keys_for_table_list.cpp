/*
 * Reads the foreign keys for a list of tables in one query. The OIDs travel as one array argument
 * to kTableListForeignKeys, and each result row is mapped by read_table_list_foreign_key under
 * mask. The function stops at the first row that fails, and keys come back in row order.
 */
#include "relgraft/spi_describer/foreign_keys_for_table_list.h"

#include <array>

#include "relgraft/pgt_describer/row_mapping.h"
#include "relgraft/pgt_describer/statements.h"
#include "relgraft/spi_helper/arrays.h"

namespace relgraft::spi_describer {

namespace {

// The declared type passed with the array that construct_oid_array builds from the OIDs.
constexpr spi_helper::Oid kOidArrayType = 1028;

}  // namespace

std::expected<std::vector<pgt_describer::TableListForeignKey>, Error> fill_foreign_keys_for_table_list(
    SpiConnection& conn, std::span<const std::uint32_t> oids, std::uint32_t mask) {
  const std::array<spi_helper::Arg, 1> args{
      spi_helper::Arg::make(kOidArrayType, spi_helper::construct_oid_array(oids))};
  auto rows = conn.query_with_args(pgt_describer::statements::kTableListForeignKeys, args);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<pgt_describer::TableListForeignKey> keys;
  keys.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    auto key = pgt_describer::read_table_list_foreign_key(rows->row(i), mask);
    // One unreadable row fails the whole call, and the keys already read are dropped.
    if (!key) return std::unexpected(std::move(key.error()));
    keys.push_back(std::move(*key));
  }
  return keys;
}

}  // namespace relgraft::spi_describer
