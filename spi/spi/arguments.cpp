/*
 * Converts a list of Arg into the three parallel arrays SPI takes: types, values and null flags.
 * unravel then hands them out as raw pointers with an int count.
 */
#include "spi/spi/arguments.h"

#include <algorithm>
#include <climits>

#include "panic-handler/panic.h"

namespace orvik_spi::spi::arguments {

char into_null_flag(const std::optional<Datum>& value) noexcept { return value ? ' ' : 'n'; }

ArgSlice::ArgSlice(std::span<const Arg> args) {
  types_.reserve(args.size());
  values_.reserve(args.size());
  nulls_.reserve(args.size());
  for (const Arg& a : args) {
    types_.push_back(a.type);
    // A NULL parameter still takes a slot. 0 is stored there, and only its 'n' flag marks it as
    // NULL.
    values_.push_back(a.value.value_or(0));
    nulls_.push_back(into_null_flag(a.value));
  }
}

ArgSlice::Unravelled ArgSlice::unravel() {
  if (types_.size() > static_cast<std::size_t>(INT_MAX)) orvik_panic_handler::panic("SPI args length overflow");
  bool any_null = std::find(nulls_.begin(), nulls_.end(), 'n') != nulls_.end();
  // The pointers point into this ArgSlice's vectors, so they are valid only while the slice lives
  // unchanged.
  return Unravelled{static_cast<int>(types_.size()), types_.data(), values_.data(),
                    any_null ? nulls_.data() : nullptr};
}

}  // namespace orvik_spi::spi::arguments
