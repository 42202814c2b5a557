#pragma once

#include <expected>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/receive/archive_writer.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/remote_state.h"

namespace relgraft {

// Every relation of the file map must have received its main file; a
// relation rewritten on the remote side after it was verified has other
// files, and handing it over would lose its data.
std::expected<void, Error> check_all_received(const FileMap& file_map, const ReceivedMainFiles& received,
                                              const RelationList& relations);

// Every remote file of the file map must still be its relation's once the
// backup has ended. A relation rewritten while the backup ran leaves its old
// main file behind, emptied, until the remote server's next checkpoint: the
// backup holds that file, and handing it over would lose the data.
// `remaining` holds the remote files that the remote catalog still names.
std::expected<void, Error> check_unchanged(const FileMap& file_map, const RemoteFileSet& remaining,
                                           const RelationList& relations);

}  // namespace relgraft
