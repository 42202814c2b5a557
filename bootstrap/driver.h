#pragma once

#include <span>
#include <string>

namespace orvik_bootstrap::driver {

// Runs orvik_bootstrap on the arguments after the program name and gives the
// exit status: 0, 1 (rejected command line) or 255 (a failed step). An
// internal failure leaves as an exception, after the clean-up guard has run.
int run(std::span<const std::string> args);

}  // namespace orvik_bootstrap::driver
