/*
 * Builds one column's text for a CREATE statement from its name, type, default or stored
 * generation expression, NOT NULL and COLLATE, adding each part only when the table's rules call
 * for it.
 */
#include <string>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft::pgt_describer {

std::expected<std::string, BuildError> dump_attribute_for_table_schema_only(
    const AttrInfo& column, const TableInfo& table, const CollationMap* collations,
    const ReservedWords& reserved) {
  // A child created with INHERITS takes a generated column's expression from
  // its parent and refuses one of its own; a partition is attached instead.
  const bool expression_from_parent =
      column.attgenerated == 's' && column.inherited_generated && !table.ispartition;
  // A default marked default_is_separate is not written in the column.
  const bool write_default =
      column.adsrc.has_value() && !column.default_is_separate && !expression_from_parent;
  // NOT NULL is written when the column has its own, or always on a partition.
  const bool write_not_null =
      column.attnotnull && (!column.inherited_not_null || table.ispartition);
  const bool typed = table.reloftype.has_value();
  // A column of a typed table gets its type from the table's type, so it is written only when it
  // adds a default or NOT NULL. The empty string tells the caller to leave it out.
  if (typed && !write_default && !write_not_null) return std::string();

  std::string out = fmt_id(column.attname, reserved);
  if (!typed && !column.atttypname.empty()) {
    out += ' ';
    out += column.atttypname;
  }
  if (write_default) {
    if (column.attgenerated == 's') {
      out += " GENERATED ALWAYS AS (";
      out += *column.adsrc;
      out += ") STORED";
    } else {
      out += " DEFAULT ";
      out += *column.adsrc;
    }
  }
  if (write_not_null) out += " NOT NULL";
  if (column.attcollation != 0) {
    const std::string* collation = nullptr;
    if (collations != nullptr) {
      if (auto found = collations->find(column.attcollation); found != collations->end())
        collation = &found->second;
    }
    // A nonzero collation needs a name in the map, and with no map or no entry the whole column
    // fails. For example, collation 12345 named public.mine gives name text NOT NULL COLLATE
    // public.mine.
    if (collation == nullptr)
      return std::unexpected(BuildError{"unknown collation " + std::to_string(column.attcollation) +
                                        " of column \"" + column.attname + "\""});
    out += " COLLATE ";
    out += *collation;
  }
  return out;
}

}  // namespace relgraft::pgt_describer
