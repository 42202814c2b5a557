#pragma once

// The check of the foreign keys that touch the listed tables.

#include <expected>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/verify/compare.h"
#include "relgraft/pgt_describer/model.h"

namespace vantar {
class Client;
}

namespace relgraft {

// A foreign key touching the listed tables and whether the import leaves it
// enforced: true only for a key of a listed table to a listed table whose
// remote twin is identical and validated.
struct CheckedForeignKey {
  pgt_describer::TableListForeignKey entry;
  bool safe = false;
};

// Refuses the import, with a repair script, when a foreign key touching a
// listed table (partition-level keys included) is not one of a listed table
// to a listed table that the remote side enforces identically and validated.
std::expected<void, Error> check_foreign_keys(LocalCatalog& local, vantar::Client& remote,
                                              const RelationList& local_relations,
                                              const std::vector<Relation>& remote_tables,
                                              const pgt_describer::ReservedWords& local_reserved);

// Nothing when every key is safe; otherwise Custom with the refusal's text,
// naming each top-level key once and reading each owner's definition once.
std::expected<void, Error> make_message_solve_foreign_key_problem(LocalCatalog& local,
                                                                  const std::vector<CheckedForeignKey>& keys,
                                                                  const pgt_describer::ReservedWords& local_reserved);

}  // namespace relgraft
