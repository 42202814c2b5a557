#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Builds tar archives for the tests, in the form the server writes.
namespace relgraft::test {

struct TarEntry {
  std::string name;
  std::string data;
  char type = '0';
  std::uint32_t mode = 0600;
  std::int64_t mtime = 1700000000;
  std::string prefix;                     // written with the POSIX magic
  std::optional<std::string> size_field;  // the raw 12 bytes, in place of the data's size
  bool gnu_magic = false;
};

inline void put_octal(std::string& block, std::size_t off, std::size_t len, std::uint64_t value) {
  // Digits, then a blank, as the server writes them.
  for (std::size_t i = len - 1; i-- > 0; value >>= 3) block[off + i] = static_cast<char>('0' + (value & 7));
  block[off + len - 1] = ' ';
}

// Sets the header's checksum; old writers summed signed bytes.
inline std::string with_checksum(std::string block, bool signed_sum = false) {
  int sum = ' ' * 8;
  for (std::size_t i = 0; i < 512; ++i)
    if (i < 148 || i >= 156)
      sum += signed_sum ? static_cast<signed char>(block[i]) : static_cast<unsigned char>(block[i]);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06o", static_cast<unsigned>(sum));
  block.replace(148, 8, std::string(digits, 6) + std::string("\0 ", 2));
  return block;
}

inline std::string tar_header(const TarEntry& e) {
  std::string block(512, '\0');
  block.replace(0, e.name.size(), e.name);
  put_octal(block, 100, 8, e.mode);
  put_octal(block, 108, 8, 0);
  put_octal(block, 116, 8, 0);
  if (e.size_field) block.replace(124, 12, *e.size_field);
  else put_octal(block, 124, 12, e.data.size());
  put_octal(block, 136, 12, static_cast<std::uint64_t>(e.mtime));
  block[156] = e.type;
  if (e.gnu_magic) {
    block.replace(257, 8, std::string("ustar  \0", 8));
  } else {
    block.replace(257, 8, std::string("ustar\0" "00", 8));
    block.replace(345, e.prefix.size(), e.prefix);
  }
  return with_checksum(std::move(block));
}

inline std::string padding_for(std::size_t size) { return std::string((512 - size % 512) % 512, '\0'); }

// Header, data and padding.
inline std::string tar_entry(const TarEntry& e) { return tar_header(e) + e.data + padding_for(e.data.size()); }

inline std::string tar_file(const std::string& name, const std::string& data) { return tar_entry({name, data}); }

inline std::string zero_blocks(std::size_t n) { return std::string(512 * n, '\0'); }

// Some bytes that differ from file to file.
inline std::string pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return out;
}

}  // namespace relgraft::test
