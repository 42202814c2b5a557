#pragma once

#include "bootstrap/datadir/config_files.h"

namespace orvik_bootstrap::params { struct Opt; }

namespace orvik_bootstrap::bootstrap {

inline constexpr std::string_view kBkiHeader = "# PostgreSQL 15";

// The placeholder tokens of the bootstrap script and their values, in order.
// Quoted values use the script's own quoting, so any user name stays one value.
Replacements bki_tokens(const params::Opt& opt);

// Feeds the prepared bootstrap script to the server in bootstrap mode.
Result<void> run_bootstrap(const params::Opt& opt, const library::DataFilePaths& paths);

}  // namespace orvik_bootstrap::bootstrap
