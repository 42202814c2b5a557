/*
 * Reads a SQL function call's arguments from the server's call-info record, each accessor building
 * on the one before it. get_n_arg checks the position and NULL handling, and getarg_bytes detoasts
 * the argument and checks its varlena. getarg_string_utf8 then validates UTF-8, and getarg_text
 * either validates or converts from the database's encoding into an owned string. Errors come back
 * as FunctionCallInfoError, and each error path after detoasting releases the Detoasted value
 * first.
 */
#include "server-bindings/bindings/function_call_info.h"

#include "server-bindings/bindings/encoding.h"
#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::function_call_info {

std::expected<OrvkFunctionCallInfo, FunctionCallInfoError> OrvkFunctionCallInfo::create(RawFunctionCallInfo raw) {
  // A null record is rejected only here, so the other methods dereference raw_ without checking
  // it.
  if (!raw) return std::unexpected(FunctionCallInfoError(errors::FCallInfoIsNull{}));
  return OrvkFunctionCallInfo(raw);
}

std::expected<std::optional<Datum>, FunctionCallInfoError> OrvkFunctionCallInfo::get_n_arg(std::size_t n) const {
  FunctionCallInfo fcinfo = raw_;
  std::int16_t count = fcinfo->nargs;
  // The server keeps nargs as an int16. A negative count is reported instead of becoming a huge
  // size_t.
  if (count < 0) return std::unexpected(FunctionCallInfoError(errors::NegativeArgSize{count}));
  if (n >= static_cast<std::size_t>(count))
    return std::unexpected(FunctionCallInfoError(errors::ArgumentNumberOverflow{n, static_cast<std::size_t>(count)}));
  const NullableDatum& arg = fcinfo->args[n];
  if (arg.isnull) {
    // A NULL is an error only when flinfo exists and marks the function strict; without flinfo the
    // function is treated as non-strict.
    if (fcinfo->flinfo && fcinfo->flinfo->fn_strict) return std::unexpected(FunctionCallInfoError(errors::ArgIsNull{n}));
    return std::optional<Datum>();
  }
  return std::optional<Datum>(arg.value);
}

std::expected<std::optional<detoasted::Detoasted>, FunctionCallInfoError> OrvkFunctionCallInfo::getarg_bytes(
    std::size_t n) const {
  auto datum = get_n_arg(n);
  if (!datum) return std::unexpected(datum.error());
  if (!*datum) return std::optional<detoasted::Detoasted>();
  auto value = detoasted::Detoasted::detoast(reinterpret_cast<const void*>(**datum));
  auto varlena = pure::varlenas::Varlena::try_from(value.raw());
  // When the varlena cannot be read, the detoasted value is released here because the caller never
  // receives it.
  if (!varlena) {
    value.release();
    return std::unexpected(FunctionCallInfoError(errors::VarlenaError{varlena.error()}));
  }
  // The view is narrowed to the payload, so text() yields the data without the varlena header.
  value.set_view(varlena->data());
  return std::optional<detoasted::Detoasted>(std::move(value));
}

std::expected<std::optional<detoasted::Detoasted>, FunctionCallInfoError> OrvkFunctionCallInfo::getarg_string_utf8(
    std::size_t n) const {
  auto value = getarg_bytes(n);
  if (!value || !*value) return value;
  auto checked = pure::utf8::validate((*value)->text());
  if (!checked) {
    (*value)->release();
    return std::unexpected(FunctionCallInfoError(errors::UTF8DecodingError{checked.error()}));
  }
  return value;
}

std::expected<std::optional<std::string>, FunctionCallInfoError> OrvkFunctionCallInfo::getarg_text(
    std::size_t n) const {
  if (!encoding::database_converts_text()) {
    auto value = getarg_string_utf8(n);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return std::optional<std::string>();
    // The text is copied before release because the view points into the detoasted memory.
    std::string text((*value)->text());
    (*value)->release();
    return std::optional<std::string>(std::move(text));
  }
  auto value = getarg_bytes(n);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::string>();
  // from_database reads the view, so the release has to come after the conversion.
  auto text = encoding::from_database((*value)->text());
  (*value)->release();
  if (!text) {
    const std::string cause = text.error().to_string();
    // n + 1 gives the 1-based position. The one cause text fills both the display and the debug
    // fields.
    return std::unexpected(FunctionCallInfoError(errors::ConvertError{n + 1, cause, cause}));
  }
  return std::optional<std::string>(std::move(*text));
}

}  // namespace orvikx::bindings::function_call_info
