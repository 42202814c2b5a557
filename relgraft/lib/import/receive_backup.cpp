#include "relgraft/lib/import/receive_backup.h"

#include "relgraft/lib/import/archive_writer.h"
#include "relgraft/lib/import/entry_router.h"
#include "relgraft/lib/import/hand_over.h"
#include "relgraft/lib/import/scratch_dir.h"

namespace relgraft {

std::expected<ReceivedBackup, Error> receive_backup(const BackupStreamStarter& start, std::uint32_t server_version,
                                                    const RemoteState& remote, const LocalSide& local) {
  // The directory is made before the command is sent: its name is the
  // command's label, and it must be new.
  auto scratch = create_scratch_dir(local.data_dir);
  if (!scratch) return std::unexpected(scratch.error());
  auto next = start(scratch->label);
  if (!next) return std::unexpected(errors::Client{std::move(next.error())});

  const EntryRouter router(RouterSetup{remote, local.tablespace_dirs, local.data_dir, scratch->path, local.backend_id});
  ArchiveWriter writer(router);
  auto positions = unarchive_backup_stream(*next, server_version, writer);
  if (!positions) return std::unexpected(positions.error());

  auto params = make_partial_log_update_params(
      ReceivedBackupData{*positions, writer.take_control_file(), writer.received_main_files()}, remote,
      local.relations, DatabaseIds{local.database_oid, local.default_tablespace_oid}, scratch->label);
  if (!params) return std::unexpected(params.error());
  return ReceivedBackup{std::move(*params), std::move(scratch->path)};
}

}  // namespace relgraft
