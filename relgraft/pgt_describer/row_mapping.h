/*
 * Functions templated on RowSource that read one result row each into a model value. They name
 * each column by its output name and map a NULL either to a std::optional or, through null_as, to
 * a fixed default such as 0, "" or ' '. The readers for parts of a relation take the owning
 * TableInfo to copy its shared schema name and consult its relkind or ispartition, and they take
 * the mask as the new object's components. The rules functions settle the values that depend on
 * several columns. A row-source error ends a reader at once, and the describer's own errors are
 * built with R::custom.
 */
#pragma once

// The mapping from the rows of the catalog statements to the model: which
// columns are read, in which order, and how NULLs map. Every reader uses these,
// whatever its row source.

#include <memory>
#include <optional>
#include <string>

#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/quoting.h"
#include "relgraft/pgt_describer/row_source.h"
#include "relgraft/pgt_describer/rules.h"

namespace relgraft::pgt_describer {

// A row of the table-info statement: the relation without its lists.
template <RowSource R>
Result<TableInfo, typename R::Error> read_table_info(const R& row, uint32_t mask) {
  TableInfo t;
  // Both ACL lists are read before the rest because components_by_relation needs to know whether
  // either one is non-NULL.
  PGT_TRY(t.relacl, row.opt_text_list("relacl"));
  PGT_TRY(t.rrelacl, row.opt_text_list("rrelacl"));
  PGT_TRY(t.relkind, row.ch("relkind"));
  std::optional<uint32_t> components =
      components_by_relation(t.relkind, t.relacl.has_value() || t.rrelacl.has_value(), mask);
  // For example, relkind 'c' always yields 0 and a present ACL yields the whole mask. Otherwise
  // changed_acl is read here, and only here, and the ACL bit is cleared when the ACL is unchanged.
  if (!components) {
    PGT_TRY(const bool changed_acl, row.boolean("changed_acl"));
    components = components_by_column_acl(mask, changed_acl);
  }
  t.object.components = *components;
  PGT_TRY(const std::optional<uint32_t> owning_tab, row.opt_oid("owning_tab"));
  // owning_col is read only for a relation with an owning table, and a NULL there becomes 0.
  if (owning_tab) {
    t.owning_tab = *owning_tab;
    PGT_TRY(t.owning_col, null_as(row.opt_i32("owning_col"), 0));
  }
  PGT_TRY(t.object.tableoid, row.oid("tableoid"));
  PGT_TRY(t.object.oid, row.oid("oid"));
  PGT_TRY(t.object.name, row.text("relname"));
  PGT_TRY(std::optional<std::string> nspname, row.opt_text("relnamespace"));
  // A shared pointer lets the constraints, indexes and triggers read later share the schema name
  // by copying the pointer. A NULL schema leaves it empty.
  if (nspname) t.object.namespace_name = std::make_shared<const std::string>(std::move(*nspname));
  PGT_TRY(t.rolname, row.text("rolname"));
  PGT_TRY(t.relpersistence, row.ch("relpersistence"));
  PGT_TRY(t.relhasindex, row.boolean("relhasindex"));
  PGT_TRY(t.relhasrules, row.boolean("relhasrules"));
  PGT_TRY(t.relhastriggers, row.boolean("relhastriggers"));
  PGT_TRY(t.relrowsecurity, row.boolean("relrowsecurity"));
  PGT_TRY(t.relforcerowsecurity, row.boolean("relforcerowsecurity"));
  PGT_TRY(t.relhasoids, row.boolean("relhasoids"));
  PGT_TRY(t.relispopulated, row.boolean("relispopulated"));
  PGT_TRY(t.relreplident, row.ch("relreplident"));
  PGT_TRY(t.relpages, row.i32("relpages"));
  PGT_TRY(t.relfrozenxid, row.i64("relfrozenxid"));
  PGT_TRY(t.relminmxid, row.i64("relminmxid"));
  // A relation without a TOAST table has NULLs in these three columns, which become 0.
  PGT_TRY(t.toid, null_as(row.opt_oid("toid"), 0));
  PGT_TRY(t.tfrozenxid, null_as(row.opt_i64("tfrozenxid"), 0));
  PGT_TRY(t.tminmxid, null_as(row.opt_i64("tminmxid"), 0));
  PGT_TRY(t.reloftype, row.opt_text("reloftype"));
  PGT_TRY(t.relchecks, row.i16("relchecks"));
  PGT_TRY(t.reltablespace, null_as(row.opt_text("reltablespace"), ""));
  PGT_TRY(t.reloptions, row.opt_text_list("reloptions"));
  PGT_TRY(t.checkoption, row.opt_text("checkoption"));
  PGT_TRY(t.toast_reloptions, row.opt_text_list("toast_reloptions"));
  PGT_TRY(t.amname, row.opt_text("amname"));
  PGT_TRY(t.is_identity_sequence, row.boolean("is_identity_sequence"));
  PGT_TRY(t.partkeydef, null_as(row.opt_text("partkeydef"), ""));
  PGT_TRY(t.ispartition, row.boolean("ispartition"));
  PGT_TRY(t.partbound, null_as(row.opt_text("partbound"), ""));
  return t;
}

// A row of the attribute statement. Absent when the row's column number is
// not the expected one (the row is skipped).
template <RowSource R>
Result<std::optional<AttrInfo>, typename R::Error> read_attr(const R& row, int16_t expected_attnum,
                                                             const TableInfo& table) {
  // The column number is checked before anything else, so a skipped row costs no further reads.
  PGT_TRY(const int16_t attnum, row.i16("attnum"));
  if (attnum != expected_attnum) return std::optional<AttrInfo>();
  AttrInfo a;
  PGT_TRY(a.attisdropped, row.boolean("attisdropped"));
  PGT_TRY(a.attislocal, row.boolean("attislocal"));
  PGT_TRY(a.attname, row.text("attname"));
  PGT_TRY(a.atttypname, null_as(row.opt_text("atttypname"), ""));
  PGT_TRY(a.atttypmod, row.i32("atttypmod"));
  PGT_TRY(a.attstattarget, row.i32("attstattarget"));
  PGT_TRY(a.attstorage, row.ch("attstorage"));
  // A NULL type storage becomes ' '.
  PGT_TRY(a.typstorage, null_as(row.opt_ch("typstorage"), ' '));
  PGT_TRY(a.attidentity, row.ch("attidentity"));
  PGT_TRY(a.attgenerated, row.ch("attgenerated"));
  PGT_TRY(a.attlen, row.i16("attlen"));
  PGT_TRY(a.attalign, row.ch("attalign"));
  PGT_TRY(a.attbyval, row.boolean("attbyval"));
  PGT_TRY(a.attoptions, null_as(row.opt_text("attoptions"), ""));
  PGT_TRY(a.attcollation, row.oid("attcollation"));
  PGT_TRY(a.attfdwoptions, row.text("attfdwoptions"));
  PGT_TRY(a.attmissingval,
          null_as(row.opt_text("attmissingval"), ""));
  PGT_TRY(a.attnotnull, row.boolean("attnotnull"));
  PGT_TRY(a.adsrc, row.opt_text("adsrc"));
  // Computed last because it reads the finished AttrInfo together with the table's relkind and
  // ispartition.
  a.default_is_separate = default_is_separate(a, table.relkind, table.ispartition);
  return std::optional<AttrInfo>(std::move(a));
}

template <RowSource R>
Result<ConstraintInfo, typename R::Error> read_check_constraint(const R& row,
                                                                const TableInfo& table,
                                                                uint32_t mask) {
  ConstraintInfo c;
  c.object.namespace_name = table.object.namespace_name;
  c.object.components = mask;
  c.contype = 'c';
  PGT_TRY(c.object.tableoid, row.oid("tableoid"));
  PGT_TRY(c.object.oid, row.oid("oid"));
  PGT_TRY(c.object.name, row.text("conname"));
  PGT_TRY(c.condef, row.opt_text("consrc"));
  PGT_TRY(c.conislocal, row.boolean("conislocal"));
  PGT_TRY(const bool convalidated, row.boolean("convalidated"));
  // A partition must carry its parent's checks before ATTACH PARTITION, so an
  // inherited one stays in the CREATE statement even when not validated.
  c.separate = !convalidated && !(table.ispartition && !c.conislocal);
  return c;
}

// Takes the schema pointer directly so that the table-list path can give each row a schema of its
// own. A foreign key is always local and always written separately.
template <RowSource R>
Result<ConstraintInfo, typename R::Error> read_foreign_key(const R& row, SharedNamespace namespace_name,
                                                           uint32_t mask) {
  ConstraintInfo c;
  c.object.namespace_name = std::move(namespace_name);
  c.object.components = mask;
  c.contype = 'f';
  c.conislocal = true;
  c.separate = true;
  PGT_TRY(c.object.tableoid, row.oid("tableoid"));
  PGT_TRY(c.object.oid, row.oid("oid"));
  PGT_TRY(c.object.name, row.text("conname"));
  PGT_TRY(c.condef, row.opt_text("condef"));
  PGT_TRY(c.confrelid, row.oid("confrelid"));
  return c;
}

// Passes on the table's shared schema pointer.
template <RowSource R>
Result<ConstraintInfo, typename R::Error> read_foreign_key(const R& row, const TableInfo& table,
                                                           uint32_t mask) {
  return read_foreign_key(row, table.object.namespace_name, mask);
}

// A row of the table-list foreign-key statement; each row gets schema values
// of its own.
template <RowSource R>
Result<TableListForeignKey, typename R::Error> read_table_list_foreign_key(const R& row,
                                                                           uint32_t mask) {
  TableListForeignKey f;
  PGT_TRY(f.conrelid, row.oid("conrelid"));
  PGT_TRY(f.is_cross, row.boolean("is_cross"));
  PGT_TRY(std::optional<std::string> nspname, row.opt_text("relnamespace"));
  SharedNamespace namespace_name;
  if (nspname) namespace_name = std::make_shared<const std::string>(std::move(*nspname));
  PGT_TRY(f.key, read_foreign_key(row, std::move(namespace_name), mask));

  PGT_TRY(f.root_conrelid, row.oid("root_conrelid"));
  PGT_TRY(std::optional<std::string> root_nspname, row.opt_text("root_relnamespace"));
  // The root starts as a copy of the key, so its tableoid, components, contype, conislocal and
  // separate stay the key's. Only its schema, oid, name, definition and referenced table are
  // replaced from the root columns.
  f.root = f.key;
  f.root.object.namespace_name =
      root_nspname ? std::make_shared<const std::string>(std::move(*root_nspname)) : SharedNamespace();
  PGT_TRY(f.root.object.oid, row.oid("root_oid"));
  PGT_TRY(f.root.object.name, row.text("root_conname"));
  PGT_TRY(f.root.condef, row.opt_text("root_condef"));
  PGT_TRY(f.root.confrelid, row.oid("root_confrelid"));
  return f;
}

template <RowSource R>
Result<IndexInfo, typename R::Error> read_index(const R& row, const TableInfo& table,
                                                uint32_t mask) {
  IndexInfo x;
  x.object.namespace_name = table.object.namespace_name;
  x.object.components = mask;
  // A NULL contype becomes ' ', which matches no constraint kind, so the index gets no constraint.
  PGT_TRY(const char contype, null_as(row.opt_ch("contype"), ' '));
  PGT_TRY(x.object.tableoid, row.oid("tableoid"));
  PGT_TRY(x.object.oid, row.oid("oid"));
  PGT_TRY(x.object.name, row.text("indexname"));
  PGT_TRY(x.indexdef, row.text("indexdef"));
  PGT_TRY(x.indnkeyatts, row.i16("indnkeyatts"));
  PGT_TRY(x.indnatts, row.i16("indnatts"));
  PGT_TRY(x.tablespace, null_as(row.opt_text("tablespace"), ""));
  PGT_TRY(x.indreloptions, row.opt_text_list("indreloptions"));
  PGT_TRY(x.indstatcols, row.opt_i16_list("indstatcols"));
  PGT_TRY(x.indstatvals, row.opt_i32_list("indstatvals"));
  PGT_TRY(x.indkey, row.i16_list("indkey"));
  PGT_TRY(x.indisclustered, row.boolean("indisclustered"));
  PGT_TRY(x.indisreplident, row.boolean("indisreplident"));
  PGT_TRY(x.parentidx, row.opt_oid("parentidx"));
  // Only a primary key ('p'), a unique ('u') or an exclusion ('x') constraint reads the constraint
  // columns. For any other index they are never touched.
  if (contype != 'p' && contype != 'u' && contype != 'x') return x;

  IndexConstraint c;
  c.info.object.namespace_name = table.object.namespace_name;
  c.info.object.components = mask;
  c.info.contype = contype;
  c.info.conislocal = true;
  c.info.separate = true;
  PGT_TRY(c.info.object.tableoid, row.oid("contableoid"));
  PGT_TRY(c.info.object.oid, row.oid("conoid"));
  PGT_TRY(c.info.object.name, row.text("conname"));
  PGT_TRY(c.info.condef, row.opt_text("condef"));
  // The deferral flags map NULL to false.
  PGT_TRY(c.condeferrable,
          null_as(row.opt_boolean("condeferrable"), false));
  PGT_TRY(c.condeferred,
          null_as(row.opt_boolean("condeferred"), false));
  x.constraint = std::move(c);
  return x;
}

template <RowSource R>
Result<TriggerInfo, typename R::Error> read_trigger(const R& row, const TableInfo& table,
                                                    uint32_t mask) {
  TriggerInfo t;
  t.object.namespace_name = table.object.namespace_name;
  t.object.components = mask;
  PGT_TRY(t.object.tableoid, row.oid("tableoid"));
  PGT_TRY(t.object.oid, row.oid("oid"));
  PGT_TRY(t.object.name, row.text("tgname"));
  PGT_TRY(t.tgenabled, row.ch("tgenabled"));
  PGT_TRY(t.tgdef, row.opt_text("tgdef"));
  return t;
}

template <RowSource R>
Result<InheritedTrigger, typename R::Error> read_inherited_trigger(const R& row) {
  InheritedTrigger t;
  PGT_TRY(t.tgname, row.text("tgname"));
  PGT_TRY(t.tgenabled, row.ch("tgenabled"));
  PGT_TRY(t.parent_tgenabled, row.ch("parent_tgenabled"));
  return t;
}

template <RowSource R>
Result<ForeignKeyTrigger, typename R::Error> read_foreign_key_trigger(const R& row) {
  ForeignKeyTrigger t;
  PGT_TRY(t.tgenabled, row.ch("tgenabled"));
  PGT_TRY(t.relnamespace, row.opt_text("relnamespace"));
  PGT_TRY(t.relname, row.text("relname"));
  PGT_TRY(t.funcnamespace, row.opt_text("funcnamespace"));
  PGT_TRY(t.funcname, row.text("funcname"));
  return t;
}

template <RowSource R>
Result<ParentEntry, typename R::Error> read_parent(const R& row) {
  ParentEntry p;
  PGT_TRY(p.inhparent, row.oid("inhparent"));
  PGT_TRY(p.nspname, row.opt_text("nspname"));
  PGT_TRY(p.relname, null_as(row.opt_text("relname"), ""));
  return p;
}

template <RowSource R>
Result<uint32_t, typename R::Error> read_owned_sequence(const R& row) {
  // One column, the owned sequence's oid.
  return row.oid("seqoid");
}

template <RowSource R>
Result<CommentEntry, typename R::Error> read_comment(const R& row) {
  CommentEntry c;
  PGT_TRY(c.description,
          null_as(row.opt_text("description"), ""));
  PGT_TRY(c.objsubid, row.i32("objsubid"));
  return c;
}

template <RowSource R>
Result<SecLabelEntry, typename R::Error> read_sec_label(const R& row) {
  SecLabelEntry l;
  PGT_TRY(l.label, null_as(row.opt_text("label"), ""));
  PGT_TRY(l.provider, null_as(row.opt_text("provider"), ""));
  PGT_TRY(l.objsubid, row.i32("objsubid"));
  return l;
}

template <RowSource R>
Result<SequenceInfo, typename R::Error> read_sequence_info(const R& row) {
  SequenceInfo s;
  // A NULL type becomes "", which sequence_default_bounds rejects, and the reader then fails
  // through R::custom with that message.
  PGT_TRY(s.seqtype, null_as(row.opt_text("seqtypid"), ""));
  PGT_TRY(s.start, row.i64("seqstart"));
  PGT_TRY(s.increment, row.i64("seqincrement"));
  PGT_TRY(s.max, row.i64("seqmax"));
  PGT_TRY(s.min, row.i64("seqmin"));
  PGT_TRY(s.cache, row.i64("seqcache"));
  PGT_TRY(s.cycle, row.boolean("seqcycle"));
  // The defaults depend on the type and on the sign of the increment, and are stored next to the
  // actual min and max.
  auto bounds = sequence_default_bounds(s.seqtype, s.increment);
  if (!bounds) return std::unexpected(R::custom(std::move(bounds.error().text)));
  s.default_min = bounds->default_min;
  s.default_max = bounds->default_max;
  return s;
}

// The collation's printable name: qualified and quoted.
template <RowSource R>
Result<std::string, typename R::Error> read_collation_name(const R& row,
                                                          const ReservedWords& reserved) {
  PGT_TRY(const std::optional<std::string> nspname, row.opt_text("collnamespace"));
  PGT_TRY(const std::string collname, row.text("collname"));
  // A NULL schema gives the collation name alone, quoted as needed.
  return fmt_qualified_dumpable(nspname, collname, reserved);
}

// A view's query without the ";" the server ends it with.
template <RowSource R>
Result<std::string, typename R::Error> read_view_definition(const R& row) {
  PGT_TRY(std::string viewdef, row.text("viewdef"));
  // An empty text, or one not ending in ';', is an error. "SELECT 1;" becomes "SELECT 1".
  if (viewdef.empty() || viewdef.back() != ';')
    return std::unexpected(R::custom("result pg_catalog.pg_get_viewdef() must trailed by ';'"));
  viewdef.pop_back();
  return viewdef;
}

// A keyword that belongs to the reserved-word set, or absent.
template <RowSource R>
Result<std::optional<std::string>, typename R::Error> read_reserved_word(const R& row) {
  PGT_TRY(const int16_t word_type, row.i16("word_type"));
  // A type of 0 means the word is not reserved, and its text is then never read.
  if (word_type == 0) return std::optional<std::string>();
  PGT_TRY(std::string word, row.text("word"));
  return std::optional<std::string>(std::move(word));
}

template <RowSource R>
Result<ForeignTableOptions, typename R::Error> read_foreign_table(const R& row) {
  ForeignTableOptions f;
  PGT_TRY(f.srvname, row.opt_text("srvname"));
  PGT_TRY(f.ftoptions, row.opt_text("ftoptions"));
  return f;
}

}  // namespace relgraft::pgt_describer
