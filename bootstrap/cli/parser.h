#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "bootstrap/params/params.h"

namespace orvik_bootstrap::cli {

// The process ends here: --help, --version or a rejected command line.
struct Exit {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

using Outcome = std::variant<params::Opt, Exit>;

// Parses the arguments after the program name. `pgdata` is the value of the
// PGDATA environment variable; it supplies the data directory only when the
// command line names none.
Outcome parse_command_line(std::span<const std::string> args, const std::optional<std::string>& pgdata);

}  // namespace orvik_bootstrap::cli
