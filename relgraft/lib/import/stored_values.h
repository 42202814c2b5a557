#pragma once

// What a column's values need beyond the table's files, on one side of an
// import: the value the catalog gives rows stored before the column was
// added, and the OIDs of the writing cluster that stored values carry (enum
// labels; composite, range and multirange types; array element types). The
// received files read back as they were written only when both sides agree.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft {

// One column, as a row of the stored-values statement gives it.
struct StoredValues {
  int16_t attnum = 0;
  // The value (as array text) the catalog keeps for rows stored before the
  // column was added; absent when it keeps none.
  std::optional<std::string> missing_value;
  // The walk through the column's type, one line per step.
  std::string carried_oids;
  // The walk stopped early, so carried_oids does not tell all.
  bool cut_short = false;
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
  return v;
}

// Settings under which both sides print values, so that equal values give
// equal texts whatever each session's own settings are.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kValueOutputSettings{{
    {"DateStyle", "ISO, YMD"},
    {"IntervalStyle", "postgres"},
    {"TimeZone", "UTC"},
    {"extra_float_digits", "3"},
    {"bytea_output", "hex"},
    {"lc_monetary", "C"},
}};

// One statement that sets kValueOutputSettings until the end of the current
// transaction.
std::string pin_value_output_settings();

// Fails, naming the table and the first column concerned, unless both sides
// keep the same missing value (or none) for every column and their values
// carry the same OIDs. `table` is the local description, which gives the names.
std::expected<void, Error> compare_stored_values(const pgt_describer::TableInfo& table,
                                                 const pgt_describer::ReservedWords& reserved,
                                                 std::span<const StoredValues> local,
                                                 std::span<const StoredValues> remote);

}  // namespace relgraft
