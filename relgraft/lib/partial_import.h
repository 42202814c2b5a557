#pragma once

#include "server-bindings/bindings/function_call_info.h"
#include "server-bindings/pure/datum.h"

namespace relgraft {

// The body of the SQL function partial_import(conninfo text, tables text[]):
// gives the datum of the integer 0, or leaves through a server ERROR.
orvikx::pure::datum::Datum partial_import(orvikx::bindings::function_call_info::RawFunctionCallInfo fcinfo);

}  // namespace relgraft
