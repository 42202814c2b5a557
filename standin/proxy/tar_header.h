#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The ustar header fields that the base-backup archives use.
namespace standin_proxy::tar {

inline constexpr std::size_t kBlock = 512;

// The entry's path: the ustar prefix, a slash and the name.
std::string path(const unsigned char* header);
// The size field: octal digits (blank- or NUL-terminated, leading blanks
// allowed) or the base-256 form; nullopt when it is neither.
std::optional<std::uint64_t> size(const unsigned char* header);
char type(const unsigned char* header);
bool is_regular(const unsigned char* header);
bool is_zero_block(const unsigned char* block);
// Bytes of padding after `size` bytes of data.
std::uint64_t padding(std::uint64_t size);

void set_size(unsigned char* header, std::uint64_t size);
// The permission bits and type bits, as an octal field.
void set_mode(unsigned char* header, std::uint32_t mode);
// A ustar header of a regular file (a path of at most 100 bytes), its checksum set.
void make_header(unsigned char* header, const std::string& path, std::uint64_t size, std::uint32_t mode);
// A size field that no tar reader accepts.
void break_size(unsigned char* header);
// Recomputes the header checksum after a change.
void set_checksum(unsigned char* header);

}  // namespace standin_proxy::tar
