#include "relgraft/lib/io_error.h"

#include <cerrno>
#include <cstring>

namespace relgraft {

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

std::string IoError::to_string() const {
  if (!code_) return text_;
  char buf[256];
  // GNU strerror_r may return a static text instead of filling buf.
  const char* msg = strerror_r(*code_, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(*code_) + ")";
}

}  // namespace relgraft
