// Placeholder: the command-line parameters and their validation.
#include "bootstrap/params.h"

namespace orvik_bootstrap::params {
// Returns the -D path when orvik_data holds one, else the positional data_dir, which is
// dereferenced as it is, so one of the two must be set before the call.
const std::filesystem::path& Opt::get_data_dir() const { return orvik_data ? *orvik_data : *data_dir; }
// With orvik_data set the new path replaces it; otherwise emplace first puts an empty path in
// data_dir and the moved path is then assigned to that, so data_dir ends up holding it.
void Opt::set_data_dir(std::filesystem::path path) { (orvik_data ? *orvik_data : data_dir.emplace()) = std::move(path); }
std::string_view option_text(AuthMethod) { return "trust"; }
Result<AuthMethod> parse_auth_method(std::string_view) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
std::string_view catalog_letter(LocaleProvider) { return "c"; }
Result<LocaleProvider> parse_locale_provider(std::string_view) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<void> validate_and_set_default_params(Opt&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<std::string> read_password_file(const std::filesystem::path&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<std::string> get_su_pwd() { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
}  // namespace orvik_bootstrap::params
