#pragma once

// What the import holds on the source while the backup runs.

#include <string>
#include <string_view>

#include "relgraft/lib/import/relation.h"

namespace relgraft {

// `text` as an SQL identifier, always between double quotes.
std::string sql_identifier(std::string_view text);

// A statement that names each listed table and its owned sequences, by the
// local schema and name (the verification found them alike on the source),
// and is never run: the source locks what a statement names (ACCESS SHARE)
// when it parses it and keeps the locks to the end of the transaction. Unlike
// LOCK TABLE it needs no privilege on them, and it takes materialized views
// and sequences too (it does need USAGE on their schemas). Indexes and TOAST
// tables cannot be named; their tables' locks keep them from being dropped.
std::string source_lock_statement(const RelationList& relations);

}  // namespace relgraft
