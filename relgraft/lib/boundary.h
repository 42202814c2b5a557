#pragma once

#include "server-bindings/bindings/function_call_info.h"
#include "server-bindings/pure/datum.h"

namespace relgraft::boundary {

using Body = orvikx::pure::datum::Datum (*)(orvikx::bindings::function_call_info::RawFunctionCallInfo);

// The call protocol of an exported SQL function: checks the error-context
// set-up, runs the body and gives its datum back. When the body fails, all of
// its frames are unwound first; then the raised report is started and
// finished, or the server's own error is given back unchanged, or a panic
// becomes an ERROR with SQLSTATE 38000. In those cases it does not return.
orvikx::pure::datum::Datum call(orvikx::bindings::function_call_info::RawFunctionCallInfo fcinfo, Body body) noexcept;

}  // namespace relgraft::boundary
