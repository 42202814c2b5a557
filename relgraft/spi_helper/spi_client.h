#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "relgraft/lib/error.h"
#include "spi/error.h"
#include "spi/spi/arguments.h"
#include "spi/spi/conn.h"
#include "spi/spi/output.h"
#include "spi/spi/sync.h"

namespace relgraft::spi_helper {

using orvik_spi::spi::arguments::Arg;
using orvik_spi::spi::linked_output::Dataset;
using orvik_spi::spi::linked_output::Output;
using orvik_spi::spi::output::Tuple;

// An open SPI connection. It holds the process-wide ACCESS lock for its whole
// life (released while each statement executes), so a feature drops its
// client before anything on the same thread opens another one. Results read
// through it must go before it does.
class SpiClient {
 public:
  // May throw guard::ServerError.
  static std::expected<SpiClient, orvik_spi::error::Error> create();

  SpiClient(SpiClient&&) noexcept = default;
  SpiClient& operator=(SpiClient&&) = delete;
  SpiClient(const SpiClient&) = delete;
  // Closes SPI unless close() did; then releases ACCESS.
  ~SpiClient() = default;

  // Runs a statement read-only and without a row limit. A NUL inside the
  // text is a panic. May throw guard::ServerError (the server's own error).
  std::expected<Output, Error> execute(std::string_view query);
  std::expected<Output, Error> execute_with_args(std::string_view query, std::span<const Arg> args);

  // Closes SPI now, checking the nesting level. May throw guard::ServerError.
  void close();

  std::uint32_t level() const noexcept { return context_.level(); }

 private:
  SpiClient(orvik_spi::spi::sync::access::AccessGuard access, std::uint32_t level)
      : access_(std::move(access)), context_(level) {}

  // Destroyed after the context: SPI closes first, then ACCESS goes.
  orvik_spi::spi::sync::access::AccessGuard access_;
  orvik_spi::spi::SpiContext context_;
};

// The only row of a one-row result.
std::expected<Tuple, Error> check_is_result_single_row(const Dataset& dataset);

}  // namespace relgraft::spi_helper
