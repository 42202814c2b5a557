/*
 * Templates over any CatalogConnection that run one catalog statement per piece of a relation's
 * definition and turn its rows into model values through the row_mapping readers. fill_table_meta
 * is the composite entry. It first reads the relation's own row, then fills its columns, checks,
 * foreign keys, indexes and triggers in place on that one TableInfo. It then walks the inheritance
 * graph breadth-first and passes every loaded table and parent list to fill_inheritance_flag. The
 * first failing query or row ends a call through PGT_TRY or PGT_CHECK and returns the connection's
 * Error, and a TableInfo passed by reference may be left partly filled.
 */
#pragma once

// The catalog reads of the describer over any catalog connection: which
// statement runs with which parameters, and how its rows become the model.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "relgraft/pgt_describer/inheritance.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/pgt_describer/row_mapping.h"
#include "relgraft/pgt_describer/row_source.h"
#include "relgraft/pgt_describer/statements.h"

namespace relgraft::pgt_describer {

namespace reader_detail {

// Every row of a statement, each mapped to a model value by read.
template <class T, CatalogConnection C, class Read>
Result<std::vector<T>, typename C::Error> read_rows(C& conn, std::string_view sql,
                                                    std::initializer_list<uint32_t> params,
                                                    Read read) {
  // A query error is returned as it is, and an empty result gives an empty vector. A failure in
  // read on any row discards the values read so far.
  PGT_TRY(auto rows, conn.query(sql, params));
  std::vector<T> values;
  values.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    PGT_TRY(T value, read(rows.row(i)));
    values.push_back(std::move(value));
  }
  return values;
}

}  // namespace reader_detail

// query_one fails unless exactly one row comes back, so an unknown oid gives the connection's
// error rather than an empty TableInfo. The mask becomes the relation's components, or is narrowed
// by the ACL rules.
template <CatalogConnection C>
Result<TableInfo, typename C::Error> fill_table_info(C& conn, uint32_t oid, uint32_t mask) {
  PGT_TRY(auto rows, conn.query_one(statements::kTableInfo, {oid}));
  return read_table_info(rows.row(0), mask);
}

// The columns and check constraints of a relation read by fill_table_info.
template <CatalogConnection C>
Result<void, typename C::Error> fill_table_attrs(C& conn, TableInfo& table, uint32_t mask) {
  {
    // The braces scope this rows so that the check query below can declare rows again.
    PGT_TRY(auto rows, conn.query(statements::kAttributes, {table.object.oid}));
    table.attrs.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      // Row i must carry column number i + 1. For example, with rows numbered 1, 2 and 4, the
      // third row expects 3, gets 4, and read_attr drops it.
      const auto expected_attnum = static_cast<int16_t>(i + 1);
      PGT_TRY(std::optional<AttrInfo> column, read_attr(rows.row(i), expected_attnum, table));
      if (column) table.attrs.push_back(std::move(*column));
    }
  }
  // relchecks comes from the table row, and a count of zero or less saves the query. Checks go
  // into constraints before the foreign keys that fill_foreign_keys appends.
  if (table.relchecks <= 0) return {};
  PGT_TRY(auto rows, conn.query(statements::kCheckConstraints, {table.object.oid}));
  for (size_t i = 0; i < rows.size(); ++i) {
    PGT_TRY(ConstraintInfo check, read_check_constraint(rows.row(i), table, mask));
    table.constraints.push_back(std::move(check));
  }
  return {};
}

// Appends to table.constraints after any checks and keeps them, so it runs after fill_table_attrs.
template <CatalogConnection C>
Result<void, typename C::Error> fill_foreign_keys(C& conn, TableInfo& table, uint32_t mask) {
  PGT_TRY(auto rows, conn.query(statements::kForeignKeys, {table.object.oid}));
  for (size_t i = 0; i < rows.size(); ++i) {
    PGT_TRY(ConstraintInfo key, read_foreign_key(rows.row(i), table, mask));
    table.constraints.push_back(std::move(key));
  }
  return {};
}

// Each index of a primary key, unique or exclusion constraint also carries that constraint, as
// read_index decides.
template <CatalogConnection C>
Result<void, typename C::Error> fill_indexes(C& conn, TableInfo& table, uint32_t mask) {
  PGT_TRY(auto rows, conn.query(statements::kIndexes, {table.object.oid}));
  table.indexes.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    PGT_TRY(IndexInfo index, read_index(rows.row(i), table, mask));
    table.indexes.push_back(std::move(index));
  }
  return {};
}

template <CatalogConnection C>
Result<void, typename C::Error> fill_triggers(C& conn, TableInfo& table, uint32_t mask) {
  PGT_TRY(auto rows, conn.query(statements::kTriggers, {table.object.oid}));
  table.triggers.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    PGT_TRY(TriggerInfo trigger, read_trigger(rows.row(i), table, mask));
    table.triggers.push_back(std::move(trigger));
  }
  return {};
}

// A partition's copies of its parent's user triggers.
template <CatalogConnection C>
Result<std::vector<InheritedTrigger>, typename C::Error> get_inherited_triggers(C& conn,
                                                                               uint32_t oid) {
  // The readers are templates and cannot be passed by name, so a generic lambda lets each row's
  // type be deduced.
  return reader_detail::read_rows<InheritedTrigger>(
      conn, statements::kInheritedTriggers, {oid},
      [](const auto& row) { return read_inherited_trigger(row); });
}

// The internal triggers of one foreign key.
template <CatalogConnection C>
Result<std::vector<ForeignKeyTrigger>, typename C::Error> get_foreign_key_triggers(
    C& conn, uint32_t conoid) {
  return reader_detail::read_rows<ForeignKeyTrigger>(
      conn, statements::kForeignKeyTriggers, {conoid},
      [](const auto& row) { return read_foreign_key_trigger(row); });
}

// The inheritance rows of one relation, each mapped by read_parent. fill_table_meta drops a row
// that names the relation itself.
template <CatalogConnection C>
Result<std::vector<ParentEntry>, typename C::Error> get_parents(C& conn, uint32_t oid) {
  return reader_detail::read_rows<ParentEntry>(conn, statements::kParents, {oid},
                                               [](const auto& row) { return read_parent(row); });
}

// The complete definition of a relation: its columns, constraints, indexes
// and triggers, with what its columns inherit from its ancestors.
template <CatalogConnection C>
Result<TableInfo, typename C::Error> fill_table_meta(C& conn, uint32_t oid, uint32_t mask) {
  // The table row must come first: the later readers take its oid, schema, relkind, ispartition
  // and relchecks from this TableInfo.
  PGT_TRY(TableInfo table, fill_table_info(conn, oid, mask));
  PGT_CHECK(fill_table_attrs(conn, table, mask));
  PGT_CHECK(fill_foreign_keys(conn, table, mask));
  PGT_CHECK(fill_indexes(conn, table, mask));
  PGT_CHECK(fill_triggers(conn, table, mask));

  // Ancestors level by level, each read once however many paths lead to it;
  // they need only their columns.
  TablesMap tables;
  // A relation has a record here once its parents have been read, and that record is what marks it
  // as visited.
  ParentsMap parents;
  tables.emplace(oid, std::move(table));
  std::vector<uint32_t> level{oid};
  while (!level.empty()) {
    std::vector<uint32_t> next;
    for (uint32_t current : level) {
      // parents[current] creates the record before the query, so a relation with no parents still
      // has an empty entry.
      if (parents.contains(current)) continue;
      ParentsRecord& record = parents[current];
      PGT_TRY(std::vector<ParentEntry> entries, get_parents(conn, current));
      for (const ParentEntry& entry : entries) {
        // A row naming the relation itself is skipped, so it never becomes its own parent or
        // enters the next level.
        if (entry.inhparent == current) continue;
        record.parents.push_back(entry.inhparent);
        // A parent that is already loaded is still recorded but is neither read nor queued again.
        // For example, if D inherits B and C and both inherit A, the level [B, C] reads and queues
        // A once, and C only records it.
        if (tables.contains(entry.inhparent)) continue;
        // Ancestors get only their row and their columns. Their keys, indexes and triggers are
        // never read.
        PGT_TRY(TableInfo parent, fill_table_info(conn, entry.inhparent, mask));
        PGT_CHECK(fill_table_attrs(conn, parent, mask));
        tables.emplace(entry.inhparent, std::move(parent));
        next.push_back(entry.inhparent);
      }
    }
    level = std::move(next);
  }
  // Runs once the walk has loaded every ancestor, with the root oid, the parent records and every
  // loaded table.
  fill_inheritance_flag(oid, parents, tables);
  // The root is moved out of the map, and the ancestors are discarded with the map.
  return std::move(tables.at(oid));
}

// The sequences owned by a table's columns, identity sequences included.
template <CatalogConnection C>
Result<std::vector<uint32_t>, typename C::Error> get_table_sequences(C& conn, uint32_t oid) {
  // Each row yields one sequence oid.
  return reader_detail::read_rows<uint32_t>(
      conn, statements::kOwnedSequences, {oid},
      [](const auto& row) { return read_owned_sequence(row); });
}

template <CatalogConnection C>
Result<std::string, typename C::Error> get_collation(C& conn, uint32_t oid,
                                                    const ReservedWords& reserved) {
  // The oid is that of a collation, and exactly one row must come back.
  PGT_TRY(auto rows, conn.query_one(statements::kCollation, {oid}));
  return read_collation_name(rows.row(0), reserved);
}

// The printable names of the collations the table's columns use; none for a
// materialized view, whose CREATE statement writes no columns.
template <CatalogConnection C>
Result<std::optional<CollationMap>, typename C::Error> get_collations(
    C& conn, const TableInfo& table, const ReservedWords& reserved) {
  if (table.relkind == 'm') return std::optional<CollationMap>();
  CollationMap map;
  for (const AttrInfo& column : table.attrs) {
    // Skips a zero collation oid, and queries each collation once. Three columns that share one
    // collation cost a single query.
    if (column.attcollation == 0 || map.contains(column.attcollation)) continue;
    PGT_TRY(std::string name, get_collation(conn, column.attcollation, reserved));
    map.emplace(column.attcollation, std::move(name));
  }
  return std::optional<CollationMap>(std::move(map));
}

template <CatalogConnection C>
Result<std::vector<CommentEntry>, typename C::Error> find_comments(C& conn, uint32_t classoid,
                                                                   uint32_t objoid) {
  // Every comment row of the object under the (classoid, objoid) pair, its columns included. The
  // rows differ by objsubid.
  return reader_detail::read_rows<CommentEntry>(
      conn, statements::kComments, {classoid, objoid},
      [](const auto& row) { return read_comment(row); });
}

template <CatalogConnection C>
Result<std::vector<SecLabelEntry>, typename C::Error> find_security_labels(C& conn,
                                                                           uint32_t classoid,
                                                                           uint32_t objoid) {
  return reader_detail::read_rows<SecLabelEntry>(
      conn, statements::kSecurityLabels, {classoid, objoid},
      [](const auto& row) { return read_sec_label(row); });
}

// Fails through read_sequence_info when the sequence's type has no known bounds.
template <CatalogConnection C>
Result<SequenceInfo, typename C::Error> fill_sequence_info(C& conn, uint32_t oid) {
  PGT_TRY(auto rows, conn.query_one(statements::kSequence, {oid}));
  return read_sequence_info(rows.row(0));
}

template <CatalogConnection C>
Result<std::string, typename C::Error> create_view_as_clause(C& conn, uint32_t oid) {
  // The definition comes back without its trailing ";", and one without it is an error.
  PGT_TRY(auto rows, conn.query_one(statements::kViewDefinition, {oid}));
  return read_view_definition(rows.row(0));
}

template <CatalogConnection C>
Result<ReservedWords, typename C::Error> get_reserved_words(C& conn) {
  // The query runs with no parameters. Rows whose word_type is 0 yield no word and are not
  // inserted.
  PGT_TRY(auto rows, conn.query(statements::kReservedWords, {}));
  ReservedWords words;
  for (size_t i = 0; i < rows.size(); ++i) {
    PGT_TRY(std::optional<std::string> word, read_reserved_word(rows.row(i)));
    if (word) words.insert(std::move(*word));
  }
  return words;
}

template <CatalogConnection C>
Result<ForeignTableOptions, typename C::Error> get_foreign_table(C& conn, uint32_t oid) {
  // Exactly one row; the server name and options may each be absent.
  PGT_TRY(auto rows, conn.query_one(statements::kForeignTable, {oid}));
  return read_foreign_table(rows.row(0));
}

}  // namespace relgraft::pgt_describer
