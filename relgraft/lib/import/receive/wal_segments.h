#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "relgraft/lib/error.h"

namespace relgraft {

// A WAL segment's file name: the timeline and the two halves of the segment
// number, each as eight hexadecimal digits.
struct WalFileName {
  std::uint32_t timeline = 0;
  std::uint32_t log = 0;
  std::uint32_t seg = 0;
};

std::optional<WalFileName> parse_wal_file_name(std::string_view name);
// The name of a segment as the server writes it.
std::string wal_file_name(std::uint32_t timeline, std::uint64_t segment, std::uint64_t segment_size);

// The received WAL segments must be what the backup needs to be consistent:
// each of the control file's segment size, one for every segment from the
// one holding the start position to the one holding the last byte before
// the stop position, on the backup's timelines, and nothing else. What can be
// refused as a segment arrives is refused then (a name received twice, a
// segment before the start, once the start and the segment size are known);
// the rest is checked at the end.
class WalSegments {
 public:
  // The start comes before the archives.
  void set_start(std::uint64_t lsn, std::uint32_t timeline);
  // From the control file, once it has arrived and checks.
  void set_segment_size(std::uint32_t size);

  std::expected<void, Error> admit(std::string_view path, std::string_view name, std::uint64_t size);
  std::expected<void, Error> check_complete(std::uint64_t start_lsn, std::uint32_t start_timeline,
                                            std::uint64_t stop_lsn, std::uint32_t stop_timeline) const;

 private:
  struct Received {
    std::string path;
    std::uint64_t size = 0;
  };
  // A name's segment number at the segment size, when the name fits it.
  std::optional<std::uint64_t> segment_of(const WalFileName& name, std::uint64_t segment_size) const;

  std::optional<std::uint64_t> start_lsn_;
  std::uint32_t start_timeline_ = 0;
  std::optional<std::uint32_t> segment_size_;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, Received> received_;
};

}  // namespace relgraft
