#pragma once

#include "server-bindings/bindings/arrays.h"
#include "server-bindings/bindings/detoasted.h"
#include "server-bindings/pure/datum.h"

namespace relgraft::spi_helper {

// An array value opened into its elements. By-reference elements point into
// `array`, so it lives as long as they are read.
struct TypedArray {
  orvikx::bindings::detoasted::Detoasted array;
  orvikx::pure::datum::Datum* elements;
  bool* nulls;
  int count;
};

// May throw guard::ServerError.
TypedArray deconstruct_typed_array(orvikx::pure::datum::Datum array, orvikx::pure::datum::Oid element_type);

}  // namespace relgraft::spi_helper
