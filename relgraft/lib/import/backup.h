#pragma once

// The transfer half of an import: a base backup restricted to the verified
// relations, received into the local data directory.

#include <expected>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/receive_backup.h"
#include "relgraft/lib/import/remote_state.h"
#include "relgraft/lib/import/verify/local_lookup.h"
#include "relgraft/lib/import/verify/prepare.h"

namespace relgraft {

std::expected<ReceivedBackup, Error> backup(const std::string& conninfo, const LocalLookup& local,
                                            const RemoteState& remote, const RemoteAccess& access, int backend_id);

}  // namespace relgraft
