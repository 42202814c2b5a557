/*
 * Renders a FunctionCallInfoError in two ways by visiting its variant with an overload set.
 * to_string gives a readable sentence, and debug gives a struct-like form that names the
 * alternative and its fields. Each visit needs a lambda for every alternative of Variant, so a new
 * alternative must be added to both functions or the code will not compile. Nested errors defer to
 * their own to_string and debug, while ConvertError carries both of its texts ready-made.
 */
#include "server-bindings/bindings/function_call_info_error.h"

#include "server-bindings/pure/debug.h"
#include "server-bindings/pure/overloaded.h"

namespace orvikx::bindings::function_call_info {

using orvikx::pure::overloaded;

std::string FunctionCallInfoError::to_string() const {
  using namespace errors;
  return std::visit(
      overloaded{
          [](const NegativeArgSize& e) { return "Negative number of arguments: " + std::to_string(e.n) + "."; },
          [](const ArgumentNumberOverflow& e) {
            // For example, specified 3 and max 2 give "The argument position is too large.
            // Argument position: 3. Max position: 2."
            return "The argument position is too large. Argument position: " + std::to_string(e.specified) +
                   ". Max position: " + std::to_string(e.max) + ".";
          },
          [](const UTF8DecodingError& e) { return "UTF-8 decoding error: " + e.source.to_string() + "."; },
          [](const ArgIsNull& e) { return "Argument " + std::to_string(e.n) + " value is NULL."; },
          [](const ArgIsIncorrect& e) {
            // `correct` is inserted as it is stored, so a list of choices appears in whatever form
            // the caller built it.
            return "Argument " + std::to_string(e.n) + " value '" + e.value + "' is incorrect. Should be one of '" +
                   e.correct + "'.";
          },
          [](const FCallInfoIsNull&) { return std::string("Raw `FunctionCallInfo` pointer is NULL."); },
          [](const FCallMetaIsNull&) { return std::string("FunctionCallInfo meta is NULL."); },
          [](const VarlenaError& e) { return "Varlena error: " + e.source.to_string(); },
          [](const QueryIdError& e) { return "[QueryIdError] " + e.msg; },
          [](const ConvertError& e) {
            // The index is printed as stored; getarg_text stores it 1-based.
            return "Could not convert argument " + std::to_string(e.index) + ": " + e.source_display;
          },
      },
      v_);
}

std::string FunctionCallInfoError::debug() const {
  using namespace errors;
  using pure::debug::quoted;
  return std::visit(
      overloaded{
          [](const NegativeArgSize& e) { return "NegativeArgSize { n: " + std::to_string(e.n) + " }"; },
          [](const ArgumentNumberOverflow& e) {
            return "ArgumentNumberOverflow { specified: " + std::to_string(e.specified) +
                   ", max: " + std::to_string(e.max) + " }";
          },
          [](const UTF8DecodingError& e) { return "UTF8DecodingError { source: " + e.source.debug() + " }"; },
          [](const ArgIsNull& e) { return "ArgIsNull { n: " + std::to_string(e.n) + " }"; },
          [](const ArgIsIncorrect& e) {
            // Strings go through quoted while numbers appear bare, which keeps the two kinds of
            // field apart in the output.
            return "ArgIsIncorrect { n: " + std::to_string(e.n) + ", value: " + quoted(e.value) +
                   ", correct: " + quoted(e.correct) + " }";
          },
          [](const FCallInfoIsNull&) { return std::string("FCallInfoIsNull"); },
          [](const FCallMetaIsNull&) { return std::string("FCallMetaIsNull"); },
          [](const VarlenaError& e) { return "VarlenaError { source: " + e.source.debug() + " }"; },
          [](const QueryIdError& e) { return "QueryIdError { msg: " + quoted(e.msg) + " }"; },
          [](const ConvertError& e) {
            // source_debug is inserted as it is, already rendered, without quoting.
            return "ConvertError { index: " + std::to_string(e.index) + ", source: " + e.source_debug + " }";
          },
      },
      v_);
}

}  // namespace orvikx::bindings::function_call_info
