#pragma once

#include <expected>
#include <optional>
#include <string>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/hand_over/node_arrays.h"
#include "relgraft/lib/import/hand_over/partial_log_update_params.h"
#include "relgraft/lib/import/receive/archive_writer.h"
#include "relgraft/lib/import/receive/backup_stream.h"
#include "relgraft/lib/import/relation.h"
#include "relgraft/lib/import/remote_state.h"

namespace relgraft {

// What a consumed backup stream left.
struct ReceivedBackupData {
  BackupPositions positions;
  std::optional<std::string> control_file;
  const ReceivedMainFiles& received_main_files;
};

// Checks that nothing is missing (positions, timelines, control file, every
// relation's main file) and assembles the arguments of PartialLogUpdate.
std::expected<PartialLogUpdateParams, Error> make_partial_log_update_params(ReceivedBackupData received,
                                                                            const RemoteState& remote,
                                                                            const RelationList& relations,
                                                                            DatabaseIds local, std::string label);

}  // namespace relgraft
