/*
 * Turns a received backup into the parameters of a partial log update. It first checks that the
 * backup positions and control file are present and that every relation's main file arrived. It
 * then fills the node arrays from the file map, the relations' owner map and the remote and local
 * database IDs. Last, it copies over the positions, the control file and the label.
 */
#include "relgraft/lib/import/hand_over/hand_over.h"

#include "relgraft/lib/import/hand_over/completeness.h"
#include "relgraft/lib/import/hand_over/owner_map.h"

namespace relgraft {

namespace {

std::expected<void, Error> check_present(const ReceivedBackupData& received) {
  const BackupPositions& p = received.positions;
  const std::pair<bool, const char*> values[] = {
      {p.start_lsn.has_value(), "start_lsn"}, {p.start_tli.has_value(), "start_tid"},
      {p.stop_lsn.has_value(), "stop_lsn"},   {p.stop_tli.has_value(), "stop_tid"},
      {received.control_file.has_value(), "control_fd"},
  };
  // The first absent value, in the order listed, names the MissingValue error.
  for (const auto& [present, name] : values)
    if (!present) return std::unexpected(errors::MissingValue{name});
  return {};
}

}  // namespace

std::expected<PartialLogUpdateParams, Error> make_partial_log_update_params(ReceivedBackupData received,
                                                                            const RemoteState& remote,
                                                                            const RelationList& relations,
                                                                            DatabaseIds local, std::string label) {
  // Must run first, because the optionals are dereferenced below without further checks.
  if (auto present = check_present(received); !present) return std::unexpected(present.error());
  if (auto complete = check_all_received(remote.file_map, received.received_main_files, relations); !complete)
    return std::unexpected(complete.error());

  PartialLogUpdateParams params;
  const DatabaseIds remote_ids{remote.remote_database_oid, remote.remote_default_tablespace_oid};
  if (auto filled = fill_node_arrays(remote.file_map, build_owner_map(relations), remote_ids, local, params); !filled)
    return std::unexpected(filled.error());
  const BackupPositions& p = received.positions;
  // LSNs pass as plain 64-bit numbers, and timelines are narrowed to 32 bits.
  params.start_lsn = p.start_lsn->as_u64();
  params.stop_lsn = p.stop_lsn->as_u64();
  params.start_timeline = static_cast<std::uint32_t>(*p.start_tli);
  params.stop_timeline = static_cast<std::uint32_t>(*p.stop_tli);
  // The control file is moved out, as received was taken by value.
  params.control_file = std::move(*received.control_file);
  params.label = std::move(label);
  return params;
}

}  // namespace relgraft
