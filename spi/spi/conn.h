#pragma once

#include <cstdint>
#include <expected>

#include "spi/error.h"
#include "spi/spi/arguments.h"
#include "spi/spi/output.h"
#include "spi/spi/sync.h"

namespace orvik_spi::spi {

enum class ReadOnly : bool { No = false, Yes = true };

// The connected state at a nesting level. Closing it finishes SPI.
class SpiContext {
 public:
  explicit SpiContext(std::uint32_t level) noexcept : level_(level) {}
  // Closes unless closed; never panics. While a server error is in flight
  // SPI is left to the server's transaction clean-up.
  ~SpiContext();
  SpiContext(SpiContext&& other) noexcept : level_(other.level_), open_(other.open_) { other.open_ = false; }
  SpiContext& operator=(SpiContext&&) = delete;
  SpiContext(const SpiContext&) = delete;

  std::uint32_t level() const noexcept { return level_; }
  // The normal-path close: under the CLOSE lock, checks the nesting level
  // (a mismatch is a panic) and finishes SPI. May throw guard::ServerError.
  void close();

 private:
  std::uint32_t level_;
  bool open_ = true;
};

// Closes the connection opened at `level`; a mismatch of the nesting level is
// a panic. A failing SPI_finish is not reported. May throw guard::ServerError.
void spi_close_raw(std::uint32_t level);

// An open connection as statement execution sees it.
class Conn {
 public:
  Conn(std::uint32_t level, sync::access::AccessGuard& access) noexcept : level_(level), access_(access) {}

  // Runs one statement; the ACCESS lock is released while it executes.
  // May throw guard::ServerError (the server's own error in the statement).
  std::expected<linked_output::Output, error::Error> execute_inner(const char* query, ReadOnly read_only,
                                                                   std::uint32_t row_limit);
  std::expected<linked_output::Output, error::Error> execute_with_args_inner(const char* query,
                                                                             arguments::ArgSlice& args,
                                                                             ReadOnly read_only,
                                                                             std::uint32_t row_limit);

 private:
  void check_nesting_level() const;

  std::uint32_t level_;
  sync::access::AccessGuard& access_;
};

}  // namespace orvik_spi::spi
