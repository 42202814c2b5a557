#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/proxy/tar_header.h"

namespace standin_proxy {

// Rewrites one tar archive as it streams by, in pieces of any size: shortens
// the pg_control entry (its header says the new size and the stream stays well
// formed) or malforms the size field of one entry's header. Everything else
// passes unchanged.
class TarRewriter {
 public:
  struct Plan {
    std::optional<std::uint32_t> cut_control;
    // The path suffix of the entry to break; empty: the first regular entry.
    std::optional<std::string> bad_header;
  };

  explicit TarRewriter(Plan plan) : plan_(std::move(plan)) {}

  // Appends the rewritten bytes of `in` to `out`, and a note for each change.
  void feed(std::string_view in, std::string& out, std::vector<std::string>& notes);

 private:
  void header_done(std::string& out, std::vector<std::string>& notes);

  enum class Phase { Header, Data, Padding, Raw };
  Plan plan_;
  Phase phase_ = Phase::Header;
  unsigned char header_[tar::kBlock];
  std::size_t header_fill_ = 0;
  std::uint64_t data_left_ = 0;  // of the entry's data as received
  std::uint64_t keep_left_ = 0;  // of it, what is passed on
  std::uint64_t pad_left_ = 0;   // of the received padding
  std::uint64_t new_pad_ = 0;    // padding after the data passed on
  bool shortened_ = false;       // the entry was cut: its padding is new
};

}  // namespace standin_proxy
