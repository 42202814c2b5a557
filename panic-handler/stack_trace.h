#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The current call stack with its symbols, as the backtrace files and the
// SPI errors show it. Needs nothing of the server.
namespace orvik_panic_handler::stack_trace {

struct Symbol {
  std::optional<std::string> name;  // raw bytes, as the symbol tables hold it
  std::optional<std::uintptr_t> addr;
  std::optional<std::string> filename;
  std::optional<std::uint32_t> lineno;
  std::optional<std::uint32_t> colno;
};

struct Frame {
  std::uintptr_t ip = 0;
  std::uintptr_t symbol_address = 0;  // start of the enclosing function
  std::optional<std::uintptr_t> module_base_address;
  // Several when functions were inlined, innermost first; none when nothing resolved.
  std::optional<std::vector<Symbol>> symbols;
};

struct StackTrace {
  std::vector<Frame> frames;  // innermost first
  // The first frame that is not part of the capture itself.
  std::size_t actual_start_index = 0;

  // [{ fn: "name", file: "path", line: 12 }, ...] from actual_start_index on.
  std::string debug() const;
};

// At most this many frames are kept.
inline constexpr std::size_t kMaxFrames = 256;

// Captures and resolves the caller's stack. Never throws but for
// std::bad_alloc.
StackTrace capture();

}  // namespace orvik_panic_handler::stack_trace
