#include "relgraft/spi_helper/arrays.h"

namespace relgraft::spi_helper {

namespace arrays = orvikx::bindings::arrays;
using orvikx::bindings::detoasted::Detoasted;

TypedArray deconstruct_typed_array(orvikx::pure::datum::Datum array) {
  Detoasted detoasted = Detoasted::detoast(reinterpret_cast<const void*>(array));
  const auto element_type = arrays::element_type(detoasted.raw());
  auto info = arrays::get_typlenbyvalalign(element_type);
  auto parts = arrays::deconstruct_array(detoasted.raw(), element_type, info);
  return TypedArray{std::move(detoasted), element_type, parts.elements, parts.nulls, parts.count};
}

}  // namespace relgraft::spi_helper
