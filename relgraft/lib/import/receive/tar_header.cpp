/*
 * Parses one 512-byte tar header into a TarHeader. The checksum is verified over the raw block
 * first. Then the name (with the ustar prefix when the magic is the POSIX one), type, size, mode
 * and time are read. Numbers come as octal text or in base-256 form, and both are checked for
 * overflow past 64 bits. A failing size has its own error kind, distinct from a damaged header.
 */
#include "relgraft/lib/import/receive/tar_header.h"

#include <cstring>

namespace relgraft {

namespace {

// Field offsets and widths of the ustar header.
constexpr std::size_t kNameOff = 0, kNameLen = 100;
constexpr std::size_t kModeOff = 100, kModeLen = 8;
constexpr std::size_t kSizeOff = 124, kSizeLen = 12;
constexpr std::size_t kMtimeOff = 136, kMtimeLen = 12;
constexpr std::size_t kChksumOff = 148, kChksumLen = 8;
constexpr std::size_t kTypeOff = 156;
constexpr std::size_t kMagicOff = 257;
constexpr std::size_t kPrefixOff = 345, kPrefixLen = 155;

std::string_view field(const char* block, std::size_t off, std::size_t len) { return {block + off, len}; }

// A text field up to its first NUL.
std::string_view text_field(const char* block, std::size_t off, std::size_t len) {
  const char* start = block + off;
  const void* nul = std::memchr(start, '\0', len);
  // With no NUL the whole field is the text, as with a name that fills all 100 bytes.
  return {start, nul ? static_cast<const char*>(nul) - start : len};
}

// The low 6 bits of the first byte and each following byte form a big-endian number. For example,
// 0x80, then ten zero bytes, then 0x01 gives 1.
std::optional<std::uint64_t> parse_base256(std::string_view f) {
  // The sign bit follows the marker bit; sizes and times here are never negative.
  if (static_cast<unsigned char>(f[0]) & 0x40) return std::nullopt;
  std::uint64_t value = static_cast<unsigned char>(f[0]) & 0x3F;
  for (std::size_t i = 1; i < f.size(); ++i) {
    // Shifting a value above 2^56 - 1 left by a byte would lose its top bits.
    if (value > (UINT64_MAX >> 8)) return std::nullopt;
    value = (value << 8) | static_cast<unsigned char>(f[i]);
  }
  return value;
}

// Example: the 8-byte field "0001750\0" gives 1000. A field of only NULs or blanks has no digit
// and gives none.
std::optional<std::uint64_t> parse_octal(std::string_view f) {
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  const std::size_t first_digit = i;
  std::uint64_t value = 0;
  for (; i < f.size() && f[i] >= '0' && f[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = (value << 3) | static_cast<std::uint64_t>(f[i] - '0');
  }
  if (i == first_digit) return std::nullopt;
  for (; i < f.size(); ++i)
    if (f[i] != '\0' && f[i] != ' ') return std::nullopt;
  return value;
}

bool checksum_matches(const char* block) {
  const auto stored = parse_tar_number(field(block, kChksumOff, kChksumLen));
  if (!stored) return false;
  // The checksum field counts as blanks; old writers summed signed bytes.
  std::uint64_t unsigned_sum = ' ' * kChksumLen;
  std::int64_t signed_sum = ' ' * kChksumLen;
  for (std::size_t i = 0; i < kTarBlockSize; ++i) {
    if (i >= kChksumOff && i < kChksumOff + kChksumLen) continue;
    unsigned_sum += static_cast<unsigned char>(block[i]);
    signed_sum += static_cast<signed char>(block[i]);
  }
  return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

Error bad_header(const std::string& text) { return errors::Io{IoError::other("invalid tar header: " + text)}; }

}  // namespace

bool is_zero_block(const char* block) {
  static constexpr char kZeros[kTarBlockSize] = {};
  return std::memcmp(block, kZeros, kTarBlockSize) == 0;
}

std::optional<std::uint64_t> parse_tar_number(std::string_view f) {
  if (f.empty()) return std::nullopt;
  if (static_cast<unsigned char>(f[0]) & 0x80) return parse_base256(f);
  return parse_octal(f);
}

std::expected<TarHeader, Error> parse_tar_header(const char* block) {
  // The checksum is checked first, so a damaged block reports a checksum mismatch rather than a
  // strange field.
  if (!checksum_matches(block)) return std::unexpected(bad_header("checksum mismatch"));
  TarHeader h;
  h.path = text_field(block, kNameOff, kNameLen);
  // Only the POSIX form has a prefix; GNU's uses those bytes otherwise.
  if (field(block, kMagicOff, 6) == std::string_view("ustar\0", 6)) {
    const std::string_view prefix = text_field(block, kPrefixOff, kPrefixLen);
    if (!prefix.empty()) h.path = std::string(prefix) + "/" + h.path;
  }
  h.type = block[kTypeOff];
  const auto size = parse_tar_number(field(block, kSizeOff, kSizeLen));
  if (!size)
    return std::unexpected(errors::FileSizeParse{
        IoError::other("the size field of tar entry \"" + h.path + "\" is not a number")});
  h.size = *size;
  const auto mode = parse_tar_number(field(block, kModeOff, kModeLen));
  if (!mode) return std::unexpected(bad_header("the mode of entry \"" + h.path + "\" is not a number"));
  // Masking with 0777 drops the setuid, setgid and sticky bits and any file-type bits.
  h.mode = static_cast<std::uint32_t>(*mode & 0777);
  const auto mtime = parse_tar_number(field(block, kMtimeOff, kMtimeLen));
  // A base-256 time can exceed INT64_MAX, and such a time is refused as not a number.
  if (!mtime || *mtime > static_cast<std::uint64_t>(INT64_MAX))
    return std::unexpected(bad_header("the time of entry \"" + h.path + "\" is not a number"));
  h.mtime = static_cast<std::int64_t>(*mtime);
  return h;
}

}  // namespace relgraft
