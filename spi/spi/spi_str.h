#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "server-bindings/pure/encoding.h"

namespace orvik_spi::spi::spi_str {

// A NUL-terminated text allocated by SPI, released with SPI_pfree when it
// goes (left to the server's clean-up while a server error is in flight).
class String {
 public:
  // `ptr` is not null.
  explicit String(char* ptr) noexcept;
  ~String();
  String(String&& other) noexcept : ptr_(other.ptr_), len_(other.len_) { other.ptr_ = nullptr; }
  String& operator=(String&&) = delete;
  String(const String&) = delete;

  // Without the terminator.
  std::string_view bytes() const noexcept { return std::string_view(ptr_, len_ - 1); }
  // Length including the terminator.
  std::size_t len() const noexcept { return len_; }
  // Invalid UTF-8 replaced by U+FFFD.
  std::string to_string_lossy() const;
  // The text, converted from the database's encoding. May throw guard::ServerError.
  std::expected<std::string, orvikx::pure::encoding::ConversionError> to_utf8() const;

 private:
  char* ptr_;
  std::size_t len_;
};

}  // namespace orvik_spi::spi::spi_str
