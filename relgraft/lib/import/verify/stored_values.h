#pragma once

// What a column's values need beyond the table's files, on one side of an
// import: the value the catalog gives rows stored before the column was
// added, the OIDs of the writing cluster that stored values carry (enum
// labels; composite, range and multirange types; array element types), the
// definitions of the domains and composite types that the values must meet,
// and the version of each composite type that its values are stamped with
// (the server's pg_attver of the type's fields: a value reads only where its
// type has that version). The received files read back as they were written,
// and hold only values that their types accept, only when both sides agree.
// The columns of the table's indexes count as its own: their files hold
// values of the keys' types.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft {

// One column of the table or of one of its indexes, as a row of the
// stored-values statement gives it.
struct StoredValues {
  int16_t attnum = 0;
  // The value (as array text) the catalog keeps for rows stored before the
  // column was added; absent when it keeps none.
  std::optional<std::string> missing_value;
  // The walk through the column's type, one line per step.
  std::string carried_oids;
  // The walk stopped early, so carried_oids does not tell all.
  bool cut_short = false;
  // The index whose column this is, with the column's name there; no index
  // for a column of the table.
  std::optional<std::string> index;
  std::string key_name;
  // The definition of each domain and composite type on the walk, in walk order.
  std::vector<std::string> type_definitions;
  // Each composite type on the walk with the version its values carry.
  std::vector<std::string> composite_versions;
};

template <pgt_describer::RowSource R>
pgt_describer::Result<StoredValues, typename R::Error> read_stored_values(const R& row) {
  StoredValues v;
  PGT_TRY(v.attnum, row.i16("attnum"));
  PGT_TRY(const bool has_missing, row.boolean("atthasmissing"));
  if (has_missing) {
    PGT_TRY(v.missing_value, row.opt_text("missing_value"));
  }
  PGT_TRY(v.carried_oids, pgt_describer::null_as(row.opt_text("carried_oids"), ""));
  PGT_TRY(v.cut_short, row.boolean("cut_short"));
  PGT_TRY(v.index, row.opt_text("index_name"));
  PGT_TRY(v.key_name, pgt_describer::null_as(row.opt_text("key_name"), ""));
  PGT_TRY(v.type_definitions, pgt_describer::null_as(row.opt_text_list("type_definitions"), std::vector<std::string>()));
  PGT_TRY(v.composite_versions,
          pgt_describer::null_as(row.opt_text_list("composite_versions"), std::vector<std::string>()));
  return v;
}

// Fails, naming the table and the first column concerned (and its index),
// unless both sides keep the same missing value (or none) for every column,
// define the types of its values alike, and its values carry the same OIDs
// and composite type versions. `table` is the local description, which gives
// the names.
std::expected<void, Error> compare_stored_values(const pgt_describer::TableInfo& table,
                                                 const pgt_describer::ReservedWords& reserved,
                                                 std::span<const StoredValues> local,
                                                 std::span<const StoredValues> remote);

}  // namespace relgraft
