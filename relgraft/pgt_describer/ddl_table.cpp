/*
 * Writes one relation's CREATE statement followed by the per-column ALTER statements that CREATE
 * cannot express. The statement covers the column and inline-constraint list, INHERITS, PARTITION
 * BY or SERVER, WITH and OPTIONS lists. A materialized view skips the element list and writes its
 * query WITH NO DATA. A partition's attach text comes after the CREATE. Column definitions come
 * from dump_attribute_for_table_schema_only, and any error it reports is passed back unchanged.
 */
#include <string>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/quoting.h"
#include "relgraft/pgt_describer/rules.h"

namespace relgraft::pgt_describer {

namespace {

bool has_options(const std::optional<std::vector<std::string>>& options) {
  return options.has_value() && !options->empty();
}

const char* storage_word(char storage) {
  switch (storage) {
    case 'e': return "EXTERNAL";
    case 'm': return "MAIN";
    case 'p': return "PLAIN";
    case 'x': return "EXTENDED";
    default: return nullptr;
  }
}

// The parenthesised list of printed columns and in-line check constraints.
std::expected<void, BuildError> append_element_list(std::string& out, const TableInfo& table,
                                                    const CollationMap* collations,
                                                    const ReservedWords& reserved) {
  bool any = false;
  for (const AttrInfo& column : table.attrs) {
    if (!is_printed(column, table.ispartition)) continue;
    auto definition = dump_attribute_for_table_schema_only(column, table, collations, reserved);
    if (!definition) return std::unexpected(std::move(definition.error()));
    // A printed column may still yield no definition; it is skipped without opening the list.
    if (definition->empty()) continue;
    out += any ? "," : " (";
    out += "\n    ";
    out += *definition;
    any = true;
  }
  for (const ConstraintInfo& constraint : table.constraints) {
    // A constraint is written inline unless it is marked separate; an inherited one is written
    // only inside a partition.
    if (constraint.separate || !(constraint.conislocal || table.ispartition)) continue;
    out += any ? ",\n    " : " (\n    ";
    out += "CONSTRAINT ";
    out += fmt_id(constraint.object.name, reserved);
    out += ' ';
    if (constraint.condef) out += *constraint.condef;
    any = true;
  }
  // An empty element list still needs "()", except for a typed table (OF type), whose columns come
  // from the type.
  if (any)
    out += "\n)";
  else if (!table.reloftype)
    out += " (\n)";
  return {};
}

void append_column_statements(std::string& out, const TableInfo& table, std::string_view qualified,
                              const ReservedWords& reserved) {
  for (const AttrInfo& column : table.attrs) {
    if (column.attisdropped) continue;
    std::string prefix = "ALTER TABLE ONLY ";
    prefix += qualified;
    prefix += " ALTER COLUMN ";
    prefix += fmt_id(column.attname, reserved);
    // An unprinted column gets NOT NULL here only when no parent already supplies it through
    // inheritance.
    if (!is_printed(column, table.ispartition) && column.attnotnull &&
        !column.inherited_not_null)
      out += prefix + " SET NOT NULL;\n";
    // A negative target means none is set.
    if (column.attstattarget >= 0)
      out += prefix + " SET STATISTICS " + std::to_string(column.attstattarget) + ";\n";
    // Storage is written only where it differs from the type's default, and an unknown code writes
    // nothing.
    if (column.attstorage != column.typstorage) {
      if (const char* word = storage_word(column.attstorage))
        out += prefix + " SET STORAGE " + word + ";\n";
    }
    if (!column.attoptions.empty()) out += prefix + " SET (" + column.attoptions + ");\n";
    if (table.relkind == 'f' && !column.attfdwoptions.empty()) {
      out += "ALTER FOREIGN TABLE ";
      out += qualified;
      out += " ALTER COLUMN ";
      out += fmt_id(column.attname, reserved);
      out += " OPTIONS (\n    ";
      out += column.attfdwoptions;
      out += "\n);\n";
    }
  }
}

}  // namespace

std::expected<std::string, BuildError> dump_table_schema_only(
    std::string_view kind_word, const TableInfo& table, const std::vector<ParentEntry>& parents,
    const ReservedWords& reserved, const std::optional<std::string>& srvname,
    const std::optional<std::string>& ftoptions, const CollationMap* collations,
    std::string_view attach_text, std::string_view view_query) {
  const std::string qualified = fmt_qualified_dumpable(table.object, reserved);
  std::string out = "CREATE ";
  if (table.relpersistence == 'u') out += "UNLOGGED ";
  out += kind_word;
  out += ' ';
  out += qualified;
  if (table.reloftype) {
    out += " OF ";
    out += *table.reloftype;
  }

  // Materialized views take their columns from the query, so they get no element list, INHERITS or
  // partition key.
  if (table.relkind != 'm') {
    if (auto listed = append_element_list(out, table, collations, reserved); !listed)
      return std::unexpected(std::move(listed.error()));
    // Partitions take their parent through the attach text rather than INHERITS.
    if (!parents.empty() && !table.ispartition) {
      out += "\nINHERITS (";
      for (size_t i = 0; i < parents.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt_qualified_dumpable(parents[i].nspname, parents[i].relname, reserved);
      }
      out += ')';
    }
    if (table.relkind == 'p' && !table.partkeydef.empty()) {
      out += "\nPARTITION BY ";
      out += table.partkeydef;
    } else if (table.relkind == 'f' && srvname) {
      out += "\nSERVER ";
      out += fmt_id(*srvname, reserved);
    }
  }

  // An empty option list would write "WITH ()", which does not parse.
  const bool own_options = has_options(table.reloptions);
  const bool toast_options = has_options(table.toast_reloptions);
  if (own_options || toast_options) {
    out += "\nWITH (";
    if (own_options) append_reloptions(out, "", *table.reloptions, reserved);
    if (toast_options) {
      if (own_options) out += ", ";
      append_reloptions(out, "toast.", *table.toast_reloptions, reserved);
    }
    out += ')';
  }
  if (ftoptions) {
    out += "\nOPTIONS (\n    ";
    out += *ftoptions;
    out += "\n)";
  }
  if (table.relkind == 'm') {
    out += " AS\n";
    out += view_query;
    out += "\n  WITH NO DATA;\n";
  } else {
    out += ";\n";
  }
  // attach_text is appended as given, so it must carry its own terminator.
  if (table.ispartition) out += attach_text;
  append_column_statements(out, table, qualified, reserved);
  return out;
}

}  // namespace relgraft::pgt_describer
