#pragma once

#include <span>
#include <string_view>

#include "bootstrap/cli/option_def.h"

namespace orvik_bootstrap::cli {

inline constexpr std::string_view kProgramName = "orvik-bootstrap";
inline constexpr std::string_view kProgramVersion = "1.5.2";

// The options of orvik_bootstrap in declaration order, then --help and --version.
std::span<const OptionDef> options();
const PositionalDef& positional();
std::span<const Conflict> conflicts();

}  // namespace orvik_bootstrap::cli
