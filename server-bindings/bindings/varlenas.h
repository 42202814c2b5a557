#pragma once

#include <expected>
#include <string_view>

#include "server-bindings/pure/datum.h"
#include "server-bindings/pure/varlenas.h"

namespace orvikx::bindings::varlenas {

// A varlena with a 4-byte uncompressed header, allocated by palloc in the
// server's current memory context; the server owns it once returned.
class Varlena4B {
 public:
  explicit Varlena4B(void* ptr) noexcept : ptr_(ptr) {}
  void* as_raw_varlena() const noexcept { return ptr_; }
  pure::datum::Datum as_datum() const noexcept { return reinterpret_cast<pure::datum::Datum>(ptr_); }

 private:
  void* ptr_;
};

// A varlena with a 1-byte header, as the server stores short values.
class Varlena1B {
 public:
  explicit Varlena1B(void* ptr) noexcept : ptr_(ptr) {}
  void* as_raw_varlena() const noexcept { return ptr_; }

 private:
  void* ptr_;
};

// Copies the bytes behind a fresh 4-byte header. May throw guard::ServerError.
std::expected<Varlena4B, pure::varlenas::Error> varlena4b_from_slice_pallocated_raw(std::string_view bytes);

}  // namespace orvikx::bindings::varlenas
