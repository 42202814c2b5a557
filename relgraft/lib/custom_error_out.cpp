/*
 * Raises a relgraft Error as a server ERROR, passing a Custom error's detail along and showing any
 * other kind by its display text.
 */
#include "relgraft/lib/custom_error_out.h"

#include "server-bindings/bindings/elog.h"

namespace relgraft {

namespace elog = orvikx::bindings::elog;
using orvikx::pure::format::format_args;

void custom_error_out(const Error& error) {
  if (auto* custom = error.get_if<errors::Custom>())
    elog::raise_error("relgraft", 1936, format_args("{}", custom->text), custom->detail);
  elog::raise_error("relgraft", 1937, format_args("{}", error));
}

}  // namespace relgraft
