/*
 * Builds the two refusal errors as Custom errors, quoting the archive path in the file form; both
 * texts end with the same closing sentence.
 */
#include "relgraft/lib/import/receive/refusal.h"

#include <string>

namespace relgraft {

Error refused_file(std::string_view path, std::string_view why) {
  return errors::Custom{"The backup's file \"" + std::string(path) + "\" is refused: " + std::string(why) +
                        ". Nothing was imported."};
}

Error refused_backup(std::string_view why) {
  return errors::Custom{"The backup is refused: " + std::string(why) + ". Nothing was imported."};
}

}  // namespace relgraft
