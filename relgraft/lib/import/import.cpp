#include "relgraft/lib/import/import.h"

#include "relgraft/lib/import/backup.h"

namespace relgraft {

std::expected<ReceivedBackup, Error> import(const std::string& conninfo, const LocalLookup& local,
                                            const RemoteAccess& access, int backend_id) {
  auto remote = prepare(conninfo, local.relations, access);
  if (!remote) return std::unexpected(std::move(remote.error()));
  return backup(conninfo, local, *remote, access, backend_id);
}

}  // namespace relgraft
