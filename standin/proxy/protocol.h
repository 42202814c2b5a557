#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The framing of the PostgreSQL protocol: a type byte and a big-endian 32-bit
// length that counts itself but not the type byte.
namespace standin_proxy::protocol {

inline constexpr std::size_t kHeader = 5;
// The proxy holds at most this much of one message it inspects.
inline constexpr std::uint32_t kMaxInspected = 64u << 20;

inline std::uint32_t read_u32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}

inline void append_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

inline std::string message(char type, std::string_view body) {
  std::string out(1, type);
  append_u32(out, static_cast<std::uint32_t>(body.size() + 4));
  out += body;
  return out;
}

}  // namespace standin_proxy::protocol
