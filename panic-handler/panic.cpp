/*
 * Implements panics. A process-wide, atomically replaceable hook sees each panic's location and
 * message, and then panic() throws Panic to unwind. The default hook writes the text that describe
 * builds to standard error, with Location::debug supplying the location part.
 */
#include "panic-handler/panic.h"

#include <unistd.h>

#include <atomic>

#include "server-bindings/pure/debug.h"

namespace orvik_panic_handler {

namespace {

void default_hook(const PanicInfo& info) noexcept { write_to_stderr("panic", info); }

// Atomic so that a hook set on one thread is seen by a panic on another.
std::atomic<Hook> current_hook{default_hook};

}  // namespace

Location Location::from(const std::source_location& loc) {
  return Location{loc.file_name(), static_cast<std::uint32_t>(loc.line()), static_cast<std::uint32_t>(loc.column())};
}

std::string Location::debug() const {
  return "Location { file: " + orvikx::pure::debug::quoted(file) + ", line: " + std::to_string(line) +
         ", col: " + std::to_string(col) + " }";
}

std::string describe(std::string_view lead_in, const PanicInfo& info) {
  std::string text(lead_in);
  text += " (location " + (info.location ? info.location->debug() : std::string("None")) + ")";
  if (info.message) text += ": " + *info.message;
  return text;
}

void write_to_stderr(std::string_view lead_in, const PanicInfo& info) noexcept {
  // Written with write(2) on the descriptor rather than through a stream; an exception while
  // building the text is swallowed to honour noexcept.
  try {
    const std::string line = describe(lead_in, info) + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
  } catch (...) {
  }
}

void set_hook(Hook hook) noexcept { current_hook.store(hook); }

void run_hook(const PanicInfo& info) noexcept { current_hook.load()(info); }

void panic(std::string message, std::source_location loc) {
  Location location = Location::from(loc);
  // The hook runs before the throw, while the panicking frames are still on the stack.
  run_hook(PanicInfo{location, message});
  throw Panic(std::move(message), std::move(location));
}

}  // namespace orvik_panic_handler
