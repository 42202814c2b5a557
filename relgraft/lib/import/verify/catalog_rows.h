#pragma once

// Every row of a catalog statement that takes one OID, read into a list, on
// either side of an import.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft {

// `read` maps one row to a T or an error.
template <class T, pgt_describer::CatalogConnection C, class Read>
std::expected<std::vector<T>, Error> catalog_rows(C& conn, std::string_view sql, std::uint32_t oid, Read read) {
  PGT_TRY(auto rows, conn.query(sql, {oid}));
  std::vector<T> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    PGT_TRY(T item, read(rows.row(i)));
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace relgraft
