#pragma once

// An index that is not valid (a failed CREATE INDEX CONCURRENTLY leaves one
// behind) may lack entries for rows of its table, and the describer does not
// describe it. Its files are neither fit to send nor fit to be replaced by
// files the local server then reads as a valid index's.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft {

// One index of a table on one side.
struct IndexValidity {
  std::string schema;
  std::string name;
  bool valid = false;
};

template <pgt_describer::RowSource R>
pgt_describer::Result<IndexValidity, typename R::Error> read_index_validity(const R& row) {
  IndexValidity v;
  PGT_TRY(v.schema, row.text("nspname"));
  PGT_TRY(v.name, row.text("relname"));
  PGT_TRY(v.valid, row.boolean("indisvalid"));
  return v;
}

// $1 oid table: the rows of IndexValidity, one per index of the table.
extern const std::string_view kIndexValidityStatement;

// Fails, naming the table (`table_name`) and the first index that is not
// valid on either side (by schema and name), with its state on both sides.
std::expected<void, Error> compare_index_validity(const std::string& table_name,
                                                  std::span<const IndexValidity> local,
                                                  std::span<const IndexValidity> remote,
                                                  const pgt_describer::ReservedWords& reserved);

}  // namespace relgraft
