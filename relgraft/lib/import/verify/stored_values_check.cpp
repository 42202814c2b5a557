#include "relgraft/lib/import/verify/stored_values_check.h"

#include <array>
#include <vector>

#include "pg-client-additions/vantar/client.h"
#include "relgraft/lib/import/verify/statements.h"
#include "relgraft/lib/import/verify/stored_values.h"
#include "server-bindings/bindings/guc.h"

namespace relgraft {

namespace pgt = pgt_describer;

namespace {

Error client_error(vantar::Error e) { return Error(errors::Client{std::move(e)}); }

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

// The settings last until the rows are read: their texts are made as the
// statement runs.
std::expected<std::vector<StoredValues>, Error> local_stored_values(LocalCatalog& local, std::uint32_t oid) {
  orvikx::bindings::guc::FunctionSettings settings;
  for (const auto& [name, value] : kValueOutputSettings) settings.set(std::string(name), std::string(value));
  auto rows = local.query(import_statements::kStoredValues, {oid});
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto columns = read_all(*rows);
  settings.close();
  return columns;
}

// In a transaction of its own, which takes the settings away again.
std::expected<std::vector<StoredValues>, Error> remote_stored_values(vantar::Client& remote,
                                                                     const vantar::Statement& statement,
                                                                     std::uint32_t oid) {
  if (auto begun = remote.query("BEGIN"); !begun) return std::unexpected(client_error(std::move(begun.error())));
  if (auto pinned = remote.query(pin_value_output_settings()); !pinned)
    return std::unexpected(client_error(std::move(pinned.error())));
  const std::array<vantar::Param, 1> params{std::to_string(oid)};
  auto rows = remote.query(statement, params);
  if (!rows) return std::unexpected(client_error(std::move(rows.error())));
  auto columns = read_all(pgt::ClientRows(std::move(*rows)));
  if (auto ended = remote.query("ROLLBACK"); !ended) return std::unexpected(client_error(std::move(ended.error())));
  return columns;
}

}  // namespace

std::expected<void, Error> check_stored_values(LocalCatalog& local, vantar::Client& remote,
                                               const vantar::Statement& statement, const TableInfos& infos,
                                               const pgt::ReservedWords& local_reserved) {
  auto local_columns = local_stored_values(local, infos.local.object.oid);
  if (!local_columns) return std::unexpected(std::move(local_columns.error()));
  auto remote_columns = remote_stored_values(remote, statement, infos.remote.object.oid);
  if (!remote_columns) return std::unexpected(std::move(remote_columns.error()));
  return compare_stored_values(infos.local, local_reserved, *local_columns, *remote_columns);
}

}  // namespace relgraft
