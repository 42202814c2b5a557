#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "panic-handler/backtrace/json.h"
#include "panic-handler/panic.h"
#include "panic-handler/stack_trace.h"

// Backtrace files: "backtrace-<pid>-<tid>-<n>" in the data directory's
// "backtrace" folder, one JSON text each.
namespace orvik_panic_handler::backtrace {

// Where a backtrace goes: an opened file, or standard error.
class BacktraceWriter {
 public:
  static BacktraceWriter to_stderr();
  static BacktraceWriter to_file(std::unique_ptr<std::ofstream> file);

  // Writes the JSON text. A failure stops the output where it is and is
  // reported as a LOG line. May throw guard::ServerError (from that report).
  void write_backtrace(const stack_trace::StackTrace& stack, const std::optional<Location>& location);
  void close() noexcept;

 private:
  explicit BacktraceWriter(std::unique_ptr<std::ofstream> file) : file_(std::move(file)) {}
  std::unique_ptr<std::ofstream> file_;  // null: standard error
};

// The identifier of a written file: n << 44 | tid << 22 | pid.
std::uint64_t backtrace_id(std::uint64_t n, std::uint64_t tid, std::uint64_t pid) noexcept;

// Opens the next file of this thread in `directory`, creating it when
// missing; identifier 0 and standard error when that fails (reported as a
// LOG line). May throw guard::ServerError (from those reports).
std::pair<BacktraceWriter, std::uint64_t> create_backtrace_writer(const std::filesystem::path& directory);

}  // namespace orvik_panic_handler::backtrace
