#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "bootstrap/error.h"

namespace orvik_bootstrap::cli {

// The WAL segment size in megabytes: an unsigned decimal number from 1 to 1024
// (Parse or Range otherwise). Powers of two are checked later, by validation.
Result<std::uint32_t> validator_1_to_1024(std::string_view text);

// Exactly "true" or "false".
std::expected<bool, std::string> parse_bool(std::string_view text);

}  // namespace orvik_bootstrap::cli
