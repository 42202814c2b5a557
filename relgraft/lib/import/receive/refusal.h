#pragma once

#include <string_view>

#include "relgraft/lib/error.h"

namespace relgraft {

// A received backup that cannot be handed over as it is. The texts end the
// way every refusal of a received backup ends: nothing reaches the server.

// "The backup's file "<path>" is refused: <why>. Nothing was imported."
Error refused_file(std::string_view path, std::string_view why);
// "The backup is refused: <why>. Nothing was imported."
Error refused_backup(std::string_view why);

}  // namespace relgraft
