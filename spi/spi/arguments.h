#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "server-bindings/pure/datum.h"

namespace orvik_spi::spi::arguments {

using orvikx::pure::datum::Datum;
using orvikx::pure::datum::Oid;

// One statement parameter; no datum is SQL NULL.
struct Arg {
  std::optional<Datum> value;
  Oid type = 0;

  static Arg make(Oid type, Datum value) { return Arg{value, type}; }
  static Arg null(Oid type) { return Arg{std::nullopt, type}; }
};

// ' ' for a present value, 'n' for NULL.
char into_null_flag(const std::optional<Datum>& value) noexcept;

// The parameters in SPI's form: parallel arrays.
class ArgSlice {
 public:
  explicit ArgSlice(std::span<const Arg> args);

  struct Unravelled {
    int count;
    Oid* types;
    Datum* values;
    // Null when no parameter is NULL, which SPI reads as all present.
    const char* nulls;
  };
  // A count above the largest int is a panic ("SPI args length overflow").
  Unravelled unravel();

 private:
  std::vector<Oid> types_;
  std::vector<Datum> values_;
  std::vector<char> nulls_;
};

}  // namespace orvik_spi::spi::arguments
