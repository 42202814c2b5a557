#include "relgraft/lib/import/receive_backup.h"

#include "relgraft/lib/import/hand_over/hand_over.h"
#include "relgraft/lib/import/receive/entry_router.h"
#include "relgraft/lib/import/receive/scratch_dir.h"

namespace relgraft {

std::expected<ReceivedBackup, Error> receive_backup(const BackupStreamStarter& start, std::uint32_t server_version,
                                                    const RemoteState& remote, const LocalSide& local) {
  // Declared first, so that it goes last: the writer's thread has stopped
  // before what it wrote is removed.
  ImportFiles files(remote.file_map, local.tablespace_dirs, local.data_dir, local.backend_id);
  if (auto removed = files.remove_stale(); !removed) return std::unexpected(removed.error());
  // The directory is made before the command is sent: its name is the
  // command's label, and it must be new.
  auto scratch = create_scratch_dir(local.data_dir, local.dir_mode);
  if (!scratch) return std::unexpected(scratch.error());
  files.adopt_scratch_dir(scratch->path);
  auto next = start(scratch->label);
  if (!next) return std::unexpected(errors::Client{std::move(next.error())});

  const EntryRouter router(RouterSetup{remote, local.tablespace_dirs, local.data_dir, scratch->path, local.backend_id});
  ArchiveWriter writer(router, ArchiveRules{local.file_mode, local.read_control_file});
  auto positions = unarchive_backup_stream(*next, server_version, writer);
  if (!positions) return std::unexpected(positions.error());

  auto params = make_partial_log_update_params(
      ReceivedBackupData{*positions, writer.take_control_file(), writer.received_main_files()}, remote,
      local.relations, DatabaseIds{local.database_oid, local.default_tablespace_oid}, scratch->label);
  if (!params) return std::unexpected(params.error());
  if (auto complete = writer.check_complete(params->start_lsn, params->start_timeline, params->stop_lsn,
                                            params->stop_timeline);
      !complete)
    return std::unexpected(complete.error());
  if (auto flushed = files.flush(); !flushed) return std::unexpected(flushed.error());
  return ReceivedBackup{std::move(*params), std::move(scratch->path), std::move(files)};
}

}  // namespace relgraft
