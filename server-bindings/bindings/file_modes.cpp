/*
 * Reads the server's current creation modes for files and directories, keeping only the permission
 * bits of each.
 */
#include "server-bindings/bindings/file_modes.h"

#include "server-bindings/bindings/server.h"

extern "C" {
#include "common/file_perm.h"
}

namespace orvikx::bindings::file_modes {

CreateModes create_modes() noexcept {
  return {static_cast<std::uint32_t>(pg_file_create_mode) & 0777, static_cast<std::uint32_t>(pg_dir_create_mode) & 0777};
}

}  // namespace orvikx::bindings::file_modes
