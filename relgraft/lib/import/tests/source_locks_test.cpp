/*
 * Checks source_lock_statement, which names each table and owned sequence as an ONLY target of one
 * SELECT with no output columns, aliased r1, r2 and onwards. TOAST tables, TOAST indexes and plain
 * indexes are left out. Every name is double-quoted, with embedded quotes doubled.
 */
#include "relgraft/lib/import/verify/source_locks.h"

#include <gtest/gtest.h>

namespace relgraft {
namespace {

Relation relation(std::string schema, std::string name, char kind, bool is_toast = false) {
  Relation r;
  r.relnsname = std::move(schema);
  r.relname = std::move(name);
  r.relkind = static_cast<std::uint32_t>(kind);
  r.is_toast = is_toast;
  return r;
}

TEST(SourceLocks, NamesEveryTableAndOwnedSequenceQuotedAndNothingElse) {
  const RelationList relations = {
      {relation("shop", "items", 'r'),
       {relation("pg_toast", "pg_toast_16390", 't', true), relation("pg_toast", "pg_toast_16390_index", 'i', true),
        relation("shop", "items_pkey", 'i'), relation("seqs", "items_id_seq", 'S')}},
      // Names that would end an identifier, or the statement, if not quoted.
      {relation("Odd \"s\"", "t\"; DROP TABLE x; --", 'm'), {}},
  };
  // The materialized view ('m') is listed like a table, and its hostile names stay inside quoted
  // identifiers.
  EXPECT_EQ(source_lock_statement(relations),
            "SELECT FROM ONLY \"shop\".\"items\" r1, ONLY \"seqs\".\"items_id_seq\" r2, "
            "ONLY \"Odd \"\"s\"\"\".\"t\"\"; DROP TABLE x; --\" r3");
}

}  // namespace
}  // namespace relgraft
