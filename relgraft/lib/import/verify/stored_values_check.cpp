/*
 * Runs the stored-values statement for one table on both servers, reads each result into
 * StoredValues rows, and hands both lists to compare_stored_values. The local side runs through
 * LocalCatalog with the statement text. The remote side runs through a vantar client with a
 * statement already prepared there. The local query runs first, and an error on either side is
 * returned before any comparison.
 */
#include "relgraft/lib/import/verify/stored_values_check.h"

#include <array>
#include <vector>

#include "pg-client-additions/vantar/client.h"
#include "relgraft/lib/import/verify/statements.h"
#include "relgraft/lib/import/verify/stored_values.h"

namespace relgraft {

namespace pgt = pgt_describer;

namespace {

// Wraps a vantar client error in relgraft's Error, so remote failures travel the same way as local
// ones.
Error client_error(vantar::Error e) { return Error(errors::Client{std::move(e)}); }

// Rows needs size() and row(i), the second returning something read_stored_values accepts. Rows
// are read in result order, which compare_stored_values relies on to pair columns. The first row
// that fails to parse ends the read with its error.
template <class Rows>
std::expected<std::vector<StoredValues>, Error> read_all(const Rows& rows) {
  std::vector<StoredValues> columns;
  columns.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto column = read_stored_values(rows.row(i));
    if (!column) return std::unexpected(std::move(column.error()));
    columns.push_back(std::move(*column));
  }
  return columns;
}

// Both sides print the values under the output settings that the whole
// call pins, here and on the source.
std::expected<std::vector<StoredValues>, Error> local_stored_values(LocalCatalog& local, std::uint32_t oid) {
  // The local query takes the OID as a parameter value directly. Its rows are read in place.
  auto rows = local.query(import_statements::kStoredValues, {oid});
  if (!rows) return std::unexpected(std::move(rows.error()));
  return read_all(*rows);
}

std::expected<std::vector<StoredValues>, Error> remote_stored_values(vantar::Client& remote,
                                                                     const vantar::Statement& statement,
                                                                     std::uint32_t oid) {
  // The remote parameter is the OID as decimal text; for example, 16385 becomes "16385".
  const std::array<vantar::Param, 1> params{std::to_string(oid)};
  auto rows = remote.query(statement, params);
  if (!rows) return std::unexpected(client_error(std::move(rows.error())));
  // ClientRows adapts the client's result to the interface that read_stored_values reads from.
  return read_all(pgt::ClientRows(std::move(*rows)));
}

}  // namespace

std::expected<void, Error> check_stored_values(LocalCatalog& local, vantar::Client& remote,
                                               const vantar::Statement& statement, const TableInfos& infos,
                                               const pgt::ReservedWords& local_reserved) {
  // Each side is queried with its own table's OID, since the same table generally has different
  // OIDs on the two servers.
  auto local_columns = local_stored_values(local, infos.local.object.oid);
  if (!local_columns) return std::unexpected(std::move(local_columns.error()));
  auto remote_columns = remote_stored_values(remote, statement, infos.remote.object.oid);
  if (!remote_columns) return std::unexpected(std::move(remote_columns.error()));
  // Names in any error come from the local description and the local server's reserved words.
  return compare_stored_values(infos.local, local_reserved, *local_columns, *remote_columns);
}

}  // namespace relgraft
