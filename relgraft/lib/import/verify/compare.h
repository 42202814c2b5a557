#pragma once

// The comparison of a listed table's definition and dependents on both sides.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/remote_state.h"
#include "relgraft/pgt_describer/client_connection.h"
#include "relgraft/pgt_describer/model.h"
#include "relgraft/spi_describer/spi_connection.h"

namespace relgraft {

using LocalCatalog = spi_describer::SpiConnection;
using RemoteCatalog = pgt_describer::ClientConnection;

// The import reads definitions only: no comments, labels or privileges.
inline constexpr std::uint32_t kDefinitionOnly = 1;

struct TableInfos {
  pgt_describer::TableInfo local;
  pgt_describer::TableInfo remote;
};

// One side of a listed table: the table and its dependent relations.
struct TableWithDependencies {
  const Relation& table;
  const std::vector<Relation>& dependencies;
};

// `name` of the reserved words' side: the name alone without a schema,
// otherwise schema.name, each quoted as needed.
std::string fmt_rel_name(const std::string& schema, const std::string& name,
                         const pgt_describer::ReservedWords& reserved);

// Leaves out the server's per-column stamp (pg_attver=<n>), which differs
// between clusters, from the column options.
void strip_column_stamps(pgt_describer::TableInfo& table);

// Describes the table on both sides and fails at the first difference.
std::expected<TableInfos, Error> compare_tables(LocalCatalog& local, RemoteCatalog& remote,
                                                const pgt_describer::ReservedWords& local_reserved,
                                                const pgt_describer::ReservedWords& remote_reserved,
                                                std::uint32_t local_oid, std::uint32_t remote_oid);

// The text of one column in a mismatch message.
std::expected<std::string, Error> get_attr_desc(const pgt_describer::AttrInfo& column,
                                                const pgt_describer::TableInfo& table,
                                                const std::optional<pgt_describer::CollationMap>& collations,
                                                const pgt_describer::ReservedWords& reserved);

// Positions of the TOAST table and the TOAST index in a dependency list.
struct ToastPositions {
  std::size_t table;
  std::size_t index;
};
std::expected<std::optional<ToastPositions>, Error> obtain_toast(const Relation& table,
                                                                 const std::vector<Relation>& dependencies);

std::expected<void, Error> match_toast_dependencies(const std::string& table_name, TableWithDependencies local,
                                                    TableWithDependencies remote, FileMap& file_map);

// An owned sequence's limits on both sides (sequence_limits).
struct SequenceLimits {
  std::string local;
  std::string remote;
  bool equal() const { return local == remote; }
};
std::expected<SequenceLimits, Error> compare_sequence(LocalCatalog& local, RemoteCatalog& remote,
                                                      std::uint32_t local_oid, std::uint32_t remote_oid);

// An index's definition on each side, as compared: its CREATE INDEX
// statement, or the constraint's statement for an index that backs one.
struct IndexDefinitions {
  std::string local;
  std::string remote;
  bool equal = false;
};
std::expected<IndexDefinitions, Error> compare_indices(LocalCatalog& local, RemoteCatalog& remote,
                                           const pgt_describer::TableInfo& local_table,
                                           const pgt_describer::IndexInfo& local_index,
                                           const pgt_describer::ReservedWords& local_reserved,
                                           const pgt_describer::TableInfo& remote_table,
                                           const pgt_describer::IndexInfo& remote_index,
                                           const pgt_describer::ReservedWords& remote_reserved);

// Matches every dependent relation of a table with its remote twin and maps
// the remote files to the local relations.
std::expected<void, Error> match_dependencies(LocalCatalog& local, RemoteCatalog& remote, const TableInfos& infos,
                                              TableWithDependencies local_side,
                                              const pgt_describer::ReservedWords& local_reserved,
                                              TableWithDependencies remote_side,
                                              const pgt_describer::ReservedWords& remote_reserved,
                                              FileMap& file_map);

// The file-map value of a local relation.
inline LocalFileDesc local_file_desc(const Relation& r) {
  return LocalFileDesc{r.relkind, r.reltablespace, r.relfilenode, r.oid, r.reltoastrelid};
}

}  // namespace relgraft
