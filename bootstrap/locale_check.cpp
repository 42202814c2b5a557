// Placeholder: locale checks and the server encoding.
#include "bootstrap/params.h"

namespace orvik_bootstrap::params {
Result<void> set_and_check_locale(std::string&, const std::optional<std::string>&, int) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
void setup_encoding(Opt&) {}
}  // namespace orvik_bootstrap::params
