#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "bootstrap/logging.h"
#include "i18n/catalogs.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::test {

// Registers the program's catalogs and the logger once per process, and has the
// first lookup choose English whatever the test runner's environment says.
inline void use_english_catalogs() {
  static const bool done = [] {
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
  (void)done;
}

}  // namespace orvik_bootstrap::test
