#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvikx::pure::utf8 {

// Where a byte string stops being valid UTF-8.
struct Utf8Error {
  std::size_t valid_up_to = 0;
  // Length of the invalid sequence; none when the input ends inside a sequence.
  std::optional<std::uint8_t> error_len;

  // "invalid utf-8 sequence of 1 bytes from index 3" or
  // "incomplete utf-8 byte sequence from index 3"
  std::string to_string() const;
  // "Utf8Error { valid_up_to: 3, error_len: Some(1) }"
  std::string debug() const;
  bool operator==(const Utf8Error&) const = default;
};

// Strict check: overlong forms, surrogates and values above U+10FFFF are invalid.
std::expected<std::string_view, Utf8Error> validate(std::string_view bytes);

// Each invalid sequence becomes one U+FFFD; valid input comes back unchanged.
std::string to_string_lossy(std::string_view bytes);

}  // namespace orvikx::pure::utf8
