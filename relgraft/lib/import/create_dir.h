#pragma once

#include <expected>
#include <string>

#include "relgraft/lib/error.h"

namespace relgraft {

// Creates one directory (not its parents) with default permissions; an
// existing directory is fine.
std::expected<void, Error> create_dir(const std::string& path);

// Io with the failure's text, " when creating dir " and the path.
Error create_dir_error(int code, const std::string& path);

}  // namespace relgraft
