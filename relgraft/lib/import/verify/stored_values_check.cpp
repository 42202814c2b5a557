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

// The settings are local to a transaction, which takes them away again: one
// of its own, or, inside the transaction that holds the source's tables, a
// savepoint, since ending that transaction would let the locks go.
std::expected<std::vector<StoredValues>, Error> remote_stored_values(vantar::Client& remote,
                                                                     const vantar::Statement& statement,
                                                                     std::uint32_t oid) {
  const bool held = remote.connection().in_transaction();
  const auto run = [&](std::string_view sql) -> std::expected<void, Error> {
    if (auto done = remote.query(sql); !done) return std::unexpected(client_error(std::move(done.error())));
    return {};
  };
  if (auto begun = run(held ? "SAVEPOINT relgraft_stored_values" : "BEGIN"); !begun)
    return std::unexpected(std::move(begun.error()));
  if (auto pinned = run(pin_value_output_settings()); !pinned) return std::unexpected(std::move(pinned.error()));
  const std::array<vantar::Param, 1> params{std::to_string(oid)};
  auto rows = remote.query(statement, params);
  if (!rows) return std::unexpected(client_error(std::move(rows.error())));
  auto columns = read_all(pgt::ClientRows(std::move(*rows)));
  if (held) {
    if (auto undone = run("ROLLBACK TO SAVEPOINT relgraft_stored_values"); !undone)
      return std::unexpected(std::move(undone.error()));
    if (auto released = run("RELEASE SAVEPOINT relgraft_stored_values"); !released)
      return std::unexpected(std::move(released.error()));
  } else if (auto ended = run("ROLLBACK"); !ended) {
    return std::unexpected(std::move(ended.error()));
  }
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
