#include "server-bindings/bindings/globals.h"

#include "server-bindings/bindings/server.h"

// An addition of the orvik server: its boolean setting of the same name.
extern "C" {
extern PGDLLIMPORT bool enable_backtrace;
}

namespace orvikx::bindings::globals {

std::string get_data_dir() {
  if (!DataDir) return "/tmp/orvik/";
  return std::string(DataDir);
}

int my_backend_id() noexcept { return MyBackendId; }

bool enable_backtrace() noexcept { return ::enable_backtrace; }

}  // namespace orvikx::bindings::globals
