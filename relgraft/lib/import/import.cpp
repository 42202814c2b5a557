#include "relgraft/lib/import/import.h"

#include "relgraft/lib/import/backup.h"
#include "relgraft/lib/import/hand_over/recheck.h"

namespace relgraft {

std::expected<ReceivedBackup, Error> import(const std::string& conninfo, const LocalLookup& local,
                                            const RemoteAccess& access, int backend_id) {
  auto remote = prepare(conninfo, local.relations, access);
  if (!remote) return std::unexpected(std::move(remote.error()));
  auto received = backup(conninfo, local, *remote, access, backend_id);
  if (!received) return received;
  // A relation rewritten while the backup ran has left its old files, emptied.
  if (auto unchanged = check_remote_files_unchanged(conninfo, *remote, local.relations, access); !unchanged)
    return std::unexpected(std::move(unchanged.error()));
  return received;
}

}  // namespace relgraft
