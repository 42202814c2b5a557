#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// An ERROR report that is not started yet. Its fields travel with the
// exception from where it is raised to the exported function, which starts
// and finishes the report once the call's frames have unwound: no destructor
// on the way (closing SPI, freeing memory) runs while a report is open.
struct PanicType {
  const char* file = "";  // static text
  std::uint32_t line = 0;
  // Prepared by format_for_c; none when that failed (the fallback text goes out).
  std::optional<std::string> message;
  const char* sqlstate = nullptr;  // static, five characters; none keeps the server's default
  const char* hint = nullptr;      // static text
  const char* detail = nullptr;    // static text
  // A detail attached as it is, never read as a format; none when absent.
  std::optional<std::string> detail_text;
};

// The fields of an ERROR report with the given message.
PanicType error_report(const char* file, std::uint32_t line, const pure::format::Arguments& message) noexcept;

// Starts the ERROR report with every field attached; the caller finishes it.
// May throw guard::ServerError.
ErrorGuard start_error(const PanicType& report);

// Starts a report; none when the server would discard it at its settings.
// `file` must be a static text.
std::optional<ErrorGuard> pg_errstart(Level level, const char* file, std::uint32_t line);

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

// Throws the ERROR report with the message as PanicType, to be started and
// finished at the call boundary.
[[noreturn]] void raise_error(const char* file, std::uint32_t line, const pure::format::Arguments& message);
// The same with a detail, attached as it is; an empty one attaches none.
[[noreturn]] void raise_error(const char* file, std::uint32_t line, const pure::format::Arguments& message,
                              std::string detail);

// Call boundary only, as its last resort: raises an ERROR with a static text
// (no '%') straight into the server's error recovery.
[[noreturn]] void raise_static_error(const char* file, std::uint32_t line, const char* sqlstate,
                                     const char* text) noexcept;

}  // namespace orvikx::bindings::elog
