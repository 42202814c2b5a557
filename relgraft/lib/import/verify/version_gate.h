#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "relgraft/lib/error.h"

namespace relgraft {

// The oldest remote server an import accepts: 1.5.0.
inline constexpr std::int64_t kMinimumRemoteVersion = 1005000;

// The version number in the answer of the remote version() after its
// "ORVIK " prefix: major * 1000000 + minor * 1000 + patch, each part its
// leading digits; a part without them ends the scan.
std::int64_t orvik_version_number(std::string_view text_after_prefix);

// Accepts an orvik server of version 1.5.0 or later; NULL counts as "".
std::expected<void, Error> check_remote_version(std::optional<std::string_view> answer);

}  // namespace relgraft
