/*
 * Declares the errors that reading a function's arguments can produce: one small struct for each
 * case, gathered in a variant that FunctionCallInfoError wraps. The constructor template accepts
 * any alternative, so a call site builds an error by passing the struct alone. is<T>() and value()
 * let callers branch on the case.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "server-bindings/pure/utf8.h"
#include "server-bindings/pure/varlenas.h"

namespace orvikx::bindings::function_call_info {

namespace errors {
struct NegativeArgSize {
  std::int16_t n;
};
struct ArgumentNumberOverflow {
  std::size_t specified;
  std::size_t max;
};
struct UTF8DecodingError {
  pure::utf8::Utf8Error source;
};
struct ArgIsNull {
  // This is the 0-based position, as get_n_arg stores it.
  std::size_t n;
};
struct ArgIsIncorrect {
  std::size_t n;
  std::string value;
  std::string correct;
};
struct FCallInfoIsNull {};
struct FCallMetaIsNull {};
struct VarlenaError {
  pure::varlenas::Error source;
};
struct QueryIdError {
  std::string msg;
};
// Any error of a conversion, kept as its two texts.
struct ConvertError {
  // This is the 1-based argument position, as getarg_text builds it.
  std::size_t index;
  std::string source_display;
  std::string source_debug;
};
}  // namespace errors

class FunctionCallInfoError {
 public:
  using Variant = std::variant<errors::NegativeArgSize, errors::ArgumentNumberOverflow, errors::UTF8DecodingError,
                               errors::ArgIsNull, errors::ArgIsIncorrect, errors::FCallInfoIsNull,
                               errors::FCallMetaIsNull, errors::VarlenaError, errors::QueryIdError,
                               errors::ConvertError>;
  // The constructor is implicit, so any alternative converts straight to the error type, for
  // example when it is passed to std::unexpected.
  template <typename T>
  FunctionCallInfoError(T v) : v_(std::move(v)) {}

  const Variant& value() const { return v_; }
  template <typename T>
  bool is() const { return std::holds_alternative<T>(v_); }

  // "Argument 1 value is NULL."
  std::string to_string() const;
  // "ArgIsNull { n: 1 }"
  std::string debug() const;

 private:
  Variant v_;
};

}  // namespace orvikx::bindings::function_call_info
