#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "panic-handler/stack_trace.h"

namespace orvik_panic_handler::backtrace {

struct PanicOrigin {
  std::string file;
  std::uint32_t line = 0;
};

struct OrvikBacktrace {
  std::optional<PanicOrigin> origin;
  stack_trace::StackTrace backtrace;
};

// The JSON text of a backtrace file, indented by two, members in a fixed
// order. Throws on a text that is not UTF-8; streaming leaves what was
// written before the failure.
void write_json(std::ostream& out, const OrvikBacktrace& bt);
std::string to_json(const OrvikBacktrace& bt);

}  // namespace orvik_panic_handler::backtrace
