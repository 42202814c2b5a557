#pragma once

#include <expected>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/receive_backup.h"
#include "relgraft/lib/import/verify/local_lookup.h"
#include "relgraft/lib/import/verify/prepare.h"

namespace relgraft {

// Verifies the listed tables against the remote server, receives their files
// and makes sure the remote files did not change meanwhile: gives what
// PartialLogUpdate takes and the scratch directory.
std::expected<ReceivedBackup, Error> import(const std::string& conninfo, const LocalLookup& local,
                                            const RemoteAccess& access, int backend_id);

}  // namespace relgraft
