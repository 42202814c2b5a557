#pragma once

// Shared by the tests of the installation lookup and the server child processes.

#include <gtest/gtest.h>

#include <string>

#include "bootstrap/logging.h"
#include "i18n/catalogs.h"
#include "i18n/i18n.h"

namespace orvik_bootstrap::install_testing {

// Messages in English, and log records on standard output, for the whole test process.
inline void english_messages_and_logger() {
  static const bool done = [] {
    ::unsetenv("LC_ALL");
    ::setenv("LANG", "C", 1);
    (void)logging::logging_init();
    (void)i18n::I18n::add_resource("en", i18n::catalogs::en);
    (void)i18n::I18n::add_resource("ru", i18n::catalogs::ru);
    return true;
  }();
  (void)done;
}

// An argument as a formatted message shows it: between the isolation marks.
inline std::string isolated(const std::string& text) { return "\u2068" + text + "\u2069"; }

}  // namespace orvik_bootstrap::install_testing
