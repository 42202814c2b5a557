/*
 * Thin wrappers over the server's array routines. Each server call runs inside guard::call, so a
 * server ERROR reaches callers as guard::ServerError.
 */
#include "server-bindings/bindings/arrays.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::arrays {

TypLenByValAlign get_typlenbyvalalign(Oid type) {
  return guard::call([&]() noexcept {
    // Zeroed so the result has defined fields before the server fills them.
    TypLenByValAlign out{0, false, 0};
    ::get_typlenbyvalalign(type, &out.len, &out.byval, &out.align);
    return out;
  });
}

Oid element_type(const void* array) noexcept { return ARR_ELEMTYPE(static_cast<const ArrayType*>(array)); }

DeconstructedArray deconstruct_array(const void* array, Oid element_type, TypLenByValAlign info) {
  // The server's routines take non-const pointers; the casts only satisfy their signatures.
  auto* a = static_cast<ArrayType*>(const_cast<void*>(array));
  return guard::call([&]() noexcept {
    DeconstructedArray out{nullptr, nullptr, 0};
    ::deconstruct_array(a, element_type, info.len, info.byval, info.align, &out.elements, &out.nulls, &out.count);
    return out;
  });
}

Datum construct_array(const Datum* elements, int count, Oid element_type, TypLenByValAlign info) {
  auto* elems = const_cast<::Datum*>(elements);
  return guard::call([&]() noexcept {
    // The server returns a pointer to the new array, which is wrapped as a datum.
    return PointerGetDatum(::construct_array(elems, count, element_type, info.len, info.byval, info.align));
  });
}

}  // namespace orvikx::bindings::arrays
