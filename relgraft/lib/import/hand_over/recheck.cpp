/*
 * Asks the remote server which of the file map's remote file numbers still exist. All of them go
 * in one prepared statement as a single array literal. The answer is collected as (tablespace,
 * file) pairs and handed, with the file map and the relations, to check_unchanged.
 */
#include "relgraft/lib/import/hand_over/recheck.h"

#include <array>

#include "relgraft/lib/import/hand_over/completeness.h"
#include "relgraft/lib/import/verify/statements.h"

namespace relgraft {

namespace {

constexpr std::uint32_t kOidArrayType = 1028;

Error client_error(vantar::Error error) { return Error(errors::Client{std::move(error)}); }

// "{n,n,...}": every remote file number of the file map.
std::string file_numbers(const FileMap& file_map) {
  std::string out;
  // Numbers are joined by commas with none before the first: entries with file numbers 10 and 20
  // give "{10,20}", and an empty map gives "{}".
  for (const auto& entry : file_map) out += (out.empty() ? "" : ",") + std::to_string(entry.first.relfilenode);
  return "{" + out + "}";
}

std::expected<RemoteFileSet, Error> remaining_files(vantar::Client& client, const FileMap& file_map) {
  const std::array<std::uint32_t, 1> types{kOidArrayType};
  // The single parameter is declared as kOidArrayType, so the server reads the brace-delimited
  // text from file_numbers as an array.
  auto statement = client.prepare_typed(import_statements::kRemainingFiles, types);
  if (!statement) return std::unexpected(client_error(std::move(statement.error())));
  const std::array<vantar::Param, 1> params{file_numbers(file_map)};
  auto rows = client.query(*statement, params);
  if (!rows) return std::unexpected(client_error(std::move(rows.error())));
  RemoteFileSet out;
  // A failure reading either column of any row aborts the whole check rather than skipping that
  // row.
  for (const vantar::row::Row& row : *rows) {
    auto tablespace = row.get_oid(0);
    if (!tablespace) return std::unexpected(client_error(std::move(tablespace.error())));
    auto file = row.get_oid(1);
    if (!file) return std::unexpected(client_error(std::move(file.error())));
    out.insert({*tablespace, *file});
  }
  return out;
}

}  // namespace

std::expected<void, Error> check_remote_files_unchanged(vantar::Client& client, const RemoteState& remote,
                                                        const RelationList& relations) {
  auto remaining = remaining_files(client, remote.file_map);
  if (!remaining) return std::unexpected(std::move(remaining.error()));
  return check_unchanged(remote.file_map, *remaining, relations);
}

}  // namespace relgraft
