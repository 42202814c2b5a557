#pragma once

#include <string>

// Process-wide values of the server.
namespace orvikx::bindings::globals {

// The data directory, or "/tmp/orvik/" when the server has none set.
std::string get_data_dir();
int my_backend_id() noexcept;
// The server's enable_backtrace setting.
bool enable_backtrace() noexcept;

}  // namespace orvikx::bindings::globals
