#pragma once

#include <string>

namespace relgraft::pgt_describer {

// A failure of a text builder or of a model rule. It carries only a text; the
// caller turns it into the feature's error type (a custom error with that text).
struct BuildError {
  std::string text;
};

}  // namespace relgraft::pgt_describer
