#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "server-bindings/pure/datum.h"

namespace orvikx::bindings::detoasted {

// Frees a server-allocated copy with pfree when it goes. While a server error
// is in flight it leaves the block to the server's memory-context clean-up.
class PFreeOnDrop {
 public:
  explicit PFreeOnDrop(void* ptr) noexcept : ptr_(ptr) {}
  ~PFreeOnDrop();
  PFreeOnDrop(PFreeOnDrop&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
  PFreeOnDrop& operator=(PFreeOnDrop&& other) noexcept;
  PFreeOnDrop(const PFreeOnDrop&) = delete;
  PFreeOnDrop& operator=(const PFreeOnDrop&) = delete;

  void* get() const noexcept { return ptr_; }
  // Frees now; may throw guard::ServerError.
  void release();

 private:
  void* ptr_;
};

// A detoasted varlena: the value, borrowed from its source or a copy made by
// the server that this object frees.
class Detoasted {
 public:
  // Calls the server's pg_detoast_datum; may throw guard::ServerError.
  static Detoasted detoast(const void* raw_varlena);

  const void* raw() const noexcept { return value_; }
  bool is_copy() const noexcept { return copy_.has_value(); }

  // The payload view set by the argument readers.
  std::span<const std::uint8_t> bytes() const noexcept { return view_; }
  std::string_view text() const noexcept {
    return std::string_view(reinterpret_cast<const char*>(view_.data()), view_.size());
  }
  void set_view(std::span<const std::uint8_t> view) noexcept { view_ = view; }
  // Frees the copy now (the view is then empty); may throw guard::ServerError.
  void release();

 private:
  Detoasted(const void* value, std::optional<PFreeOnDrop> copy) noexcept : value_(value), copy_(std::move(copy)) {}

  const void* value_;
  std::optional<PFreeOnDrop> copy_;
  std::span<const std::uint8_t> view_;
};

}  // namespace orvikx::bindings::detoasted
