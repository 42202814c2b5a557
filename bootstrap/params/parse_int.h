/*
 * Converts text to an unsigned T in any base up to 36, with a-z and A-Z as digits 10 to 35, and
 * reports failures as a ParseIntError rather than throwing.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

#include "bootstrap/io_error.h"

namespace orvik_bootstrap {

// Parses an unsigned decimal (or other base) number: an optional leading "+",
// then digits only. No blanks are skipped.
template <typename T>
std::expected<T, error::ParseIntError> parse_unsigned(std::string_view s, unsigned base = 10) {
  using error::ParseIntError;
  if (s.empty()) return std::unexpected(ParseIntError::Empty);
  if (s.front() == '+') {
    s.remove_prefix(1);
    // A lone "+" counts as a bad digit, not as empty input.
    if (s.empty()) return std::unexpected(ParseIntError::InvalidDigit);
  }
  T value = 0;
  bool overflow = false;
  for (char c : s) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'z') digit = static_cast<unsigned>(c - 'a') + 10;
    else if (c >= 'A' && c <= 'Z') digit = static_cast<unsigned>(c - 'A') + 10;
    else return std::unexpected(ParseIntError::InvalidDigit);
    if (digit >= base) return std::unexpected(ParseIntError::InvalidDigit);
    // This test is exact and runs before multiplying. For uint8_t in base 10, value 26 and digit 0
    // give (255-0)/10 = 25 < 26, so 260 is flagged. Scanning goes on, so "999x" reports
    // InvalidDigit, not PosOverflow.
    if (value > (std::numeric_limits<T>::max() - digit) / base) overflow = true;
    else value = static_cast<T>(value * base + digit);
  }
  if (overflow) return std::unexpected(ParseIntError::PosOverflow);
  return value;
}

}  // namespace orvik_bootstrap
