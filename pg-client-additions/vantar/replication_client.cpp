/*
 * Writes BASE_BACKUP command text and turns the raw messages of the simple-query stream into typed
 * backup items. base_backup_for_server_version picks the command form from the server version,
 * sends it through simple_query_raw and wraps the resulting stream. Each call to next reads one
 * message: a row is matched first as a backup position, then as a tablespace; copy and completion
 * messages pass through; a ReadyForQuery sets ended_. Once ended_ is set, next returns nullopt
 * without reading.
 */
#include "pg-client-additions/vantar/replication_client.h"

#include "server-bindings/pure/overloaded.h"
#include "server-bindings/pure/parse_int.h"

namespace vantar::replication_client {

namespace {

// An absent flag counts as false.
bool set(const std::optional<bool>& flag) { return flag.value_or(false); }

// The column's value; absent for a column the row lacks (nullopt) and for
// NULL (an empty inner optional).
std::optional<std::optional<std::string>> column(const row::SimpleQueryRow& row, std::string_view name) {
  // index_of gives the first column with that name.
  std::optional<std::size_t> index = row.index_of(name);
  if (!index) return std::nullopt;
  return row.get(*index);
}

template <class T>
std::expected<std::optional<T>, Error> optional_number(const std::optional<std::string>& text) {
  // NULL gives an empty value, not an error. Text that is not decimal is a Parse error.
  if (!text) return std::optional<T>();
  auto number = orvikx::pure::parse_int::from_str_radix<T>(*text, 10);
  if (!number) return std::unexpected(Error::parse_int(number.error()));
  return std::optional<T>(*number);
}

}  // namespace

// The order is fixed. For example, label "b", progress true and max_rate 1024 give "BASE_BACKUP
// LABEL 'b' PROGRESS MAX_RATE 1024;".
std::string BaseBackupOptions::to_sql_options() const {
  std::string sql = "BASE_BACKUP";
  if (label) sql += " LABEL '" + *label + "'";
  if (set(progress)) sql += " PROGRESS";
  if (set(fast)) sql += " FAST";
  if (set(wal)) sql += " WAL";
  if (max_rate) sql += " MAX_RATE " + std::to_string(*max_rate);
  if (set(tablespace_map)) sql += " TABLESPACE_MAP";
  if (set(noverify_checksums)) sql += " NOVERIFY_CHECKSUMS";
  return sql + ";";
}

std::string BaseBackupOptionsExt::to_sql_options(std::uint32_t server_version) const {
  // Versions below 150000, including 0, use the legacy form.
  if (server_version < 150000) {
    std::string sql = options.to_sql_options();
    if (rel_oids) {
      // pop_back drops the ";" that to_sql_options added, so the extra option is appended after
      // the legacy options. rel_oids is checked first, so when both are set from_lsn is not
      // written.
      sql.pop_back();
      return sql + " REL_OIDS '" + *rel_oids + "';";
    }
    if (from_lsn) {
      sql.pop_back();
      return sql + " FROM_LSN '" + *from_lsn + "'";
    }
    return sql;
  }
  // MANIFEST 'no' and TARGET 'client' are always written, and each further option follows as ",
  // text". For example, label "b" with fast gives "BASE_BACKUP (MANIFEST 'no', TARGET 'client',
  // LABEL 'b', CHECKPOINT 'fast');".
  std::string sql = "BASE_BACKUP (MANIFEST 'no', TARGET 'client'";
  const auto item = [&sql](const std::string& text) { sql += ", " + text; };
  if (options.label) item("LABEL '" + *options.label + "'");
  if (rel_oids) item("REL_OIDS '" + *rel_oids + "'");
  else if (from_lsn) item("FROM_LSN '" + *from_lsn + "'");
  if (set(options.progress)) item("PROGRESS");
  // In this form fast is written as CHECKPOINT 'fast', and noverify_checksums as VERIFY_CHECKSUMS
  // 0.
  if (set(options.fast)) item("CHECKPOINT 'fast'");
  if (set(options.wal)) item("WAL");
  if (options.max_rate) item("MAX_RATE " + std::to_string(*options.max_rate));
  if (set(options.tablespace_map)) item("TABLESPACE_MAP");
  if (set(options.noverify_checksums)) item("VERIFY_CHECKSUMS 0");
  return sql + ");";
}

std::expected<BaseBackupInfo, Error> BaseBackupInfo::try_from_row(const row::SimpleQueryRow& row) {
  auto recptr = column(row, "recptr");
  auto tli = column(row, "tli");
  // Both columns must exist and be non-NULL. Failing that, the result is UnexpectedServerResponse,
  // which lets next go on to try the tablespace shape.
  if (!recptr || !*recptr || !tli || !*tli) return std::unexpected(Error::unexpected_server_response());
  auto timeline = orvikx::pure::parse_int::from_str_radix<std::uint64_t>(**tli, 10);
  // A timeline that fails to parse is also reported as UnexpectedServerResponse, not as a Parse
  // error.
  if (!timeline) return std::unexpected(Error::unexpected_server_response());
  return BaseBackupInfo(**recptr, *timeline);
}

std::expected<TablespaceInfo, Error> TablespaceInfo::try_from_row(const row::SimpleQueryRow& row) {
  auto spcoid = column(row, "spcoid");
  auto spclocation = column(row, "spclocation");
  auto size = column(row, "size");
  // All three columns must exist, but each may be NULL; a NULL column leaves its field empty.
  if (!spcoid || !spclocation || !size) return std::unexpected(Error::unexpected_server_response());
  TablespaceInfo info;
  // A non-numeric spcoid or size is returned as a Parse error.
  auto oid = optional_number<std::uint64_t>(*spcoid);
  if (!oid) return std::unexpected(std::move(oid.error()));
  info.spcoid = *oid;
  auto bytes = optional_number<std::int64_t>(*size);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  info.size = *bytes;
  info.spclocation = *spclocation;
  return info;
}

std::expected<std::optional<BaseBackupResponse>, Error> BaseBackupReplicationStream::next() {
  using Item = std::expected<std::optional<BaseBackupResponse>, Error>;
  if (ended_) return std::optional<BaseBackupResponse>();
  auto message = responses_.next();
  if (!message) return std::unexpected(std::move(message.error()));
  return std::visit(
      orvikx::pure::overloaded{
          [](simple_query_messages::Row& row) -> Item {
            // BaseBackupInfo is tried first, so a row with recptr and tli is never read as a
            // tablespace. A row that fits neither shape is an error.
            if (auto info = BaseBackupInfo::try_from_row(row.row))
              return BaseBackupResponse(responses::BaseBackupInfo{std::move(*info)});
            if (auto info = TablespaceInfo::try_from_row(row.row))
              return BaseBackupResponse(responses::TablespaceInfo{std::move(*info)});
            return std::unexpected(Error::unexpected_server_response());
          },
          [](simple_query_messages::CommandComplete& m) -> Item { return BaseBackupResponse(m); },
          [](simple_query_messages::CopyData& m) -> Item { return BaseBackupResponse(std::move(m)); },
          [](simple_query_messages::CopyOutResponse& m) -> Item { return BaseBackupResponse(std::move(m)); },
          [](simple_query_messages::CopyDone& m) -> Item { return BaseBackupResponse(m); },
          [](simple_query_messages::CopyBothResponse&) -> Item {
            return std::unexpected(Error::unexpected_server_response());
          },
          [this](simple_query_messages::ReadyForQuery& m) -> Item {
            // Status 'I' or 'T' latches the end, so later calls return nullopt without reading.
            if (m.status == 'I' || m.status == 'T') {
              ended_ = true;
              return std::optional<BaseBackupResponse>();
            }
            // Status 'E' and any other status return an error and leave ended_ unset.
            if (m.status == 'E') return std::unexpected(Error::ready_for_query_error());
            return std::unexpected(Error::unexpected_server_response());
          },
      },
      *message);
}

std::expected<BaseBackupReplicationStream, Error> ReplicationClient::base_backup_for_server_version(
    const BaseBackupOptionsExt& options, std::uint32_t server_version) {
  // A failure to start the query is returned unchanged.
  auto responses = client_.simple_query_raw(options.to_sql_options(server_version));
  if (!responses) return std::unexpected(std::move(responses.error()));
  return BaseBackupReplicationStream(std::move(*responses));
}

}  // namespace vantar::replication_client
