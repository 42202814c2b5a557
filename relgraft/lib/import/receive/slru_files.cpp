/*
 * Refuses transaction status files that are received twice or are larger than one SLRU segment.
 */
#include "relgraft/lib/import/receive/slru_files.h"

#include "relgraft/lib/import/receive/refusal.h"
#include "server-bindings/pure/storage_layout.h"

namespace relgraft {

namespace layout = orvikx::pure::storage_layout;

std::expected<void, Error> SlruFiles::admit(std::string_view path, std::string_view name, std::uint64_t size) {
  if (names_.contains(name)) return std::unexpected(refused_file(path, "received twice"));
  if (size > layout::kSlruSegmentBytes)
    return std::unexpected(refused_file(path, std::to_string(size) + " bytes, more than an SLRU segment of " +
                                                  std::to_string(layout::kSlruSegmentBytes)));
  // The name is recorded only after the size check, so a file refused for its size does not count
  // as received.
  names_.emplace(name);
  return {};
}

}  // namespace relgraft
