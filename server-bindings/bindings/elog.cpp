/*
 * Sends server reports in two ways. Below ERROR, report checks that the server would keep the
 * level, prepares the message in the database's encoding, starts the report, attaches the message
 * and finishes it. An ERROR instead travels as a thrown PanicType that carries the file, the line,
 * the formatted message and optional texts. At the call boundary, start_error converts those
 * texts, starts the report and attaches every field, and finish_error hands the report to the
 * server's error recovery. raise_static_error does the same in one step with a static text and no
 * guard.
 */
#include "server-bindings/bindings/elog.h"

#include <cstring>

#include "server-bindings/bindings/encoding.h"
#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

// The prepared texts are the format strings themselves, by design.
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace orvikx::bindings::elog {

// These checks tie each enumerator to the server's level macro, so that static_cast<int>(level)
// passes errstart the right elevel.
static_assert(static_cast<int>(Level::Debug5) == DEBUG5);
static_assert(static_cast<int>(Level::Log) == LOG);
static_assert(static_cast<int>(Level::Warning) == WARNING);
static_assert(static_cast<int>(Level::Error) == ERROR);

// The members are copied into locals for the lambda. Running errfinish under guard::call lets a
// server error raised while finishing, such as an interrupt, come back as guard::ServerError.
void ErrorGuard::finish() const {
  const char* file = file_;
  int line = static_cast<int>(line_);
  guard::call([&]() noexcept { errfinish(file, line, nullptr); });
}

// There is no guard here: at ERROR, errfinish does not return and the server's recovery takes
// over, which pg_unreachable states to the compiler.
void ErrorGuard::finish_error() const noexcept {
  errfinish(file_, static_cast<int>(line_), nullptr);
  pg_unreachable();
}

std::optional<ErrorGuard> pg_errstart(Level level, const char* file, std::uint32_t line) {
  int elevel = static_cast<int>(level);
  // errstart returns false when the level would be discarded at the current settings, and then no
  // report is open.
  bool started = guard::call([&]() noexcept { return errstart(elevel, nullptr); });
  if (!started) return std::nullopt;
  // The length counts the terminator, so "elog.cpp" gives 9.
  return ErrorGuard(file, std::strlen(file) + 1, line);
}

namespace {

// The message as errmsg takes it: prepared by format_for_c, in the database's encoding.
std::string prepared_message(const pure::format::Arguments& message) {
  auto text = pure::format::format_for_c(message);
  // When formatting fails, the fallback text goes out without being converted.
  if (!text) return pure::format::kFallbackMessage;
  return encoding::to_database_for_report(std::string(text->text()));
}

void attach_prepared_message(const std::string& prepared) {
  // The server copies the text.
  const char* fmt = prepared.c_str();
  // errmsg reads fmt as a format string, so `prepared` must stay alive until the call returns, as
  // it does in report.
  guard::call([&]() noexcept { errmsg(fmt); });
}

}  // namespace

// noexcept holds because any throw from formatting, such as running out of memory, only leaves the
// message empty.
PanicType error_report(const char* file, std::uint32_t line, const pure::format::Arguments& message) noexcept {
  PanicType report{file, line};
  try {
    if (auto text = pure::format::format_for_c(message)) report.message.emplace(text->text());
  } catch (...) {
    report.message.reset();  // out of memory: the fallback text goes out
  }
  return report;
}

ErrorGuard start_error(const PanicType& report) {
  // Converted before the report starts: the conversion may read the catalog.
  const std::string message = report.message ? encoding::to_database_for_report(*report.message)
                                              : std::string(pure::format::kFallbackMessage);
  const std::optional<std::string> detail_text =
      report.detail_text ? std::optional<std::string>(encoding::to_database_for_report(*report.detail_text))
                         : std::nullopt;
  // The server starts every ERROR report.
  ErrorGuard guard = pg_errstart(Level::Error, report.file, report.line).value();
  // A null sqlstate attaches no code and keeps the server's default.
  if (report.sqlstate) attach_sqlstate(report.sqlstate);
  const char* fmt = message.c_str();
  guard::call([&]() noexcept { errmsg(fmt); });
  if (report.hint) attach_hint(report.hint);
  if (report.detail) attach_detail(report.detail);
  if (detail_text) {
    const char* detail = detail_text->c_str();
    // The owned detail goes through "%s", so a '%' in it is printed rather than read as a format.
    // Static hints and details are passed as formats.
    guard::call([&]() noexcept { errdetail("%s", detail); });
  }
  return guard;
}

void attach_static_message(const char* text) {
  guard::call([&]() noexcept { errmsg(text); });
}

void attach_hint(const char* static_text) {
  guard::call([&]() noexcept { errhint(static_text); });
}

void attach_detail(const char* static_text) {
  guard::call([&]() noexcept { errdetail(static_text); });
}

// The argument needs at least five readable characters, as in "22023"; the fifth is never checked
// for a terminator.
int make_sqlstate(const char* s) noexcept { return MAKE_SQLSTATE(s[0], s[1], s[2], s[3], s[4]); }

void attach_sqlstate(const char* sqlstate) {
  int code = make_sqlstate(sqlstate);
  guard::call([&]() noexcept { errcode(code); });
}

void report(Level level, const char* file, std::uint32_t line, const pure::format::Arguments& message) {
  // What the server would discard is not even formatted. The message is
  // ready before the report starts: its conversion may read the catalog.
  const int elevel = static_cast<int>(level);
  // The level check comes first, so a message the server would drop is never formatted or
  // converted.
  if (!guard::call([&]() noexcept { return message_level_is_interesting(elevel); })) return;
  const std::string prepared = prepared_message(message);
  // pg_errstart can still decline, and then the prepared text is simply dropped.
  auto guard = pg_errstart(level, file, line);
  if (!guard) return;
  attach_prepared_message(prepared);
  guard->finish();
}

void raise_error(const char* file, std::uint32_t line, const pure::format::Arguments& message) {
  // The throw unwinds the call's frames before any report is open; the exported function starts
  // the report later through start_error.
  throw error_report(file, line, message);
}

void raise_error(const char* file, std::uint32_t line, const pure::format::Arguments& message, std::string detail) {
  PanicType report = error_report(file, line, message);
  // An empty detail leaves detail_text empty, so start_error attaches no detail.
  if (!detail.empty()) report.detail_text = std::move(detail);
  throw report;
}

// Every call here is unguarded and nothing is converted, so `text` must already be valid as a
// format with no '%'.
void raise_static_error(const char* file, std::uint32_t line, const char* sqlstate, const char* text) noexcept {
  errstart(ERROR, nullptr);
  errcode(make_sqlstate(sqlstate));
  errmsg(text);
  errfinish(file, static_cast<int>(line), nullptr);
  pg_unreachable();
}

}  // namespace orvikx::bindings::elog
