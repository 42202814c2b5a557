#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvikx::pure::parse_int {

enum class IntErrorKind { Empty, InvalidDigit, PosOverflow, NegOverflow };

struct ParseIntError {
  IntErrorKind kind;
  // "cannot parse integer from empty string", "invalid digit found in string", ...
  std::string to_string() const;
  // "ParseIntError { kind: InvalidDigit }"
  std::string debug() const;
  bool operator==(const ParseIntError&) const = default;
};

// Reads an integer in `radix` (2..36): an optional leading '+' (or '-' for a
// signed type), then digits of either letter case. Nothing is trimmed; the
// first bad digit or the first overflow ends the parse.
template <typename T>
std::expected<T, ParseIntError> from_str_radix(std::string_view s, unsigned radix) {
  static_assert(std::is_integral_v<T>);
  if (s.empty()) return std::unexpected(ParseIntError{IntErrorKind::Empty});
  bool negative = false;
  if ((s[0] == '+' || s[0] == '-') && s.size() == 1) return std::unexpected(ParseIntError{IntErrorKind::InvalidDigit});
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-' && std::is_signed_v<T>) {
    negative = true;
    s.remove_prefix(1);
  }
  T value = 0;
  for (char c : s) {
    unsigned digit = 36;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'z') digit = static_cast<unsigned>(c - 'a') + 10;
    else if (c >= 'A' && c <= 'Z') digit = static_cast<unsigned>(c - 'A') + 10;
    if (digit >= radix) return std::unexpected(ParseIntError{IntErrorKind::InvalidDigit});
    T next;
    if (__builtin_mul_overflow(value, static_cast<T>(radix), &next))
      return std::unexpected(ParseIntError{negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow});
    bool over = negative ? __builtin_sub_overflow(next, static_cast<T>(digit), &value)
                         : __builtin_add_overflow(next, static_cast<T>(digit), &value);
    if (over) return std::unexpected(ParseIntError{negative ? IntErrorKind::NegOverflow : IntErrorKind::PosOverflow});
  }
  return value;
}

}  // namespace orvikx::pure::parse_int
