#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "standin/proxy/faults.h"
#include "standin/proxy/fd.h"
#include "standin/proxy/record.h"

namespace standin_proxy {

struct RelayConfig {
  std::string upstream_socket;
  // Read when a connection is accepted: the faults of that connection.
  std::string control_path;
  Faults default_faults;
  // For statements run on the source before a backup.
  std::string source_conninfo;
  Recorder* recorder = nullptr;
  // A connection on which nothing moves for this long is closed.
  std::chrono::seconds idle_timeout{600};
};

// Relays one client connection to the upstream server until either side ends it.
void relay_connection(Fd client, std::uint64_t id, const RelayConfig& config);

}  // namespace standin_proxy
