#pragma once

#include <expected>

#include "pg-client-additions/vantar/client.h"
#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/remote_state.h"

namespace relgraft {

// Asks the remote server over `client`, once the backup has ended, whether
// every file of the file map is still its relation's (see check_unchanged).
std::expected<void, Error> check_remote_files_unchanged(vantar::Client& client, const RemoteState& remote,
                                                        const RelationList& relations);

}  // namespace relgraft
