#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>

#include "pg-client-additions/vantar/error.h"
#include "relgraft/lib/error.h"
#include "relgraft/lib/import/hand_over/partial_log_update_params.h"
#include "relgraft/lib/import/receive/archive_writer.h"
#include "relgraft/lib/import/receive/backup_stream.h"
#include "relgraft/lib/import/receive/import_files.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/remote_state.h"

namespace relgraft {

// Sends BASE_BACKUP with the given label and gives its items.
using BackupStreamStarter = std::function<std::expected<BackupItemSource, vantar::Error>(const std::string& label)>;

// The importing side.
struct LocalSide {
  const RelationList& relations;
  std::uint32_t database_oid = 0;
  std::uint32_t default_tablespace_oid = 0;
  // Local reltablespace as stored (0 for the default) -> directory relative
  // to the data directory ("base/16384", "pg_tblspc/16400/PG_15_.../16384").
  const std::map<std::uint32_t, std::string>& tablespace_dirs;
  // The data directory; empty for the working directory.
  std::string data_dir;
  int backend_id = 0;
  // The server's modes for the files and directories it creates.
  std::uint32_t file_mode = 0600;
  std::uint32_t dir_mode = 0700;
  ControlFileReader read_control_file;
};

struct ReceivedBackup {
  PartialLogUpdateParams params;
  std::string scratch_dir;  // <data dir>/pg_wal/<label>, to be removed after the hand-over
  // Removes everything written unless released once the server has the files.
  ImportFiles files;
};

// Receives a base backup restricted to the file map's relations: removes what
// an earlier call of this backend left under the temporary names, makes the
// label and the scratch directory, starts the stream through `start`, writes
// the relation files under temporary names and the write-ahead log and
// transaction status files into the scratch directory, checks that they are
// what the relations and the backup need, and forces them to disk. On failure
// everything written is removed.
std::expected<ReceivedBackup, Error> receive_backup(const BackupStreamStarter& start, std::uint32_t server_version,
                                                    const RemoteState& remote, const LocalSide& local);

}  // namespace relgraft
