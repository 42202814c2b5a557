#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

namespace orvikx::pure::varlenas {

// The largest varlena the server accepts, header included.
inline constexpr std::size_t kMaxVarlenaSize = 0x3FFFFFFF;

namespace errors {
struct SizeExceedsAcceptable {
  std::size_t specified_size;
  std::size_t max_size;
};
struct NullPointer {};
struct MemoryAllocationError {};
struct InvalidVarlenaType {};
struct AllocationFailed {
  std::size_t size;
  std::size_t align;
};
struct InvalidLayout {
  std::size_t size;
  std::size_t align;
};
struct InvalidEncodingName {
  std::string encoding_name;
};
}  // namespace errors

class Error {
 public:
  using Variant = std::variant<errors::SizeExceedsAcceptable, errors::NullPointer, errors::MemoryAllocationError,
                               errors::InvalidVarlenaType, errors::AllocationFailed, errors::InvalidLayout,
                               errors::InvalidEncodingName>;
  template <typename T>
  Error(T v) : v_(std::move(v)) {}

  const Variant& value() const { return v_; }
  template <typename T>
  bool is() const { return std::holds_alternative<T>(v_); }

  std::string to_string() const;
  std::string debug() const;

 private:
  Variant v_;
};

// A view of a varlena that is stored plainly, with a 4-byte or a 1-byte header.
class Varlena {
 public:
  enum class Kind { FourByte, OneByte };

  // Compressed inline values and null pointers are refused.
  static std::expected<Varlena, Error> try_from(const void* ptr);

  Kind kind() const { return kind_; }
  const void* ptr() const { return ptr_; }
  // The payload behind the header.
  std::span<const std::uint8_t> data() const;

 private:
  Varlena(Kind kind, const std::uint8_t* ptr) : kind_(kind), ptr_(ptr) {}
  Kind kind_;
  const std::uint8_t* ptr_;
};

}  // namespace orvikx::pure::varlenas
