#pragma once

#include <expected>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/receive_backup.h"
#include "relgraft/lib/import/verify/local_lookup.h"
#include "relgraft/lib/import/verify/prepare.h"
#include "server-bindings/bindings/snapshot.h"

namespace relgraft {

// Verifies the listed tables against the remote server, holds them there
// while their files are received, then verifies them once more and makes sure
// the remote files did not change meanwhile: gives what PartialLogUpdate takes
// and the scratch directory. `snapshot` is the one the local statements read
// with; it is renewed for the second verification.
std::expected<ReceivedBackup, Error> import(const std::string& conninfo, const LocalLookup& local,
                                            const RemoteAccess& access, int backend_id,
                                            orvikx::bindings::snapshot::LatestSnapshot& snapshot);

}  // namespace relgraft
