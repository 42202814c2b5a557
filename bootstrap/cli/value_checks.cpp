/*
 * Turns command-line text into checked values: a WAL segment size parsed by parse_unsigned and
 * kept within 1 to 1024, and a boolean spelled exactly true or false.
 */
#include "bootstrap/cli/value_checks.h"

#include "bootstrap/params/parse_int.h"

namespace orvik_bootstrap::cli {

Result<std::uint32_t> validator_1_to_1024(std::string_view text) {
  auto number = parse_unsigned<std::uint32_t>(text);
  if (!number) return std::unexpected(BootstrapError(number.error()));
  // Zero and anything above 1024 give a Range error that names both bounds.
  if (*number < 1 || *number > 1024) return std::unexpected(BootstrapError(error::Range{1, 1024}));
  return *number;
}

std::expected<bool, std::string> parse_bool(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::unexpected("provided string was not `true` or `false`");
}

}  // namespace orvik_bootstrap::cli
