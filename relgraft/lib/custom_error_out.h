#pragma once

#include "relgraft/lib/error.h"

namespace relgraft {

// Raises the error as a server ERROR (file "relgraft"): the report is started
// here and finished at the call boundary. Never returns.
[[noreturn]] void custom_error_out(const Error& error);

}  // namespace relgraft
