#pragma once

#include <cstdint>

#include "server-bindings/pure/rel_file_node.h"

namespace orvikx::bindings::partial_log_update {

struct Params {
  const pure::rel_file_node::RelFileNode* remote;
  const pure::rel_file_node::RelFileNodeWithDesc* local;
  std::uint32_t count;
  std::uint64_t start_lsn;
  std::uint32_t start_timeline;
  std::uint64_t stop_lsn;
  std::uint32_t stop_timeline;
  const void* control_file;
  const char* label;
};

// Hands imported relation files to the server. May throw guard::ServerError.
void partial_log_update(const Params& params);

}  // namespace orvikx::bindings::partial_log_update
