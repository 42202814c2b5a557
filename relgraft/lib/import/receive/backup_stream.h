#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "pg-client-additions/vantar/error.h"
#include "pg-client-additions/vantar/replication_client.h"
#include "relgraft/lib/error.h"
#include "relgraft/lib/import/receive/archive_writer.h"
#include "server-bindings/pure/page.h"

namespace relgraft {

// The next item of a BASE_BACKUP response; none at its end.
using BackupItem = std::expected<std::optional<vantar::replication_client::BaseBackupResponse>, vantar::Error>;
using BackupItemSource = std::function<BackupItem()>;

// The positions that open and close the backup.
struct BackupPositions {
  std::optional<orvikx::pure::page::Lsn> start_lsn;
  std::optional<std::uint64_t> start_tli;
  std::optional<orvikx::pure::page::Lsn> stop_lsn;
  std::optional<std::uint64_t> stop_tli;
};

// Reads the backup's items to their end and hands the archives' data to the
// writer. From server version 150000 on, each data message carries a type
// byte and archives are announced by name; older servers (and 0, a server
// that reports none) send one copy-out response per archive, in the order of
// the tablespace rows.
std::expected<BackupPositions, Error> unarchive_backup_stream(const BackupItemSource& next,
                                                              std::uint32_t server_version, ArchiveWriter& writer);

}  // namespace relgraft
