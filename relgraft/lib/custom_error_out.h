#pragma once

#include "relgraft/lib/error.h"

namespace relgraft {

// Raises the error as a server ERROR (file "relgraft"): its fields unwind to
// the call boundary, which starts and finishes the report. Never returns.
[[noreturn]] void custom_error_out(const Error& error);

}  // namespace relgraft
