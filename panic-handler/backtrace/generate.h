#pragma once

#include <cstdint>
#include <optional>

#include "panic-handler/panic.h"

namespace orvik_panic_handler::backtrace {

// Writes the current stack to a backtrace file when the server's
// enable_backtrace is on and the code is not one of the login failures
// (28000, 3D000, 28P01). Gives the file's identifier, or 0. `sqlerrcode` is
// in the server's packed form. May throw guard::ServerError (from its LOG lines).
std::uint64_t generate_backtrace(int sqlerrcode, const std::optional<Location>& location);

}  // namespace orvik_panic_handler::backtrace
