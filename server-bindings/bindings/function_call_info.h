#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "server-bindings/bindings/detoasted.h"
#include "server-bindings/bindings/function_call_info_error.h"
#include "server-bindings/pure/datum.h"

// The server's call-info record, opaque outside this folder.
struct FunctionCallInfoBaseData;

namespace orvikx::bindings::function_call_info {

using RawFunctionCallInfo = ::FunctionCallInfoBaseData*;
using pure::datum::Datum;

// One SQL-function call's arguments.
class OrvkFunctionCallInfo {
 public:
  static std::expected<OrvkFunctionCallInfo, FunctionCallInfoError> create(RawFunctionCallInfo raw);

  // Argument n (0-based) as a datum; none for SQL NULL when the function is
  // not strict. A NULL of a strict function is ArgIsNull.
  std::expected<std::optional<Datum>, FunctionCallInfoError> get_n_arg(std::size_t n) const;
  // The detoasted payload of a varlena argument. May throw guard::ServerError.
  std::expected<std::optional<detoasted::Detoasted>, FunctionCallInfoError> getarg_bytes(std::size_t n) const;
  // As getarg_bytes, checked to be valid UTF-8.
  std::expected<std::optional<detoasted::Detoasted>, FunctionCallInfoError> getarg_string_utf8(std::size_t n) const;
  // A text argument in UTF-8: converted from the database's encoding, or,
  // where the database keeps UTF-8 or plain bytes, checked to be valid
  // UTF-8. May throw guard::ServerError.
  std::expected<std::optional<std::string>, FunctionCallInfoError> getarg_text(std::size_t n) const;

  static Datum return_void() { return 0; }
  RawFunctionCallInfo raw() const { return raw_; }

 private:
  explicit OrvkFunctionCallInfo(RawFunctionCallInfo raw) : raw_(raw) {}
  RawFunctionCallInfo raw_;
};

}  // namespace orvikx::bindings::function_call_info
