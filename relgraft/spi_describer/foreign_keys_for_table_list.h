#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/spi_describer/spi_connection.h"

namespace relgraft::spi_describer {

// The foreign keys that touch the listed tables, in the statement's order
// (one entry per dependency row). May throw guard::ServerError.
std::expected<std::vector<pgt_describer::TableListForeignKey>, Error> fill_foreign_keys_for_table_list(
    SpiConnection& conn, std::span<const std::uint32_t> oids, std::uint32_t mask);

}  // namespace relgraft::spi_describer
