#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>

#include "server-bindings/bindings/elog.h"

// Panics: broken invariants of the extension. A panic is reported by the
// process-wide hook where it happens, then unwinds to the call boundary,
// which turns it into a server error with SQLSTATE 38000.
namespace orvik_panic_handler {

struct Location {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t col = 0;

  static Location from(const std::source_location& loc);
  // Location { file: "relgraft/lib/entry.cpp", line: 12, col: 5 }
  std::string debug() const;
};

struct PanicInfo {
  std::optional<Location> location;
  // None when the payload is not a text.
  std::optional<std::string> message;
};

// What unwinds from a panic to the boundary.
class Panic {
 public:
  Panic(std::string message, std::optional<Location> location)
      : message_(std::move(message)), location_(std::move(location)) {}
  const std::string& message() const { return message_; }
  const std::optional<Location>& location() const { return location_; }

 private:
  std::string message_;
  std::optional<Location> location_;
};

using Hook = void (*)(const PanicInfo&) noexcept;

// "<lead-in> (location Location { ... })", then ": <message>" when there is one.
std::string describe(std::string_view lead_in, const PanicInfo& info);
// That text and a line end on standard error; a failure loses the line.
void write_to_stderr(std::string_view lead_in, const PanicInfo& info) noexcept;

// Replaces the process-wide hook. The default one writes the panic to
// standard error.
void set_hook(Hook hook) noexcept;
void run_hook(const PanicInfo& info) noexcept;

// Runs the hook, then throws Panic.
[[noreturn]] void panic(std::string message, std::source_location loc = std::source_location::current());

// What the boundary caught.
struct OpaquePayload {};
using PanicPayload = std::variant<orvikx::bindings::elog::PanicType, std::string, OpaquePayload>;

// A raised ERROR report is returned as it is; anything else becomes the
// fields of an ERROR report with SQLSTATE 38000, a hint and a detail. The
// caller starts and finishes it.
orvikx::bindings::elog::PanicType handle_panic(PanicPayload payload);

}  // namespace orvik_panic_handler
