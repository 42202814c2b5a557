/*
 * Runs read-only SQL statements through SPI and checks one-row results. create takes the ACCESS
 * guard, connects, and records the new nesting level. Each execute converts the statement to the
 * database encoding and builds a fresh Conn from that level and the held guard. Conversion and SPI
 * failures come back as Error values.
 */
#include "relgraft/spi_helper/spi_client.h"

#include <string>

#include "panic-handler/panic.h"
#include "server-bindings/bindings/encoding.h"
#include "server-bindings/bindings/spi.h"

namespace relgraft::spi_helper {

namespace raw = orvikx::bindings::spi;
namespace sync = orvik_spi::spi::sync;
using orvik_spi::spi::ReadOnly;

namespace {

// The statement in the database's encoding.
std::expected<std::string, Error> query_text(std::string_view query) {
  // The text is handed to SPI as a C string, so an inner NUL would quietly cut the statement
  // short.
  if (query.find('\0') != std::string_view::npos) orvik_panic_handler::panic("NUL character inside query string");
  auto text = orvikx::bindings::encoding::to_database(std::string(query));
  if (!text) return std::unexpected(Error(errors::TextConversion{std::move(text.error())}));
  return std::move(*text);
}

}  // namespace

std::expected<SpiClient, orvik_spi::error::Error> SpiClient::create() {
  // The guard is taken before connecting, and if the connect fails, returning drops it again.
  auto access = sync::access::Access::obtain();
  int result = raw::connect_ext(0);
  if (result != raw::kOkConnect) return std::unexpected(orvik_spi::error::error_from_result_code(result, "connect (SPI_connect_ext)"));
  // The nesting level rises only after a successful connect; close checks it later.
  std::uint32_t level = sync::nesting_level::increment();
  return SpiClient(std::move(access), level);
}

std::expected<Output, Error> SpiClient::execute(std::string_view query) {
  auto text = query_text(query);
  if (!text) return std::unexpected(std::move(text.error()));
  orvik_spi::spi::Conn conn(context_.level(), access_);
  // A row limit of 0 means no limit.
  auto out = conn.execute_inner(text->c_str(), ReadOnly::Yes, 0);
  if (!out) return std::unexpected(Error(errors::Spi{std::move(out.error())}));
  return *out;
}

std::expected<Output, Error> SpiClient::execute_with_args(std::string_view query, std::span<const Arg> args) {
  auto text = query_text(query);
  if (!text) return std::unexpected(std::move(text.error()));
  orvik_spi::spi::arguments::ArgSlice slice(args);
  orvik_spi::spi::Conn conn(context_.level(), access_);
  auto out = conn.execute_with_args_inner(text->c_str(), slice, ReadOnly::Yes, 0);
  if (!out) return std::unexpected(Error(errors::Spi{std::move(out.error())}));
  return *out;
}

void SpiClient::close() { context_.close(); }

std::expected<Tuple, Error> check_is_result_single_row(const Dataset& dataset) {
  // Zero rows and several rows both fail; two rows, for example, give "expected one result row but
  // found: 2".
  if (dataset.rows() != 1)
    return std::unexpected(Error(errors::Custom{"expected one result row but found: " + std::to_string(dataset.rows())}));
  return dataset.tuple(0);
}

}  // namespace relgraft::spi_helper
