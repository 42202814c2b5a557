/*
 * Builds I/O errors from an errno value or from plain text and renders them for messages; display
 * uses the error number whenever one was set.
 */
#include "bootstrap/io_error.h"

#include <cerrno>
#include <cstring>

namespace orvik_bootstrap::error {

IoError IoError::from_errno(int code) {
  IoError e;
  e.code_ = code;
  return e;
}

IoError IoError::last_os_error() { return from_errno(errno); }

IoError IoError::other(std::string text) {
  IoError e;
  e.text_ = std::move(text);
  return e;
}

std::string IoError::display() const {
  // Errors from other have no number, so their text is returned as is; errors from from_errno
  // leave the text empty.
  if (!code_) return text_;
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* msg = strerror_r(*code_, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(*code_) + ")";
}

const char* display(ParseIntError e) {
  switch (e) {
    case ParseIntError::Empty:
      return "cannot parse integer from empty string";
    case ParseIntError::InvalidDigit:
      return "invalid digit found in string";
    case ParseIntError::PosOverflow:
      return "number too large to fit in target type";
  }
  // Reached only for a value outside the three members, such as one cast from an int.
  return "invalid digit found in string";
}

}  // namespace orvik_bootstrap::error
