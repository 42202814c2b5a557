#pragma once

#include <cstdint>
#include <string>

namespace relgraft {

// The import's label: the current time in milliseconds since 1970 as
// identifier_for writes it.
std::string identifier();

// A number in base 36 (0-9, A-Z), least significant digit first.
std::string identifier_for(std::uint64_t millis);

// Milliseconds since 1970-01-01 00:00:00 UTC.
std::uint64_t now_millis();

}  // namespace relgraft
