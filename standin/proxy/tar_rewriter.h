#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin/proxy/tar_header.h"

namespace standin_proxy {

// Rewrites one tar archive as it streams by, in pieces of any size. Entries
// are chosen by path: `suffix` ones by the end of their path, the others by a
// path that is the entry's whole path, or ends in '/' and begins it. A chosen
// entry may be cut short or padded with zeros (its header says the new size
// and the stream stays well formed), dropped, repeated, given another mode,
// have bytes of its data replaced, or have its size field malformed; new
// entries of zeros may be added. Everything else passes unchanged.
class TarRewriter {
 public:
  struct Injected {
    std::string path;
    std::uint64_t size = 0;
    std::uint32_t mode = 0600;
  };
  // Entries <path>.1 to <path>.<count>, each `size` bytes.
  struct Segments {
    std::string path;
    std::uint32_t count = 0;
    std::uint64_t size = 0;
  };
  struct Plan {
    std::optional<std::uint32_t> cut_control;
    // The path suffix of the entry to break; empty: the first regular entry.
    std::optional<std::string> bad_header;
    // Added before the archive's entries end.
    std::vector<Injected> inject;
    std::optional<Segments> inject_segments;
    std::vector<std::pair<std::string, std::uint32_t>> entry_mode;
    std::vector<std::string> drop_entry;
    std::optional<std::pair<std::string, std::uint32_t>> repeat_entry;  // path, times in all
    std::optional<std::pair<std::string, std::uint64_t>> resize_entry;
    // Bytes written over the control file's data from an offset.
    std::optional<std::pair<std::uint32_t, std::string>> control_bytes;
  };

  explicit TarRewriter(Plan plan) : plan_(std::move(plan)) {}

  // Appends the rewritten bytes of `in` to `out`, and a note for each change.
  void feed(std::string_view in, std::string& out, std::vector<std::string>& notes);

 private:
  enum class Phase { Header, Data, Padding, Raw };
  enum class Sink { Out, Held, None };

  void header_done(std::string& out, std::vector<std::string>& notes);
  void entry_done(std::string& out);
  void emit(std::string& out, std::string_view bytes);
  // Adds the planned entries: at most about `budget` bytes of them, or all.
  void inject(std::string& out, std::vector<std::string>& notes, std::uint64_t budget);
  std::string_view patched(std::string_view data);

  Plan plan_;
  Phase phase_ = Phase::Header;
  unsigned char header_[tar::kBlock];
  std::size_t header_fill_ = 0;
  std::size_t injected_ = 0;  // planned entries added so far

  // The entry streaming by.
  Sink sink_ = Sink::Out;
  std::string held_;           // a repeated entry, until it is whole
  std::uint32_t repeats_ = 1;
  std::uint64_t data_left_ = 0;  // of the entry's data as received
  std::uint64_t data_at_ = 0;    // offset of the next byte of its data
  std::uint64_t keep_left_ = 0;  // of it, what is passed on
  std::uint64_t extend_ = 0;     // zeros added after the data
  std::uint64_t pad_left_ = 0;   // of the received padding
  std::uint64_t new_pad_ = 0;    // padding after the data passed on
  bool resized_ = false;         // the entry's padding is new
  bool patch_ = false;           // the control-file bytes apply to this entry
  std::string scratch_;
};

}  // namespace standin_proxy
