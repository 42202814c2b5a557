#pragma once

#include <expected>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/remote_state.h"
#include "relgraft/lib/import/verify/prepare.h"

namespace relgraft {

// Asks the remote server, once the backup has ended, whether every file of
// the file map is still its relation's (see check_unchanged).
std::expected<void, Error> check_remote_files_unchanged(const std::string& conninfo, const RemoteState& remote,
                                                        const RelationList& relations, const RemoteAccess& access);

}  // namespace relgraft
