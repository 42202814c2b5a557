/*
 * Turns what a call boundary caught into a server ERROR report. An already raised report passes
 * through unchanged. A text or an opaque payload becomes a new report with SQLSTATE 38000, a hint
 * and a detail.
 */
#include "panic-handler/panic.h"
#include "server-bindings/bindings/elog.h"

namespace orvik_panic_handler {

namespace elog = orvikx::bindings::elog;
using orvikx::pure::format::format_args;

namespace {
constexpr const char* kModule = "orvik_panic_handler";
constexpr const char* kOpaquePayload = "Box<dyn Any> (a panic payload that is not a text)";
constexpr const char* kHint = "Find out which code of the extension caused the panic and report it to its developers.";
constexpr const char* kDetail = "Code of the extension caused a panic.";
}  // namespace

elog::PanicType handle_panic(PanicPayload payload) {
  if (auto* raised = std::get_if<elog::PanicType>(&payload)) return std::move(*raised);
  // An opaque payload gets a fixed text in its place.
  std::string text = std::holds_alternative<std::string>(payload) ? std::get<std::string>(payload) : kOpaquePayload;
  std::string escaped;
  escaped.reserve(text.size());
  // Each embedded NUL byte is written as the two characters backslash and zero, so the whole text
  // appears in the message.
  for (char c : text) {
    if (c == '\0') escaped += "\\0";
    else escaped += c;
  }
  elog::PanicType report = elog::error_report(kModule, 238, format_args("panic: {}", escaped));
  report.sqlstate = "38000";
  report.hint = kHint;
  report.detail = kDetail;
  return report;
}

}  // namespace orvik_panic_handler
