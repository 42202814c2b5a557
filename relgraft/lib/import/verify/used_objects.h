#pragma once

// The objects that computed what a table's files hold beyond its columns'
// plain values, on one side of an import: the functions, operators,
// collations, text search configurations and operator classes that its
// indexes (keys and predicates), CHECK constraints, stored generated columns
// and the constraints of the domains its columns use refer to, and the
// collations of its columns and of the domains, composite fields and range
// types reached through their types. The definitions are compared, not the
// names: an index built under another function or collation is out of order
// or points at the wrong rows on the other server.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft {

// One row of the statement: what uses the object ("index public.t_norm",
// "column b", "field f of type public.pair"), the object ("function
// public.norm") and its definition as text.
struct UsedObject {
  std::string used_by;
  std::string object;
  std::string definition;
};

template <pgt_describer::RowSource R>
pgt_describer::Result<UsedObject, typename R::Error> read_used_object(const R& row) {
  UsedObject o;
  PGT_TRY(o.used_by, row.text("used_by"));
  PGT_TRY(o.object, row.text("object"));
  PGT_TRY(o.definition, row.text("definition"));
  return o;
}

// $1 oid table: the rows of UsedObject, in no particular order. Objects of
// the bootstrap (OIDs below 16384) are the same everywhere and left out.
extern const std::string_view kUsedObjectsStatement;

// Fails, naming the table, the user and the object, unless both sides give
// the same objects with the same definitions for the same users. `table` is
// the local description, which gives the table's name.
std::expected<void, Error> compare_used_objects(const pgt_describer::TableInfo& table,
                                                const pgt_describer::ReservedWords& reserved,
                                                std::span<const UsedObject> local,
                                                std::span<const UsedObject> remote);

}  // namespace relgraft
