#pragma once

#include <string>
#include <string_view>

#include "bootstrap/cli/option_def.h"

namespace orvik_bootstrap::cli {

// "--encoding <ENCODING>", "--debug": how messages name an option.
std::string option_display(const OptionDef& option);
// "[DATA_DIR]"
std::string positional_display();

std::string usage_line();
std::string help_text();
std::string version_text();
// A rejected command line: the error line, the usage line and a pointer to --help.
std::string error_text(std::string_view message);

}  // namespace orvik_bootstrap::cli
