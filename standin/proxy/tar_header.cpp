/*
 * Reads and writes fields of 512-byte ustar headers in place. Text fields are read up to their
 * first NUL or their full width, and sizes in octal or base-256. Writers format octal text with
 * snprintf and copy it into the field; set_checksum must run after any such change for the header
 * to stay valid, and make_header calls it last.
 */
#include "standin/proxy/tar_header.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace standin_proxy::tar {

namespace {

constexpr std::size_t kNameOffset = 0, kNameSize = 100;
constexpr std::size_t kModeOffset = 100, kModeSize = 8;
constexpr std::size_t kSizeOffset = 124, kSizeSize = 12;
constexpr std::size_t kChecksumOffset = 148, kChecksumSize = 8;
constexpr std::size_t kTypeOffset = 156;
constexpr std::size_t kMagicOffset = 257;
constexpr std::size_t kPrefixOffset = 345, kPrefixSize = 155;

// strnlen stops at the field's width, so a field filled to its last byte with no NUL is still read
// whole.
std::string field(const unsigned char* header, std::size_t offset, std::size_t n) {
  const char* p = reinterpret_cast<const char*>(header + offset);
  return std::string(p, strnlen(p, n));
}

}  // namespace

// The prefix counts only when the magic reads ustar; a prefix "base/5" and a name "1" give
// "base/5/1".
std::string path(const unsigned char* header) {
  std::string name = field(header, kNameOffset, kNameSize);
  if (std::memcmp(header + kMagicOffset, "ustar", 5) != 0) return name;
  std::string prefix = field(header, kPrefixOffset, kPrefixSize);
  return prefix.empty() ? name : prefix + "/" + name;
}

std::optional<std::uint64_t> size(const unsigned char* header) {
  const unsigned char* f = header + kSizeOffset;
  if (f[0] & 0x80) {
    // Base-256: the rest of the field is a big-endian number.
    if (f[0] != 0x80 || f[1] || f[2] || f[3]) return std::nullopt;
    // Only a first byte of exactly 0x80 followed by three zero bytes is taken, leaving eight
    // bytes, so the value always fits in 64 bits.
    std::uint64_t v = 0;
    for (std::size_t i = 4; i < kSizeSize; ++i) v = (v << 8) | f[i];
    return v;
  }
  // Example: "00000001750 " reads octal 1750 as 1000 and accepts the trailing blank; a field of
  // only blanks or NULs has no digits and is refused.
  std::size_t i = 0;
  while (i < kSizeSize && f[i] == ' ') ++i;
  std::size_t digits = 0;
  std::uint64_t v = 0;
  for (; i < kSizeSize && f[i] >= '0' && f[i] <= '7'; ++i, ++digits) v = v * 8 + (f[i] - '0');
  if (digits == 0) return std::nullopt;
  for (; i < kSizeSize; ++i)
    if (f[i] != ' ' && f[i] != '\0') return std::nullopt;
  return v;
}

char type(const unsigned char* header) { return static_cast<char>(header[kTypeOffset]); }

bool is_regular(const unsigned char* header) { return type(header) == '0' || type(header) == '\0'; }

bool is_zero_block(const unsigned char* block) {
  for (std::size_t i = 0; i < kBlock; ++i)
    if (block[i]) return false;
  return true;
}

// Example: 1000 bytes need 24 to reach 1024; a multiple of 512, zero included, needs none.
std::uint64_t padding(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

void set_size(unsigned char* header, std::uint64_t size) {
  char text[kSizeSize + 1];
  // Eleven octal digits plus snprintf's NUL fill the twelve-byte field exactly.
  std::snprintf(text, sizeof text, "%011llo", static_cast<unsigned long long>(size));
  std::memcpy(header + kSizeOffset, text, kSizeSize);
}

void set_mode(unsigned char* header, std::uint32_t mode) {
  char text[kModeSize + 1];
  std::snprintf(text, sizeof text, "%07o", mode & 07777777);
  std::memcpy(header + kModeOffset, text, kModeSize);  // seven digits and a NUL
}

// The header starts zeroed, so the prefix and every unset field are NULs; a path over 100 bytes is
// cut at 100, since no prefix is written.
void make_header(unsigned char* header, const std::string& path, std::uint64_t size, std::uint32_t mode) {
  std::memset(header, 0, kBlock);
  std::memcpy(header + kNameOffset, path.data(), std::min(path.size(), kNameSize));
  set_mode(header, mode);
  std::memcpy(header + 108, "0000000", 8);  // owner
  std::memcpy(header + 116, "0000000", 8);  // group
  set_size(header, size);
  std::memcpy(header + 136, "00000000000", 12);  // time
  header[kTypeOffset] = '0';
  std::memcpy(header + kMagicOffset, "ustar\0" "00", 8);
  set_checksum(header);
}

void break_size(unsigned char* header) { std::memcpy(header + kSizeOffset, "0000001x000", kSizeSize); }

void set_checksum(unsigned char* header) {
  // The sum is taken with the checksum field set to blanks, as ustar defines it, so a header can
  // be resummed after any change.
  std::memset(header + kChecksumOffset, ' ', kChecksumSize);
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum += header[i];
  char text[kChecksumSize + 1];
  std::snprintf(text, sizeof text, "%06o", sum & 0777777);
  std::memcpy(header + kChecksumOffset, text, 7);  // six digits, a NUL, the blank stays
}

}  // namespace standin_proxy::tar
