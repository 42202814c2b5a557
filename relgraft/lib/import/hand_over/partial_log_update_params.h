#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server-bindings/pure/rel_file_node.h"

namespace relgraft {

// The arguments of the server's PartialLogUpdate, owned until it returns.
// Element i of both arrays describes the same relation.
struct PartialLogUpdateParams {
  std::vector<orvikx::pure::rel_file_node::RelFileNode> remote_nodes;
  std::vector<orvikx::pure::rel_file_node::RelFileNodeWithDesc> local_nodes;
  std::string control_file;  // the control file's image
  std::string label;         // label.c_str() is the NUL-terminated text
  std::uint64_t start_lsn = 0;
  std::uint64_t stop_lsn = 0;
  std::uint32_t count = 0;
  std::uint32_t start_timeline = 0;
  std::uint32_t stop_timeline = 0;
};

}  // namespace relgraft
