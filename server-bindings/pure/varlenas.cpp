/*
 * Describes the varlena errors and reads a variable-length value's header. Error holds a variant
 * of error structs and renders it through std::visit with one lambda per alternative.
 * Varlena::try_from classifies the header by its low bits, and data then gives the payload that
 * follows that header.
 */
#include "server-bindings/pure/varlenas.h"

#include <cstring>

#include "server-bindings/pure/debug.h"
#include "server-bindings/pure/overloaded.h"

namespace orvikx::pure::varlenas {

using orvikx::pure::overloaded;

std::string Error::to_string() const {
  using namespace errors;
  // overloaded merges the lambdas into one visitor, and each alternative is matched to its lambda
  // by parameter type.
  return std::visit(
      overloaded{
          [](const SizeExceedsAcceptable& e) {
            return "The specified size of varlena('" + std::to_string(e.specified_size) +
                   "') is greater than the allowed size('" + std::to_string(e.max_size) + "').";
          },
          [](const NullPointer&) { return std::string("NULL pointer was passed to the function."); },
          [](const MemoryAllocationError&) { return std::string("Failed to allocate memory for varlena."); },
          [](const InvalidVarlenaType&) { return std::string("Invalid varlena type."); },
          [](const AllocationFailed& e) {
            return "Allocation of Layout { size: " + std::to_string(e.size) + ", align: " + std::to_string(e.align) +
                   " } failed";
          },
          [](const InvalidLayout& e) {
            return "Unable to create layout with size " + std::to_string(e.size) + ", align " + std::to_string(e.align);
          },
          [](const InvalidEncodingName& e) { return "Invalid encoding name of " + e.encoding_name; },
      },
      v_);
}

std::string Error::debug() const {
  using namespace errors;
  return std::visit(
      overloaded{
          [](const SizeExceedsAcceptable& e) {
            return "SizeExceedsAcceptable { specified_size: " + std::to_string(e.specified_size) +
                   ", max_size: " + std::to_string(e.max_size) + " }";
          },
          [](const NullPointer&) { return std::string("NullPointer"); },
          [](const MemoryAllocationError&) { return std::string("MemoryAllocationError"); },
          [](const InvalidVarlenaType&) { return std::string("InvalidVarlenaType"); },
          [](const AllocationFailed& e) {
            return "AllocationFailed { layout: Layout { size: " + std::to_string(e.size) +
                   ", align: " + std::to_string(e.align) + " } }";
          },
          [](const InvalidLayout& e) {
            return "InvalidLayout { size: " + std::to_string(e.size) + ", align: " + std::to_string(e.align) + " }";
          },
          [](const InvalidEncodingName& e) {
            return "InvalidEncodingName { encoding_name: " + debug::quoted(e.encoding_name) + " }";
          },
      },
      v_);
}

std::expected<Varlena, Error> Varlena::try_from(const void* ptr) {
  if (!ptr) return std::unexpected(Error(errors::NullPointer{}));
  auto p = static_cast<const std::uint8_t*>(ptr);
  std::uint8_t b = p[0];
  // Low two bits 00 mean a four-byte header and a set low bit means a one-byte header, so 0x00 is
  // four-byte and 0x03 is one-byte. 0x02 (low bits 10) is refused.
  if ((b & 3) == 0) return Varlena(Kind::FourByte, p);
  if ((b & 1) == 1) return Varlena(Kind::OneByte, p);
  return std::unexpected(Error(errors::InvalidVarlenaType{}));
}

std::span<const std::uint8_t> Varlena::data() const {
  if (kind_ == Kind::OneByte) {
    // The one-byte length, byte >> 1, counts the header byte. So 0x0B gives total 5, which means 4
    // payload bytes from ptr_ + 1, and a total of 0 gives an empty span.
    std::size_t total = ptr_[0] >> 1;
    return {ptr_ + 1, total > 0 ? total - 1 : 0};
  }
  std::uint32_t header;
  // memcpy reads the header without requiring ptr_ to be 4-byte aligned.
  std::memcpy(&header, ptr_, sizeof header);  // little-endian on this platform
  // The length, header >> 2, counts the four header bytes. A header of 0x20 gives total 8 and 4
  // payload bytes, and totals under 4 give an empty span instead of wrapping.
  std::size_t total = header >> 2;
  return {ptr_ + 4, total >= 4 ? total - 4 : 0};
}

}  // namespace orvikx::pure::varlenas
