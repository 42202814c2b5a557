#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "bootstrap/params/params.h"

namespace orvik_bootstrap::cli {

// Stores one checked value into the options; the error is the rejection text.
using Apply = std::expected<void, std::string> (*)(params::Opt& opt, std::string_view value);

enum class ValueKind {
  None,  // a flag
  Path,  // any bytes
  Text,  // must be UTF-8
};

enum class Action { Store, Help, Version };

struct OptionDef {
  char short_name;              // '\0' when the option has none
  std::string_view long_name;   // also the option's identity in conflicts
  std::string_view alias;       // a second long name, or empty
  std::string_view value_name;  // empty for a flag
  ValueKind value;
  std::string_view help;
  std::string_view default_text;  // shown in the help, or empty
  std::string_view env;           // the environment variable shown in the help, or empty
  Apply apply;
  Action action = Action::Store;

  bool takes_value() const { return value != ValueKind::None; }
};

// The single positional argument.
struct PositionalDef {
  std::string_view value_name;
  std::string_view help;
  Apply apply;
};

// Two options that cannot be given together, by long name; an empty name stands
// for the positional argument.
struct Conflict {
  std::string_view first;
  std::string_view second;
};

}  // namespace orvik_bootstrap::cli
