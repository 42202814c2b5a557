#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "bootstrap/logging.h"
#include "i18n/catalogs.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::testing_support {

// Installs the logger and the program's catalogs once per process, so that notices reach
// standard output and catalog texts carry their arguments, and has the first lookup choose
// English whatever the test runner's environment says (the language is chosen once).
inline void install_logger_and_catalogs() {
  static const bool installed = [] {
    (void)logging::logging_init();
    (void)i18n::I18n::add_resource("en", i18n::catalogs::en);
    (void)i18n::I18n::add_resource("ru", i18n::catalogs::ru);
    const char* old = std::getenv("LC_ALL");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("LC_ALL", "C", 1);
    (void)i18n::I18n::i18n("unknown");  // the language is chosen at the first lookup
    if (saved) ::setenv("LC_ALL", saved->c_str(), 1);
    else ::unsetenv("LC_ALL");
    return true;
  }();
  (void)installed;
}

// What `fn` writes to standard output.
template <typename Fn>
std::string captured_stdout(Fn&& fn) {
  ::testing::internal::CaptureStdout();
  std::forward<Fn>(fn)();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace orvik_bootstrap::testing_support
