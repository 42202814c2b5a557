/*
 * Helpers that turn a raw server call into C++ values and back. wrap checks the raw call info, the
 * *_arg readers fetch argument n through it, and the *_result builders make the Datum that is
 * returned. A read or conversion failure goes to fail, which hands a relgraft::Error to
 * custom_error_out and does not return. A NULL where none is allowed goes to the panic handler
 * instead; optional_text_arg is the only reader that accepts NULL. RT_FUNCTION emits, for each SQL
 * name, the pg_finfo_ symbol and the entry point that passes the raw call info and the body to
 * relgraft::boundary::call.
 */
#pragma once

// What every SQL function of the companion needs: its arguments, its text
// result, its failures, and the exported pair of symbols the server calls.

#include <cstdint>
#include <optional>
#include <string>

#include "panic-handler/panic.h"
#include "relgraft/lib/boundary.h"
#include "relgraft/lib/custom_error_out.h"
#include "server-bindings/bindings/fmgr.h"
#include "server-bindings/bindings/function_call_info.h"
#include "server-bindings/bindings/varlenas.h"

namespace companion {

namespace fci = orvikx::bindings::function_call_info;
using orvikx::pure::datum::Datum;
namespace errors = relgraft::errors;

// Panics rather than raising an error when create yields nothing, so every reader below gets a
// usable call info.
inline fci::OrvkFunctionCallInfo wrap(fci::RawFunctionCallInfo raw) {
  auto fcinfo = fci::OrvkFunctionCallInfo::create(raw);
  if (!fcinfo) orvik_panic_handler::panic("no call info");
  return *fcinfo;
}

[[noreturn]] inline void fail(const relgraft::Error& e) { relgraft::custom_error_out(e); }

inline std::string text_arg(const fci::OrvkFunctionCallInfo& f, std::size_t n) {
  auto v = f.getarg_string_utf8(n);
  // The result has two levels: the outer one is empty when reading the argument fails, and the
  // inner optional is empty for SQL NULL, which this reader refuses.
  if (!v) fail(errors::Custom{"argument: " + v.error().to_string()});
  if (!*v) orvik_panic_handler::panic("NULL argument");
  return std::string((*v)->text());
}

// Absent for SQL NULL.
inline std::optional<std::string> optional_text_arg(const fci::OrvkFunctionCallInfo& f, std::size_t n) {
  auto v = f.getarg_string_utf8(n);
  if (!v) fail(errors::Custom{"argument: " + v.error().to_string()});
  if (!*v) return std::nullopt;
  return std::string((*v)->text());
}

// bytea arguments are read through getarg_bytes and returned as a std::string, the same way
// text_arg returns text.
inline std::string bytes_arg(const fci::OrvkFunctionCallInfo& f, std::size_t n) {
  auto v = f.getarg_bytes(n);
  if (!v) fail(errors::Custom{"argument: " + v.error().to_string()});
  if (!*v) orvik_panic_handler::panic("NULL argument");
  return std::string((*v)->text());
}

inline std::int64_t int_arg(const fci::OrvkFunctionCallInfo& f, std::size_t n) {
  auto v = f.get_n_arg(n);
  if (!v) fail(errors::Custom{"argument: " + v.error().to_string()});
  if (!*v) orvik_panic_handler::panic("NULL argument");
  // The Datum is cut to its low 32 bits and read as signed, which matches how an int4 argument is
  // passed: a low word of 0xFFFFFFFB gives -5.
  return static_cast<std::int32_t>(**v);
}

// Copies the string into a varlena allocated by the server, with a 4-byte header; a failure there
// is raised as a custom error.
inline Datum text_result(const std::string& s) {
  auto v = orvikx::bindings::varlenas::varlena4b_from_slice_pallocated_raw(s);
  if (!v) fail(errors::Custom{v.error().to_string()});
  return v->as_datum();
}

inline Datum int64_result(std::int64_t v) {
  // int8 is passed by value on this platform.
  return static_cast<Datum>(v);
}

}  // namespace companion

// Expands to two extern "C" symbols per SQL function: pg_finfo_<name>, whose record declares the
// version-1 calling convention, and <name>, which passes the raw call info and the body to
// relgraft::boundary::call and returns its Datum.
#define RT_FUNCTION(sql_name, body)                                                       \
  extern "C" const void* pg_finfo_##sql_name(void) {                                      \
    return orvikx::bindings::fmgr::function_info_v1();                                    \
  }                                                                                       \
  extern "C" companion::Datum sql_name(companion::fci::RawFunctionCallInfo fcinfo) {      \
    return relgraft::boundary::call(fcinfo, body);                                        \
  }
