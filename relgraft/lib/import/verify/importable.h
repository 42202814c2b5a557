#pragma once

// What an import may replace, judged from a relation's pg_class row alone.

#include <expected>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"

namespace relgraft {

// "schema"."name", as read, nothing escaped.
std::string quoted_name(const Relation& relation);

// A listed relation: a table or materialized view, neither a system relation
// nor temporary (its temporary file name would be its own live file) nor
// unlogged (its rows are never in a base backup).
std::expected<void, Error> check_listed_relation(const Relation& relation);

// A dependent relation of a listed table: as permanent as the table.
std::expected<void, Error> check_dependency(const Relation& dependency, const Relation& table);

}  // namespace relgraft
