/*
 * Closes SPI contexts and runs statements on a connection. Closing decrements the shared nesting
 * level from this context's level and then finishes SPI, both under the close lock. The destructor
 * does the same but ignores a level mismatch, and it skips finishing when a server error is
 * already in flight. Each execute checks that the global nesting level still equals the
 * connection's level. It releases access_ around the raw SPI call and relocks it before turning
 * the result code into an Output.
 */
#include "spi/spi/conn.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/spi.h"

namespace orvik_spi::spi {

namespace raw = orvikx::bindings::spi;
namespace guard = orvikx::bindings::guard;

namespace {

void finish_spi() {
  int result = raw::finish();
  // Any other result would go to the internal log, which the extension
  // does not install: it is dropped.
  (void)result;
}

}  // namespace

void spi_close_raw(std::uint32_t level) {
  std::uint32_t found = 0;
  // A level that does not match panics before SPI is finished.
  if (!sync::nesting_level::decrement_from(level, found)) sync::nesting_level_panic(level, found);
  finish_spi();
}

void SpiContext::close() {
  if (!open_) return;
  // open_ is cleared before any work, so a close followed by the destructor finishes SPI only
  // once.
  open_ = false;
  auto lock = sync::close::obtain();
  spi_close_raw(level_);
}

SpiContext::~SpiContext() {
  if (!open_) return;
  open_ = false;
  auto lock = sync::close::obtain();
  std::uint32_t found = 0;
  (void)sync::nesting_level::decrement_from(level_, found);
  // When a server error is in flight, finishing is skipped.
  if (guard::server_error_in_flight()) return;
  try {
    finish_spi();
  } catch (...) {
    // A server error stays in flight for the boundary.
  }
}

void Conn::check_nesting_level() const {
  std::uint32_t global = sync::nesting_level::current();
  if (global != level_) sync::nesting_level_panic(level_, global);
}

std::expected<linked_output::Output, error::Error> Conn::execute_inner(const char* query, ReadOnly read_only,
                                                                       std::uint32_t row_limit) {
  check_nesting_level();
  access_.unlock();
  // row_limit widens from uint32_t to long, so every value passes unchanged.
  int code = raw::execute(query, static_cast<bool>(read_only), static_cast<long>(row_limit));
  access_.relock();
  return linked_output::Output::from_code(code, "Conn::execute (SPI_execute)");
}

std::expected<linked_output::Output, error::Error> Conn::execute_with_args_inner(const char* query,
                                                                                 arguments::ArgSlice& args,
                                                                                 ReadOnly read_only,
                                                                                 std::uint32_t row_limit) {
  // The unravelled pointers refer into args, so args must outlive the raw call below.
  auto a = args.unravel();
  check_nesting_level();
  access_.unlock();
  int code = raw::execute_with_args(query, a.count, a.types, a.values, a.nulls, static_cast<bool>(read_only),
                                    static_cast<long>(row_limit));
  access_.relock();
  return linked_output::Output::from_code(code, "Conn::execute_with_args (SPI_execute_with_args)");
}

}  // namespace orvik_spi::spi
