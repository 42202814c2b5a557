/*
 * Turns each integer parse error kind into a readable message, and into a debug form that names
 * the kind.
 */
#include "server-bindings/pure/parse_int.h"

namespace orvikx::pure::parse_int {

std::string ParseIntError::to_string() const {
  switch (kind) {
    case IntErrorKind::Empty: return "cannot parse integer from empty string";
    case IntErrorKind::InvalidDigit: return "invalid digit found in string";
    case IntErrorKind::PosOverflow: return "number too large to fit in target type";
    case IntErrorKind::NegOverflow: return "number too small to fit in target type";
  }
  // This is reached only for a kind value outside the enumerators, which is reported as an invalid
  // digit.
  return "invalid digit found in string";
}

std::string ParseIntError::debug() const {
  // The debug form falls back to the same kind.
  const char* name = "InvalidDigit";
  switch (kind) {
    case IntErrorKind::Empty: name = "Empty"; break;
    case IntErrorKind::InvalidDigit: name = "InvalidDigit"; break;
    case IntErrorKind::PosOverflow: name = "PosOverflow"; break;
    case IntErrorKind::NegOverflow: name = "NegOverflow"; break;
  }
  return std::string("ParseIntError { kind: ") + name + " }";
}

}  // namespace orvikx::pure::parse_int
