/*
 * Builds a server varlena in palloc'd memory by writing a 4-byte length header in front of a copy
 * of the given bytes, and refuses sizes past kMaxVarlenaSize before allocating.
 */
#include "server-bindings/bindings/varlenas.h"

#include <cstring>

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::varlenas {

std::expected<Varlena4B, pure::varlenas::Error> varlena4b_from_slice_pallocated_raw(std::string_view bytes) {
  namespace errors = pure::varlenas::errors;
  // The header counts itself, so 10 bytes give a total of 14.
  std::size_t total = bytes.size() + 4;
  // The first test also catches a size so large that adding 4 wraps around. The second catches a
  // payload just under the limit whose header pushes it over.
  if (bytes.size() > pure::varlenas::kMaxVarlenaSize || total > pure::varlenas::kMaxVarlenaSize)
    return std::unexpected(pure::varlenas::Error(errors::SizeExceedsAcceptable{total, pure::varlenas::kMaxVarlenaSize}));
  void* block = guard::call([&]() noexcept { return palloc(total); });
  if (!block) return std::unexpected(pure::varlenas::Error(errors::MemoryAllocationError{}));
  SET_VARSIZE(block, total);
  std::memcpy(static_cast<char*>(block) + 4, bytes.data(), bytes.size());
  return Varlena4B(block);
}

}  // namespace orvikx::bindings::varlenas
