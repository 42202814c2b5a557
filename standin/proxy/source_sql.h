#pragma once

#include <chrono>
#include <expected>
#include <string>

namespace standin_proxy {

// Runs one statement on the source server over a connection of its own,
// cancelled after `timeout`; the server's error text on failure.
std::expected<void, std::string> run_on_source(const std::string& conninfo, const std::string& sql,
                                               std::chrono::seconds timeout);

}  // namespace standin_proxy
