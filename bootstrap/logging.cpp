/*
 * Keeps one process-wide flag: logging_init sets it once and fails on a repeat, log writes Error,
 * Warn and Info records only once it is set, and print_title writes whether it is set or not.
 */
#include "bootstrap/logging.h"

#include <cstdio>

namespace orvik_bootstrap::logging {

namespace {
bool g_installed = false;
}

Result<void> logging_init() {
  if (g_installed) return std::unexpected(BootstrapError(error::LogError{}));
  g_installed = true;
  return {};
}

void log(Level level, std::string_view text) {
  if (!g_installed || level > Level::Info) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void print_title(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace orvik_bootstrap::logging
