/*
 * Parses write-ahead-log positions written as two hexadecimal halves around one '/', and renders
 * the errors that parsing can give as messages and as debug forms.
 */
#include "server-bindings/pure/page.h"

namespace orvikx::pure::page {

std::string ParseLsnError::to_string() const {
  // The trailing empty return is reached only for a kind value outside the enumerators.
  switch (kind) {
    case Kind::NotEnoughSegments: return "Not enough LSN segments: must be exactly two numbers separated by '/'";
    case Kind::TooManySegments: return "Too many LSN segments: must be exactly two numbers separated by '/'";
    case Kind::FileId: return "Cannot parse file id: " + source.to_string();
    case Kind::ByteOffset: return "Cannot parse byte offset: " + source.to_string();
  }
  return {};
}

std::string ParseLsnError::debug() const {
  switch (kind) {
    case Kind::NotEnoughSegments: return "NotEnoughSegments";
    case Kind::TooManySegments: return "TooManySegments";
    case Kind::FileId: return "FileId(" + source.debug() + ")";
    case Kind::ByteOffset: return "ByteOffset(" + source.debug() + ")";
  }
  return {};
}

std::expected<Lsn, ParseLsnError> Lsn::from_str(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::unexpected(ParseLsnError{ParseLsnError::Kind::NotEnoughSegments});
  // A second '/' anywhere after the first is refused before either half is parsed.
  if (text.find('/', slash + 1) != std::string_view::npos)
    return std::unexpected(ParseLsnError{ParseLsnError::Kind::TooManySegments});
  // For example, "16/B374D848" gives file_id 0x16 and byte_offset 0xB374D848, while an empty half
  // fails with an Empty source.
  auto hi = parse_int::from_str_radix<std::uint32_t>(text.substr(0, slash), 16);
  if (!hi) return std::unexpected(ParseLsnError{ParseLsnError::Kind::FileId, hi.error()});
  auto lo = parse_int::from_str_radix<std::uint32_t>(text.substr(slash + 1), 16);
  if (!lo) return std::unexpected(ParseLsnError{ParseLsnError::Kind::ByteOffset, lo.error()});
  return Lsn{*hi, *lo};
}

}  // namespace orvikx::pure::page
