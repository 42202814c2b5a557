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
  // The array's own element type, the one the elements were read with.
  orvikx::pure::datum::Oid element_type;
  orvikx::pure::datum::Datum* elements;
  bool* nulls;
  int count;
};

// Opens the array with the element type it records itself: the server
// requires that one, and a column's declared type can differ from what a
// caller expects (text[] against varchar[]). May throw guard::ServerError.
TypedArray deconstruct_typed_array(orvikx::pure::datum::Datum array);

// A one-dimensional oid[] value of the OIDs, in the current memory context.
// May throw guard::ServerError.
orvikx::pure::datum::Datum construct_oid_array(std::span<const std::uint32_t> oids);

}  // namespace relgraft::spi_helper
