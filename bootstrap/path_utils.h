#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "bootstrap/error.h"

namespace orvik_bootstrap::path_utils {

// A path as messages show it: its bytes, with invalid UTF-8 replaced by U+FFFD.
std::string display(const std::filesystem::path& path);

// The running executable's path as the operating system reports it.
Result<std::filesystem::path> current_exe();
// The canonical directory of the running executable (never the working directory).
Result<std::filesystem::path> get_current_dir();
// The canonical form of the program directory joined with `path`; IOError when it does not exist.
Result<std::filesystem::path> make_absolute_path(const std::filesystem::path& path);

std::string make_path_info(std::string_view key, const std::filesystem::path& path);
void print_path_info(std::string_view key, const std::filesystem::path& path);

}  // namespace orvik_bootstrap::path_utils
