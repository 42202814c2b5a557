#pragma once

#include <string_view>

#include "bootstrap/error.h"

namespace orvik_bootstrap::logging {

enum class Level { Error, Warn, Info, Debug, Trace };

// Installs the process-wide logger (level Info). A second call fails with LogError.
Result<void> logging_init();

// Writes the record's text and a line end to standard output when the logger is
// installed and the level is Info or more severe; otherwise drops it.
void log(Level level, std::string_view text);
inline void error(std::string_view text) { log(Level::Error, text); }
inline void warn(std::string_view text) { log(Level::Warn, text); }
inline void info(std::string_view text) { log(Level::Info, text); }
inline void debug(std::string_view text) { log(Level::Debug, text); }

// A progress title: printed without a line end and flushed, so that it shows
// before any output of a child process; the next record completes the line.
void print_title(std::string_view text);

}  // namespace orvik_bootstrap::logging
