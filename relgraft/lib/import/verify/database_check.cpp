/*
 * Reads the local and remote database settings with the same statement, then compares them, naming
 * every listed table in any refusal. The local settings are read first and the remote second. The
 * first read that fails is returned as it is, and the comparison does not run.
 */
#include "relgraft/lib/import/verify/database_check.h"

#include <string>
#include <vector>

#include "relgraft/lib/import/verify/database_settings.h"
#include "relgraft/lib/import/verify/statements.h"

namespace relgraft {

namespace {

// Works for either side's connection through the CatalogConnection concept, and reads only row 0
// of the query_one result.
template <pgt_describer::CatalogConnection C>
std::expected<DatabaseSettings, Error> database_settings(C& conn) {
  PGT_TRY(auto rows, conn.query_one(import_statements::kDatabaseSettings, {}));
  return read_database_settings(rows.row(0));
}

}  // namespace

std::expected<void, Error> check_databases(LocalCatalog& local, RemoteCatalog& remote,
                                           const RelationList& local_relations,
                                           const pgt_describer::ReservedWords& local_reserved) {
  auto local_settings = database_settings(local);
  if (!local_settings) return std::unexpected(std::move(local_settings.error()));
  auto remote_settings = database_settings(remote);
  if (!remote_settings) return std::unexpected(std::move(remote_settings.error()));
  std::vector<std::string> names;
  names.reserve(local_relations.size());
  // Names are kept in list order and quoted with the local reserved words, so the refusal shows
  // the tables as the local side spells them.
  for (const auto& [table, dependencies] : local_relations)
    names.push_back(fmt_rel_name(table.relnsname, table.relname, local_reserved));
  return compare_database_settings(listed_tables_subject(names), *local_settings, *remote_settings);
}

}  // namespace relgraft
