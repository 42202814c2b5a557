// Placeholder: paths relative to the running executable.
#include "bootstrap/path_utils.h"

namespace orvik_bootstrap::path_utils {
std::string display(const std::filesystem::path& path) { return path.string(); }
Result<std::filesystem::path> current_exe() { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<std::filesystem::path> get_current_dir() { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
Result<std::filesystem::path> make_absolute_path(const std::filesystem::path&) { return std::unexpected(BootstrapError(error::Runtime{"not built yet"})); }
std::string make_path_info(std::string_view, const std::filesystem::path&) { return {}; }
void print_path_info(std::string_view, const std::filesystem::path&) {}
}  // namespace orvik_bootstrap::path_utils
