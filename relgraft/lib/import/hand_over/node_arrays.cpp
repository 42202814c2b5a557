/*
 * Turns the remote file map into the two arrays that PartialLogUpdate takes. For each entry, the
 * remote node comes from the map's key, and the local node with its description comes from the
 * local relation. Both arrays follow the map's iteration order. Tablespace 0 is resolved to the
 * matching side's default tablespace.
 */
#include "relgraft/lib/import/hand_over/node_arrays.h"

namespace relgraft {

namespace {

using orvikx::pure::rel_file_node::RelFileNode;
using orvikx::pure::rel_file_node::RelFileNodeWithDesc;

// A stored tablespace of 0 takes `ids.default_tablespace_oid`, and any other value passes through
// unchanged; the last field is always 0.
RelFileNode node(std::uint32_t tablespace, DatabaseIds ids, std::uint32_t file_number) {
  return RelFileNode{tablespace == 0 ? ids.default_tablespace_oid : tablespace, ids.database_oid, file_number, 0};
}

}  // namespace

std::expected<void, Error> fill_node_arrays(const FileMap& file_map, const OwnerMap& owners, DatabaseIds remote,
                                            DatabaseIds local, PartialLogUpdateParams& params) {
  params.remote_nodes.clear();
  params.local_nodes.clear();
  params.remote_nodes.reserve(file_map.size());
  params.local_nodes.reserve(file_map.size());
  for (const auto& [key, desc] : file_map) {
    const auto owner = owners.find(desc.oid);
    // The owner is checked before either push, so on failure both arrays still hold the same
    // number of elements.
    if (owner == owners.end()) return std::unexpected(errors::MissingValue{"rel_owner_dict"});
    params.remote_nodes.push_back(node(key.reltablespace, remote, key.relfilenode));
    RelFileNodeWithDesc with_desc{};
    with_desc.node = node(desc.reltablespace, local, desc.relfilenode);
    with_desc.rel_oid = desc.oid;
    with_desc.toast_oid = desc.reltoastrelid;
    with_desc.owner_oid = owner->second;
    with_desc.relkind = static_cast<std::uint8_t>(desc.relkind & 0xFF);
    params.local_nodes.push_back(with_desc);
  }
  params.count = static_cast<std::uint32_t>(file_map.size());
  return {};
}

}  // namespace relgraft
