#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "bootstrap/error.h"

namespace orvik_bootstrap::bootstrap {

// The error of a std::filesystem call, as the program's I/O error.
inline BootstrapError io_error(const std::error_code& ec) {
  return BootstrapError(error::IoError::from_errno(ec.value()));
}
// The current errno, as the program's I/O error.
inline BootstrapError last_io_error() { return BootstrapError(error::IoError::last_os_error()); }

// Creates or truncates `path` (default mode 0666 less the umask) and writes `content`.
// With `durable`, the contents are forced to disk before the file is closed.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view content, bool durable);

}  // namespace orvik_bootstrap::bootstrap
