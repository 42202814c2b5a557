#include "relgraft/spi_helper/arrays.h"

namespace relgraft::spi_helper {

namespace arrays = orvikx::bindings::arrays;
using orvikx::bindings::detoasted::Detoasted;

TypedArray deconstruct_typed_array(orvikx::pure::datum::Datum array, orvikx::pure::datum::Oid element_type) {
  auto info = arrays::get_typlenbyvalalign(element_type);
  Detoasted detoasted = Detoasted::detoast(reinterpret_cast<const void*>(array));
  auto parts = arrays::deconstruct_array(detoasted.raw(), element_type, info);
  return TypedArray{std::move(detoasted), parts.elements, parts.nulls, parts.count};
}

}  // namespace relgraft::spi_helper
