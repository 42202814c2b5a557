/*
 * Writes the DDL for an index. Either the server's index definition is followed by the clustering,
 * per-column statistics and replica identity statements, or the ALTER TABLE ADD CONSTRAINT form is
 * used for an index that backs a primary key, unique or exclusion constraint. The two public
 * functions split indexes by whether IndexInfo::constraint is set, so each index goes through
 * exactly one of them. Both share the CLUSTER ON and REPLICA IDENTITY helpers. Key column lists
 * are rebuilt from indkey only when the constraint has no server definition.
 */
#include <algorithm>
#include <string>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"

namespace relgraft::pgt_describer {

namespace {

void append_cluster_on(std::string& out, const IndexInfo& index, std::string_view table_name,
                       std::string_view index_name) {
  if (!index.indisclustered) return;
  out += "\nALTER TABLE ";
  out += table_name;
  out += " CLUSTER ON ";
  out += index_name;
  out += ";\n";
}

void append_replica_identity(std::string& out, const IndexInfo& index,
                             std::string_view table_name, std::string_view index_name) {
  if (!index.indisreplident) return;
  out += "\nALTER TABLE ONLY ";
  out += table_name;
  out += " REPLICA IDENTITY USING INDEX ";
  out += index_name;
  out += ";\n";
}

// The name of a table column number as an index key, system columns included.
std::optional<std::string> column_name(const TableInfo& table, int16_t number,
                                       const ReservedWords& reserved) {
  static constexpr const char* kSystemColumns[] = {"ctid", "xmin", "cmin",
                                                   "xmax", "cmax", "tableoid"};
  // Column numbers are 1-based into attrs, so number 3 reads attrs[2].
  if (number >= 1 && static_cast<size_t>(number) <= table.attrs.size())
    return fmt_id(table.attrs[static_cast<size_t>(number) - 1].attname, reserved);
  // Negative numbers name system columns: -1 gives ctid and -6 gives tableoid, through index
  // -number - 1.
  if (number <= -1 && number >= -6) return fmt_id(kSystemColumns[-number - 1], reserved);
  return std::nullopt;
}

// Appends the names of indkey[from, to) joined by ", ", stopping at an
// expression column (0) or the end of indkey.
bool append_key_columns(std::string& out, const IndexInfo& index, const TableInfo& table,
                        int from, int to, const ReservedWords& reserved) {
  const int end = std::min<int>(to, static_cast<int>(index.indkey.size()));
  for (int i = from; i < end; ++i) {
    const int16_t number = index.indkey[static_cast<size_t>(i)];
    // An expression column ends the list quietly, so only the plain columns before it are written.
    if (number == 0) break;
    auto name = column_name(table, number, reserved);
    // A number outside both ranges makes the whole constraint unwritable, and the caller then
    // returns nullopt.
    if (!name) return false;
    if (i > from) out += ", ";
    out += *name;
  }
  return true;
}

}  // namespace

std::string dump_index_info_only(const IndexInfo& index, const TableInfo& table,
                                 const ReservedWords& reserved) {
  // A constraint-backed index is left to dump_index_constraint_only, and here yields no text.
  if (index.constraint) return std::string();
  const std::string table_name = fmt_qualified_dumpable(table.object, reserved);
  const std::string index_name = fmt_id(index.object.name, reserved);
  std::string out = index.indexdef + ";\n";
  append_cluster_on(out, index, table_name, index_name);
  // Statistics are written only when both arrays are present, non-empty and of equal length, so
  // each column number is paired with its value at the same position.
  if (index.indstatcols && index.indstatvals && !index.indstatcols->empty() &&
      index.indstatcols->size() == index.indstatvals->size()) {
    const std::string qualified_index = fmt_qualified_dumpable(index.object, reserved);
    for (size_t i = 0; i < index.indstatcols->size(); ++i) {
      out += "ALTER INDEX ";
      out += qualified_index;
      out += " ALTER COLUMN ";
      out += std::to_string((*index.indstatcols)[i]);
      out += " SET STATISTICS ";
      out += std::to_string((*index.indstatvals)[i]);
      out += ";\n";
    }
  }
  append_replica_identity(out, index, table_name, index_name);
  return out;
}

std::optional<std::string> dump_index_constraint_only(const IndexInfo& index,
                                                      const TableInfo& table,
                                                      const ReservedWords& reserved) {
  if (!index.constraint) return std::nullopt;
  const IndexConstraint& constraint = *index.constraint;
  const char kind = constraint.info.contype;
  // Other constraint kinds are not written through an index.
  if (kind != 'p' && kind != 'u' && kind != 'x') return std::nullopt;

  const std::string table_name = fmt_qualified_dumpable(table.object, reserved);
  std::string out = "ALTER TABLE ONLY " + table_name + "\n    ADD CONSTRAINT " +
                    fmt_id(constraint.info.object.name, reserved) + " ";
  // The server's definition, when present, replaces the rebuilt column list, options and
  // deferrability.
  if (constraint.info.condef) {
    out += *constraint.info.condef;
    out += ";\n";
  } else {
    out += kind == 'p' ? "PRIMARY KEY" : "UNIQUE";
    out += " (";
    if (!append_key_columns(out, index, table, 0, index.indnkeyatts, reserved))
      return std::nullopt;
    // Columns past indnkeyatts are included, not key, columns. For example, indnkeyatts 2 and
    // indnatts 3 give "(a, b) INCLUDE (c)".
    if (index.indnkeyatts < index.indnatts) {
      out += ") INCLUDE (";
      if (!append_key_columns(out, index, table, index.indnkeyatts, index.indnatts, reserved))
        return std::nullopt;
    }
    out += ')';
    if (index.indreloptions) {
      out += " WITH (";
      append_reloptions(out, "", *index.indreloptions, reserved);
      out += ')';
    }
    if (constraint.condeferrable) {
      out += " DEFERRABLE";
      if (constraint.condeferred) out += " INITIALLY DEFERRED";
    }
    out += ";\n";
  }
  const std::string index_name = fmt_id(index.object.name, reserved);
  append_cluster_on(out, index, table_name, index_name);
  append_replica_identity(out, index, table_name, index_name);
  return out;
}

}  // namespace relgraft::pgt_describer
