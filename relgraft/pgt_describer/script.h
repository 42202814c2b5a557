/*
 * Turns a relation read by fill_table_meta into its whole table script. render_table_script writes
 * the sections in a fixed order: the relation's own definition from dump_table_info, the sequences
 * it owns, separate column defaults, index-backed constraints, the other indexes, triggers, a
 * partition's inherited trigger states, and then foreign keys. Each dump_* function reads extra
 * catalog rows through the connection C and builds its text through a matching *_only builder. The
 * object's components bits decide whether COMMENT ON and SECURITY LABEL statements follow. Builder
 * failures of type BuildError are turned into the connection's own error by lift, so every step
 * returns the same Result type through PGT_TRY and PGT_CHECK.
 */
#pragma once

// The table script: each object's statement with its comment and security
// labels, and the sections of the whole script in their fixed order. The
// catalog reads go through any catalog connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relgraft/pgt_describer/ddl.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/quoting.h"
#include "relgraft/pgt_describer/reader.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft::pgt_describer {

namespace script_detail {

// Turns a builder's BuildError into the connection's error type through C::custom, keeping only
// its text, so builder failures travel on the same Result path as catalog errors; a success value
// is moved through unchanged.
template <CatalogConnection C, class T>
Result<T, typename C::Error> lift(std::expected<T, BuildError> built) {
  if (!built) return std::unexpected(C::custom(std::move(built.error().text)));
  return std::move(*built);
}

// The word that names a relation of the table path in its statements; absent
// for a kind that a table script cannot describe.
inline std::optional<std::string_view> table_kind_word(char relkind) {
  switch (relkind) {
    case 'r':
    // A partitioned table ('p') is created with the same word as a plain table.
    case 'p': return "TABLE";
    case 'v': return "VIEW";
    case 'm': return "MATERIALIZED VIEW";
    case 'f': return "FOREIGN TABLE";
    default: return std::nullopt;
  }
}

// Words for the kinds that table_kind_word rejects, used only to finish the error message of
// dump_table_info; for relkind 'i' the message reads: relation "x" is an index, which a table
// script cannot describe. A sequence ('S') never gets here, because dump_table_info sends it to
// dump_sequence first.
inline std::string_view relkind_name(char relkind) {
  switch (relkind) {
    case 'c': return "a composite type";
    case 'i': return "an index";
    case 'I': return "a partitioned index";
    case 't': return "a TOAST table";
    default: return "of an unknown kind";
  }
}

// Objects that ATTACH PARTITION creates on a partition from its parent's.
inline bool comes_with_attach(const TableInfo& table, const IndexInfo& index) {
  // Both halves are needed: on a partition, an index with a parent index is a clone that ATTACH
  // PARTITION brings along, so render_table_script skips it, while on a table that is not a
  // partition every index is written.
  return table.ispartition && index.parentidx.has_value();
}

// The kind part of COMMENT ON for a constraint: with constraint pk_a on table public.t,
// dump_comment writes COMMENT ON CONSTRAINT pk_a ON public.t IS '...', the table name being passed
// separately as the name.
inline std::string constraint_kind(const ConstraintInfo& constraint,
                                   const ReservedWords& reserved) {
  return "CONSTRAINT " + fmt_id(constraint.object.name, reserved) + " ON";
}

}  // namespace script_detail

// Appends the COMMENT ON statement of an object when it has a comment.
template <CatalogConnection C>
Result<void, typename C::Error> dump_comment(C& conn, uint32_t classoid, uint32_t objoid,
                                            std::string_view kind, std::string_view name,
                                            std::string& target) {
  // kComments orders rows by objsubid, so the object's own comment, with objsubid 0, comes first
  // when there is one; the comments of a relation's columns have other subids and are skipped.
  PGT_TRY(std::vector<CommentEntry> comments, find_comments(conn, classoid, objoid));
  for (const CommentEntry& entry : comments) {
    if (entry.objsubid != 0) continue;
    target += "COMMENT ON ";
    target += kind;
    target += ' ';
    target += name;
    target += " IS ";
    target += quote_str(entry.description);
    target += ";\n";
    // At most one statement is written; an object with no comment of its own leaves target
    // unchanged and still succeeds.
    break;
  }
  return {};
}

// Writes a sequence's statement from its pg_sequence row, then its own comment and security label
// when its components ask for them. owner is the relation the sequence belongs to when
// render_table_script calls this, and null when dump_table_info describes the sequence on its own.
template <CatalogConnection C>
Result<std::string, typename C::Error> dump_sequence(C& conn, const TableInfo& sequence,
                                                    const TableInfo* owner,
                                                    const ReservedWords& reserved) {
  PGT_TRY(const SequenceInfo info, fill_sequence_info(conn, sequence.object.oid));
  PGT_TRY(std::string out,
          script_detail::lift<C>(dump_sequence_only(sequence, info, owner, reserved)));
  const std::string name = fmt_qualified_dumpable(sequence.object, reserved);
  if (sequence.object.components & kComponentComment)
    PGT_CHECK(
        dump_comment(conn, sequence.object.tableoid, sequence.object.oid, "SEQUENCE", name, out));
  if (sequence.object.components & kComponentSecLabel) {
    PGT_TRY(const std::vector<SecLabelEntry> labels,
            find_security_labels(conn, sequence.object.tableoid, sequence.object.oid));
    for (const SecLabelEntry& label : labels) {
      // Only the first label on the sequence itself is written; kSecurityLabels sorts by objsubid
      // and then provider, so with providers a and b, only a's label appears.
      if (label.objsubid != 0) continue;
      out += "SECURITY LABEL FOR " + fmt_id(label.provider, reserved) + " ON SEQUENCE " + name +
             " IS " + quote_str(label.label) + ";\n";
      break;
    }
  }
  return out;
}

// The definition of the relation itself, with its comments and labels.
template <CatalogConnection C>
Result<std::string, typename C::Error> dump_table_info(C& conn, const TableInfo& relation,
                                                      const ReservedWords& reserved) {
  // A sequence takes the sequence path with no owner, so it never reaches the kind check below.
  if (relation.relkind == 'S') return dump_sequence(conn, relation, nullptr, reserved);
  const auto kind_word = script_detail::table_kind_word(relation.relkind);
  // Kinds without a statement word end here with an error naming the kind; a composite type ('c')
  // is one of them, even though kTableInfo can return it.
  if (!kind_word)
    return std::unexpected(C::custom("relation \"" + relation.object.name + "\" is " +
                                     std::string(script_detail::relkind_name(relation.relkind)) +
                                     ", which a table script cannot describe"));
  const std::string qualified = fmt_qualified_dumpable(relation.object, reserved);

  std::string out;
  // A view is written directly here; every other kind goes through dump_table_schema_only.
  if (relation.relkind == 'v') {
    out = "CREATE VIEW " + qualified;
    // kTableInfo has already removed check_option from reloptions and returned it separately as
    // checkoption, so the WITH list and the trailing CHECK OPTION clause never repeat each other;
    // an empty list writes no WITH.
    if (relation.reloptions && !relation.reloptions->empty()) {
      out += " WITH (";
      append_reloptions(out, "", *relation.reloptions, reserved);
      out += ')';
    }
    PGT_TRY(const std::string query, create_view_as_clause(conn, relation.object.oid));
    out += " AS\n" + query;
    if (relation.checkoption) out += "\n  WITH " + *relation.checkoption + " CHECK OPTION";
    out += ";\n";
  } else {
    // Left default-constructed for relations that are not foreign tables, so the schema builder
    // gets an empty server name and empty options for them.
    ForeignTableOptions foreign;
    if (relation.relkind == 'f') {
      PGT_TRY(foreign, get_foreign_table(conn, relation.object.oid));
    }
    // A missing collation map is passed on as a null pointer.
    PGT_TRY(const std::optional<CollationMap> collations,
            get_collations(conn, relation, reserved));
    PGT_TRY(const std::vector<ParentEntry> parents, get_parents(conn, relation.object.oid));
    std::string attach;
    if (relation.ispartition) {
      // A partition needs exactly one parent to name in ATTACH PARTITION; with 0 or 2 parents, the
      // script fails and gives the count in its message.
      if (parents.size() != 1)
        return std::unexpected(C::custom("invalid number of parents " +
                                         std::to_string(parents.size()) + " for table \"" +
                                         relation.object.name + "\""));
      // partbound already holds the bound clause as pg_get_expr renders it, giving for example
      // ALTER TABLE ONLY public.p ATTACH PARTITION public.p1 FOR VALUES FROM (1) TO (10); the text
      // is handed to dump_table_schema_only.
      attach = "ALTER TABLE ONLY " +
               fmt_qualified_dumpable(parents[0].nspname, parents[0].relname, reserved) +
               " ATTACH PARTITION " + qualified + " " + relation.partbound + ";\n";
    }
    std::string query;
    // A materialized view is built through the schema builder but needs its query, read the same
    // way as a view's; for other kinds, query stays empty.
    if (relation.relkind == 'm') {
      PGT_TRY(query, create_view_as_clause(conn, relation.object.oid));
    }
    PGT_TRY(out, script_detail::lift<C>(dump_table_schema_only(
                     *kind_word, relation, parents, reserved, foreign.srvname, foreign.ftoptions,
                     collations ? &*collations : nullptr, attach, query)));
  }

  // Replica identity is written only for tables, partitioned tables and materialized views, and
  // only for FULL ('f') and NOTHING ('n'); any other value writes nothing here.
  if (relation.relkind == 'r' || relation.relkind == 'p' || relation.relkind == 'm') {
    if (relation.relreplident == 'f')
      out += "\nALTER TABLE ONLY " + qualified + " REPLICA IDENTITY FULL;\n";
    else if (relation.relreplident == 'n')
      out += "\nALTER TABLE ONLY " + qualified + " REPLICA IDENTITY NOTHING;\n";
  }
  // FORCE means nothing without ENABLE; dropping ENABLE would silently open the table.
  if (relation.relrowsecurity)
    out += "\nALTER TABLE ONLY " + qualified + " ENABLE ROW LEVEL SECURITY;\n";
  if (relation.relforcerowsecurity)
    out += "\nALTER TABLE ONLY " + qualified + " FORCE ROW LEVEL SECURITY;\n";

  // The relation's components bits decide which trailing statements are written; a cleared bit
  // also skips the catalog query behind it.
  const uint32_t components = relation.object.components;
  if (components & kComponentComment) {
    PGT_TRY(const std::vector<CommentEntry> comments,
            find_comments(conn, relation.object.tableoid, relation.object.oid));
    // The full comment list, column entries included, goes to the builder, unlike dump_comment,
    // which keeps only objsubid 0.
    dump_table_comment_only(relation, comments, *kind_word, qualified, reserved, out);
  }
  if (components & kComponentSecLabel) {
    PGT_TRY(const std::vector<SecLabelEntry> labels,
            find_security_labels(conn, relation.object.tableoid, relation.object.oid));
    dump_table_sec_label_only(relation, labels, *kind_word, qualified, reserved, out);
  }
  // Constraints written inside the CREATE statement get their comments here; separate ones get
  // theirs next to their own statement, and inherited ones (conislocal false) are skipped.
  if (components & kComponentComment) {
    for (const ConstraintInfo& constraint : relation.constraints) {
      if (constraint.separate || !constraint.conislocal) continue;
      PGT_CHECK(dump_comment(conn, constraint.object.tableoid, constraint.object.oid,
                             script_detail::constraint_kind(constraint, reserved), qualified,
                             out));
    }
  }
  // Check constraints that are not validated come after the table, so that
  // the table's rows are not checked against them.
  for (const ConstraintInfo& constraint : relation.constraints) {
    // Only local check constraints marked separate are written here, and each one's comment
    // depends on that constraint's own components, not the relation's.
    if (constraint.contype != 'c' || !constraint.separate || !constraint.conislocal) continue;
    out += dump_check_constraint_only(constraint, relation, reserved);
    if (constraint.object.components & kComponentComment)
      PGT_CHECK(dump_comment(conn, constraint.object.tableoid, constraint.object.oid,
                             script_detail::constraint_kind(constraint, reserved), qualified,
                             out));
  }
  return out;
}

// An index statement, followed by its comment when the index's own components include comments.
template <CatalogConnection C>
Result<std::string, typename C::Error> dump_index_info(C& conn, const IndexInfo& index,
                                                      const TableInfo& table,
                                                      const ReservedWords& reserved) {
  std::string out = dump_index_info_only(index, table, reserved);
  if (index.object.components & kComponentComment)
    PGT_CHECK(dump_comment(conn, index.object.tableoid, index.object.oid, "INDEX",
                           fmt_qualified_dumpable(index.object, reserved), out));
  return out;
}

template <CatalogConnection C>
Result<std::string, typename C::Error> dump_index_constraint(C& conn, const IndexInfo& index,
                                                            const TableInfo& table,
                                                            const ReservedWords& reserved) {
  // An index with no constraint yields an empty string, not an error.
  if (!index.constraint) return std::string();
  std::optional<std::string> text = dump_index_constraint_only(index, table, reserved);
  // An absent text from the builder fails the whole script with a fixed message.
  if (!text) return std::unexpected(C::custom("error on getting index_constraint description"));
  const ConstraintInfo& constraint = index.constraint->info;
  // Only a separate constraint gets its comment here; one written inside the table statement was
  // already commented by dump_table_info.
  if (constraint.separate && (constraint.object.components & kComponentComment))
    PGT_CHECK(dump_comment(conn, constraint.object.tableoid, constraint.object.oid,
                           script_detail::constraint_kind(constraint, reserved),
                           fmt_qualified_dumpable(table.object, reserved), *text));
  return std::move(*text);
}

// Foreign keys are added NOT VALID, so the script does not need the rows of
// the referenced table; a partitioned table does not accept that form.
template <CatalogConnection C>
Result<std::string, typename C::Error> dump_foreign_keys(C& conn, const ConstraintInfo& key,
                                                        const TableInfo& table,
                                                        const ReservedWords& reserved) {
  // Only a foreign key with a definition produces text; anything else yields an empty string
  // before any catalog read.
  if (key.contype != 'f' || !key.condef) return std::string();
  // The third argument is false only for a partitioned table ('p'), the case that cannot take NOT
  // VALID.
  std::string out = dump_foreign_keys_only(key, table, table.relkind != 'p', reserved);
  // ADD CONSTRAINT makes the key's internal triggers anew, each firing.
  PGT_TRY(const std::vector<ForeignKeyTrigger> triggers,
          get_foreign_key_triggers(conn, key.object.oid));
  // Each internal trigger's saved state is appended after the key; kForeignKeyTriggers lists them
  // by schema, table and function, so the states come out in the same order on every run.
  for (const ForeignKeyTrigger& trigger : triggers)
    out += dump_foreign_key_trigger_state_only(key, table, trigger, reserved);
  if (key.separate && (key.object.components & kComponentComment))
    PGT_CHECK(dump_comment(conn, key.object.tableoid, key.object.oid,
                           script_detail::constraint_kind(key, reserved),
                           fmt_qualified_dumpable(table.object, reserved), out));
  return out;
}

// Writes a trigger and always looks up its comment, with no components check.
template <CatalogConnection C>
Result<std::string, typename C::Error> dump_triggers(C& conn, const TriggerInfo& trigger,
                                                    const TableInfo& table,
                                                    const ReservedWords& reserved) {
  std::string out = dump_triggers_only(trigger, table, reserved);
  PGT_CHECK(dump_comment(conn, trigger.object.tableoid, trigger.object.oid,
                         "TRIGGER " + fmt_id(trigger.object.name, reserved) + " ON",
                         fmt_qualified_dumpable(table.object, reserved), out));
  return out;
}

// The states of the triggers a partition has from its parent, where they are
// not the parent triggers': ATTACH PARTITION gives the parent triggers'.
template <CatalogConnection C>
Result<std::string, typename C::Error> dump_inherited_trigger_states(C& conn,
                                                                     const TableInfo& partition,
                                                                     const ReservedWords& reserved) {
  PGT_TRY(const std::vector<InheritedTrigger> triggers,
          get_inherited_triggers(conn, partition.object.oid));
  std::string out;
  for (const InheritedTrigger& trigger : triggers)
    out += dump_inherited_trigger_state_only(trigger, partition, reserved);
  return out;
}

// The whole script of a relation read by fill_table_meta, section by section.
template <CatalogConnection C>
Result<std::string, typename C::Error> render_table_script(C& conn, const TableInfo& relation,
                                                          const ReservedWords& reserved) {
  // The relation's own definition comes first; every later section refers to the relation by name.
  PGT_TRY(std::string script, dump_table_info(conn, relation, reserved));

  PGT_TRY(const std::vector<uint32_t> sequences, get_table_sequences(conn, relation.object.oid));
  for (uint32_t oid : sequences) {
    // Each owned sequence is read afresh with every component on, whatever the relation's own
    // components are.
    PGT_TRY(const TableInfo sequence, fill_table_meta(conn, oid, kComponentsAll));
    PGT_TRY(const std::string text, dump_sequence(conn, sequence, &relation, reserved));
    script += text;
  }

  // After the sequences, so that a default calling one of them finds it.
  const std::string qualified = fmt_qualified_dumpable(relation.object, reserved);
  for (const AttrInfo& column : relation.attrs) {
    // Only defaults marked default_is_separate that also have an expression are written.
    if (!column.default_is_separate || !column.adsrc) continue;
    script += "ALTER TABLE ONLY " + qualified + " ALTER COLUMN " +
              fmt_id(column.attname, reserved) + " SET DEFAULT " + *column.adsrc + ";\n";
  }

  // Constraint-backed indexes go first, through their constraint statement; indexes that ATTACH
  // PARTITION brings along are skipped in this loop and the next.
  for (const IndexInfo& index : relation.indexes) {
    if (!index.constraint || script_detail::comes_with_attach(relation, index)) continue;
    PGT_TRY(const std::string text, dump_index_constraint(conn, index, relation, reserved));
    script += text;
  }
  // Every index not brought by ATTACH PARTITION, constraint-backed ones included, is passed to
  // dump_index_info.
  for (const IndexInfo& index : relation.indexes) {
    if (script_detail::comes_with_attach(relation, index)) continue;
    PGT_TRY(const std::string text, dump_index_info(conn, index, relation, reserved));
    script += text;
  }
  for (const TriggerInfo& trigger : relation.triggers) {
    PGT_TRY(const std::string text, dump_triggers(conn, trigger, relation, reserved));
    script += text;
  }
  // Only a partition has trigger states taken from a parent to restate.
  if (relation.ispartition) {
    PGT_TRY(const std::string text, dump_inherited_trigger_states(conn, relation, reserved));
    script += text;
  }
  // Foreign keys come last, in the relation's constraint order; dump_foreign_keys would also
  // return nothing for other contypes.
  for (const ConstraintInfo& constraint : relation.constraints) {
    if (constraint.contype != 'f') continue;
    PGT_TRY(const std::string text, dump_foreign_keys(conn, constraint, relation, reserved));
    script += text;
  }
  return script;
}

}  // namespace relgraft::pgt_describer
