#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "relgraft/lib/error.h"

namespace relgraft {

// Creates one directory (not its parents) with the permission bits `mode`,
// whatever the umask; an existing directory is fine.
std::expected<void, Error> create_dir(const std::string& path, std::uint32_t mode);

// Gives an existing directory the permission bits `mode`.
std::expected<void, Error> set_dir_mode(const std::string& path, std::uint32_t mode);

// Io with the failure's text, " when creating dir " and the path.
Error create_dir_error(int code, const std::string& path);

}  // namespace relgraft
