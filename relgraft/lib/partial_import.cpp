#include "relgraft/lib/partial_import.h"

#include <string>

#include "panic-handler/panic.h"
#include "relgraft/lib/custom_error_out.h"
#include "server-bindings/bindings/elog.h"

namespace relgraft {

namespace elog = orvikx::bindings::elog;
namespace fci = orvikx::bindings::function_call_info;
using orvikx::pure::format::format_args;

namespace {

[[noreturn]] void missing_parameter(const fci::FunctionCallInfoError& error) {
  elog::raise_error("relgraft", 1998, format_args("Missing mandatory parameter: {}", error));
}

}  // namespace

orvikx::pure::datum::Datum partial_import(fci::RawFunctionCallInfo raw) {
  auto fcinfo = fci::OrvkFunctionCallInfo::create(raw);
  if (!fcinfo) missing_parameter(fcinfo.error());

  auto conninfo_arg = fcinfo->getarg_string_utf8(0);
  if (!conninfo_arg) missing_parameter(conninfo_arg.error());
  if (!*conninfo_arg) missing_parameter(fci::errors::ArgIsNull{1});
  [[maybe_unused]] std::string conninfo((*conninfo_arg)->text());
  (*conninfo_arg)->release();

  auto tables = fcinfo->get_n_arg(1);
  if (!tables) missing_parameter(tables.error());
  if (!*tables) missing_parameter(fci::errors::ArgIsNull{2});

  custom_error_out(errors::Custom{"partial_import is not built yet"});
}

}  // namespace relgraft
