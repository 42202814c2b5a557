/*
 * Propagates inherited column facts from parents to children before DDL is written.
 * fill_inheritance_flag visits the relation's ancestors depth-first, each once, through the done
 * flag in ParentsMap, so every parent's columns are settled before its child's. For each of the
 * child's columns it merges what same-named parent columns give: NOT NULL, generation, and
 * defaults. It then decides whether a default must be written as a separate statement.
 */
#include "relgraft/pgt_describer/inheritance.h"

#include "relgraft/pgt_describer/rules.h"

namespace relgraft::pgt_describer {

namespace {

const AttrInfo* find_column(const TableInfo& table, const std::string& name) {
  for (const AttrInfo& column : table.attrs)
    if (column.attname == name) return &column;
  return nullptr;
}

struct FromParents {
  bool not_null = false;
  bool generated = false;
  bool has_default = false;
  bool same_default = false;  // some parent's default is the column's own
};

FromParents look_at_parents(const AttrInfo& column, const std::vector<const TableInfo*>& parents) {
  FromParents found;
  for (const TableInfo* parent : parents) {
    const AttrInfo* same = find_column(*parent, column.attname);
    if (same == nullptr) continue;
    found.not_null |= same->attnotnull;
    found.generated |= same->attgenerated == 's';
    found.has_default |= same->adsrc.has_value();
    // True only when the column has its own default and some parent's default text is identical to
    // it.
    found.same_default |= column.adsrc.has_value() && same->adsrc == column.adsrc;
  }
  return found;
}

}  // namespace

void fill_inheritance_flag(uint32_t oid, ParentsMap& parents_map, TablesMap& tables) {
  auto record = parents_map.find(oid);
  if (record == parents_map.end() || record->second.done) return;
  // Marked before the recursion, so a relation reached twice, or through a cycle, is processed
  // only once.
  record->second.done = true;
  if (record->second.parents.empty()) return;

  // The recursion inserts nothing, so references into the maps stay valid.
  const std::vector<uint32_t>& parent_oids = record->second.parents;
  std::vector<const TableInfo*> parents;
  for (uint32_t parent : parent_oids) {
    fill_inheritance_flag(parent, parents_map, tables);
    if (auto found = tables.find(parent); found != tables.end()) parents.push_back(&found->second);
  }

  auto self = tables.find(oid);
  if (self == tables.end()) return;
  TableInfo& table = self->second;
  // Sequences, views and materialized views have no inherited column flags to fill.
  if (table.relkind == 'S' || table.relkind == 'v' || table.relkind == 'm') return;

  for (AttrInfo& column : table.attrs) {
    if (column.attisdropped) continue;
    const FromParents found = look_at_parents(column, parents);
    column.inherited_not_null = found.not_null;
    column.inherited_generated = found.generated;
    const bool printed = is_printed(column, table.ispartition);
    // A child without a default whose parent has one gets an explicit NULL default. It is written
    // separately when CREATE does not print the column.
    if (found.has_default && !column.adsrc) {
      column.adsrc = "NULL";
      column.default_is_separate = !printed;
    } else if (column.adsrc && !printed && column.attgenerated != 's' && !found.same_default) {
      // CREATE does not write an inherited column: its own default would be
      // lost, unless inheriting gives it anyway.
      column.default_is_separate = true;
    }
  }
}

}  // namespace relgraft::pgt_describer
