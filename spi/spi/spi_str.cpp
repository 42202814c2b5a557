/*
 * Owns a NUL-terminated text that SPI allocated. The length is measured once at construction and
 * includes the terminator, and the text is released with SPI_pfree on destruction.
 */
#include "spi/spi/spi_str.h"

#include <cstring>

#include "server-bindings/bindings/encoding.h"
#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/spi.h"
#include "server-bindings/pure/utf8.h"

namespace orvik_spi::spi::spi_str {

// strlen runs on the pointer, so a null pointer must never reach this constructor.
String::String(char* ptr) noexcept : ptr_(ptr), len_(std::strlen(ptr) + 1) {}

String::~String() {
  // A moved-from String has a null pointer and frees nothing, and nothing is freed while a server
  // error is unwinding.
  if (!ptr_ || orvikx::bindings::guard::server_error_in_flight()) return;
  // An exception leaving a destructor would terminate the process, so a throw from pfree is caught
  // here.
  try {
    orvikx::bindings::spi::spi_pfree(ptr_);
  } catch (...) {
    // Left in flight for the boundary.
  }
}

std::string String::to_string_lossy() const { return orvikx::pure::utf8::to_string_lossy(bytes()); }

std::expected<std::string, orvikx::pure::encoding::ConversionError> String::to_utf8() const {
  return orvikx::bindings::encoding::from_database(bytes());
}

}  // namespace orvik_spi::spi::spi_str
