#pragma once

#include <cstdint>
#include <span>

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

// A one-dimensional oid[] value of the OIDs, in the current memory context.
// May throw guard::ServerError.
orvikx::pure::datum::Datum construct_oid_array(std::span<const std::uint32_t> oids);

}  // namespace relgraft::spi_helper
