#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "server-bindings/pure/format.h"

// Server reports: start one at a level, attach its texts, finish it.
namespace orvikx::bindings::elog {

// The report levels the extension uses, with the server's numbers.
enum class Level : int { Debug5 = 10, Log = 15, Warning = 19, Error = 21 };

// A report the server has agreed to emit and that still has to be finished.
class ErrorGuard {
 public:
  ErrorGuard(const char* file, std::size_t file_len_with_nul, std::uint32_t line) noexcept
      : file_(file), file_len_(file_len_with_nul), line_(line) {}

  const char* file() const noexcept { return file_; }
  std::uint32_t line() const noexcept { return line_; }

  // Below ERROR: emits the report and returns. May throw guard::ServerError
  // (the server handles interrupts here).
  void finish() const;
  // ERROR, at the call boundary only: the server's error recovery takes over.
  [[noreturn]] void finish_error() const noexcept;

 private:
  const char* file_;  // static text
  std::size_t file_len_;
  std::uint32_t line_;
};

// What carries a started ERROR report from where it was raised to the
// exported function that finishes it.
struct PanicType {
  int kind = 1;  // report started
  std::optional<ErrorGuard> guard;
};

// Starts a report; none when the server would discard it at its settings.
// `file` must be a static text.
std::optional<ErrorGuard> pg_errstart(Level level, const char* file, std::uint32_t line);

// Attaches the message of the started report, prepared by format_for_c, or
// the fallback text when that fails.
void attach_message(const pure::format::Arguments& message);
// Attaches a static text with no '%' as it is.
void attach_static_message(const char* text);
void attach_hint(const char* static_text);
void attach_detail(const char* static_text);
// `sqlstate` is the five characters of the code.
void attach_sqlstate(const char* sqlstate);

// The server's packed form of a five-character SQLSTATE.
int make_sqlstate(const char* sqlstate) noexcept;

// The whole sequence for a report below ERROR.
void report(Level level, const char* file, std::uint32_t line, const pure::format::Arguments& message);

// Starts an ERROR report with the message and throws it as PanicType.
[[noreturn]] void raise_error(const char* file, std::uint32_t line, const pure::format::Arguments& message);

// Call boundary only, as its last resort: raises an ERROR with a static text
// (no '%') straight into the server's error recovery.
[[noreturn]] void raise_static_error(const char* file, std::uint32_t line, const char* sqlstate,
                                     const char* text) noexcept;

}  // namespace orvikx::bindings::elog
