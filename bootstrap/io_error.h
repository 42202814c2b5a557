#pragma once

#include <optional>
#include <string>

namespace orvik_bootstrap::error {

// An I/O failure: either an error number reported by the operating system or a
// failure that has only a text (a short read, text that is not UTF-8).
class IoError {
 public:
  static IoError from_errno(int code);
  // The current value of errno.
  static IoError last_os_error();
  static IoError other(std::string text);

  std::optional<int> os_code() const { return code_; }
  // "No such file or directory (os error 2)" for an OS error, the text otherwise.
  std::string display() const;

 private:
  std::optional<int> code_;
  std::string text_;
};

// The standard texts of a failed integer parse.
enum class ParseIntError {
  Empty,         // "cannot parse integer from empty string"
  InvalidDigit,  // "invalid digit found in string"
  PosOverflow,   // "number too large to fit in target type"
};

const char* display(ParseIntError e);

}  // namespace orvik_bootstrap::error
