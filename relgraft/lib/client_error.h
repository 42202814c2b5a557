#pragma once

#include <string>

namespace relgraft {

// The protocol client's error as the extension's error type carries it: its
// display text (the kind's text, ": " and the cause).
struct ClientError {
  std::string text;
  std::string to_string() const { return text; }
};

}  // namespace relgraft
