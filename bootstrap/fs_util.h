#pragma once

#include <filesystem>
#include <string_view>

#include "bootstrap/error.h"

namespace orvik_bootstrap::bootstrap {

// Creates or truncates `path` and writes `content`. The file has exactly the
// permission bits `mode`, whatever the umask, before anything is written to it.
// With `durable`, the contents are forced to disk before the file is closed.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view content, unsigned mode,
                              bool durable);

// Creates `path` empty when it is missing, without truncating it, with
// exactly the permission bits `mode`.
Result<void> touch_file(const std::filesystem::path& path, unsigned mode);

}  // namespace orvik_bootstrap::bootstrap
