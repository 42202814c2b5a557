#pragma once

#include "server-bindings/bindings/function_call_info.h"
#include "server-bindings/pure/datum.h"

namespace relgraft::spi_describer {

// The body of the SQL function table_script(oid): gives the relation's DDL
// script as a text datum, or leaves through a server ERROR.
orvikx::pure::datum::Datum table_script(orvikx::bindings::function_call_info::RawFunctionCallInfo fcinfo);

}  // namespace relgraft::spi_describer
