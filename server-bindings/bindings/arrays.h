#pragma once

#include <cstdint>

#include "server-bindings/pure/datum.h"

// The server's array functions. Calls may throw guard::ServerError.
namespace orvikx::bindings::arrays {

using pure::datum::Datum;
using pure::datum::Oid;

struct TypLenByValAlign {
  std::int16_t len;
  bool byval;
  char align;
};

TypLenByValAlign get_typlenbyvalalign(Oid type);

// The elements and null flags, allocated by the server in the current memory
// context and left to it. By-reference elements point into `array`.
struct DeconstructedArray {
  Datum* elements;
  bool* nulls;
  int count;
};

// The element type an array value records in its header; `array` must be
// detoasted.
Oid element_type(const void* array) noexcept;

DeconstructedArray deconstruct_array(const void* array, Oid element_type, TypLenByValAlign info);

// A one-dimensional array of `count` elements, allocated in the current memory context.
Datum construct_array(const Datum* elements, int count, Oid element_type, TypLenByValAlign info);

}  // namespace orvikx::bindings::arrays
