#pragma once

// The objects that computed what a table's files hold beyond its columns'
// plain values, on one side of an import: the functions (with their
// argument lists, support functions and SET options), operators,
// collations, text search configurations and dictionaries and operator
// classes that its indexes (keys and predicates), CHECK constraints, stored
// generated columns, the constraints of the domains its columns use and the
// partition keys of the tables it is a partition of refer to; the
// user-defined types reached through its columns' and index keys' types and
// through what its expressions depend on (enums by their labels in order,
// domains by base type and constraints, composite types by their fields'
// types, base types by their input, output, receive, send and type modifier
// input functions, length, alignment, passing by value, storage and array
// delimiter), with their default btree and hash operator classes and the
// collations of the domains and composite fields among them; and the range
// types reached so (subtype, its operator class, collation, canonical and
// subtype difference functions). The definitions are compared, not the names: an index built
// under another function or collation is out of order or points at the
// wrong rows on the other server, and a range ordered or normalised
// otherwise breaks the local server's own rules.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft {

// One row of the statement: what uses the object ("index public.t_norm",
// "column b", "field f of type public.pair", "partition key of its parent"),
// the object ("function public.norm", "range type public.span") and its
// definition as text.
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

// $1 oid table: the rows of UsedObject, in no particular order. The
// server's own types, functions, operators and operator classes (OIDs below
// 16384) are the same everywhere and left out; its collations and text
// search configurations and dictionaries are compared like the others.
extern const std::string_view kUsedObjectsStatement;

// Fails, naming the table, the user and the object, unless both sides give
// the same objects with the same definitions for the same users. `table` is
// the local description, which gives the table's name.
std::expected<void, Error> compare_used_objects(const pgt_describer::TableInfo& table,
                                                const pgt_describer::ReservedWords& reserved,
                                                std::span<const UsedObject> local,
                                                std::span<const UsedObject> remote);

}  // namespace relgraft
