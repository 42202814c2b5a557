#pragma once

#include <optional>
#include <string>

namespace relgraft {

// An I/O failure: an error number of the operating system, or a failure
// that has only a text.
class IoError {
 public:
  static IoError from_errno(int code);
  static IoError last_os_error();
  static IoError other(std::string text);

  std::optional<int> os_code() const { return code_; }
  // "No such file or directory (os error 2)", or the text.
  std::string to_string() const;

 private:
  std::optional<int> code_;
  std::string text_;
};

}  // namespace relgraft
