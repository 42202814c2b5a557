/*
 * Converts server array values into element lists and back through the server array bindings.
 * deconstruct_typed_array detoasts the value, takes the element type from the array's own header,
 * looks up that type's length, by-value flag and alignment, and then splits the array.
 * construct_oid_array builds an array from OIDs the same way in reverse.
 */
#include "relgraft/spi_helper/arrays.h"

#include <vector>

namespace relgraft::spi_helper {

namespace arrays = orvikx::bindings::arrays;
using orvikx::bindings::detoasted::Detoasted;

TypedArray deconstruct_typed_array(orvikx::pure::datum::Datum array) {
  Detoasted detoasted = Detoasted::detoast(reinterpret_cast<const void*>(array));
  const auto element_type = arrays::element_type(detoasted.raw());
  auto info = arrays::get_typlenbyvalalign(element_type);
  auto parts = arrays::deconstruct_array(detoasted.raw(), element_type, info);
  // The Detoasted value moves into the result so that by-reference elements keep pointing at live
  // memory.
  return TypedArray{std::move(detoasted), element_type, parts.elements, parts.nulls, parts.count};
}

orvikx::pure::datum::Datum construct_oid_array(std::span<const std::uint32_t> oids) {
  constexpr orvikx::pure::datum::Oid kOidType = 26;
  std::vector<orvikx::pure::datum::Datum> elements;
  elements.reserve(oids.size());
  for (std::uint32_t oid : oids) elements.push_back(orvikx::pure::datum::from_oid(oid));
  // The element type is passed twice, once as the array's type and once to look up its storage
  // layout.
  return arrays::construct_array(elements.data(), static_cast<int>(elements.size()), kOidType,
                                 arrays::get_typlenbyvalalign(kOidType));
}

}  // namespace relgraft::spi_helper
