#pragma once

#include <string>

#include "bootstrap/datadir/config_files.h"
#include "bootstrap/datadir/scripts_ahead.h"

namespace orvik_bootstrap::params { struct Opt; }

namespace orvik_bootstrap::bootstrap {

inline constexpr std::string_view kBkiHeader = "# PostgreSQL 15";

// The placeholder tokens of the bootstrap script and their values, in order.
// Quoted values use the script's own quoting, so no name or locale can end its value early.
Replacements bki_tokens(const params::Opt& opt);

// postgres.bki from the share directory with its tokens replaced, every line
// followed by a line feed. Only reads: safe on a worker thread.
Result<std::string> read_bki_script(const params::Opt& opt, const library::DataFilePaths& paths);

// Finishes a script from read_bki_script: prints the step's title, checks the
// version line and sets the locale environment that both server runs inherit.
Result<std::string> bootstrap_template1(const params::Opt& opt, const library::DataFilePaths& paths,
                                        Result<std::string> script);

// Feeds the prepared bootstrap script to the server in bootstrap mode.
Result<void> run_bootstrap(const params::Opt& opt, const library::DataFilePaths& paths, ScriptsAhead& scripts);

}  // namespace orvik_bootstrap::bootstrap
