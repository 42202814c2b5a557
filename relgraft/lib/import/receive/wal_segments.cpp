/*
 * Checks received WAL segment files by name and size as they arrive, and at the end checks that
 * they cover exactly the segments from the backup's start to its stop. admit keeps each file's
 * path and size keyed by timeline, log and seg. Once set_segment_size has been called, admit also
 * checks the size and the start. check_complete repeats these checks for files admitted before the
 * size was known, then counts the covered segment numbers.
 */
#include "relgraft/lib/import/receive/wal_segments.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "relgraft/lib/import/receive/refusal.h"
#include "server-bindings/pure/storage_layout.h"

namespace relgraft {

namespace {

namespace layout = orvikx::pure::storage_layout;

constexpr std::uint64_t kLogIdSpan = std::uint64_t{1} << 32;  // bytes of WAL per "log" half of a name

// Callers pass exactly 8 characters, which fit in 32 bits; upper- and lowercase digits are read
// alike.
std::optional<std::uint32_t> hex8(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Example: 0x100000028 prints as "1/28".
std::string lsn_text(std::uint64_t lsn) {
  char text[32];
  std::snprintf(text, sizeof text, "%X/%X", static_cast<unsigned>(lsn >> 32), static_cast<unsigned>(lsn));
  return text;
}

}  // namespace

std::optional<WalFileName> parse_wal_file_name(std::string_view name) {
  if (name.size() != 24) return std::nullopt;
  const auto timeline = hex8(name.substr(0, 8)), log = hex8(name.substr(8, 8)), seg = hex8(name.substr(16, 8));
  if (!timeline || !log || !seg) return std::nullopt;
  return WalFileName{*timeline, *log, *seg};
}

// Example: with 16 MiB segments, 256 segments fit in one log, so segment 300 on timeline 1 is
// "00000001000000010000002C".
std::string wal_file_name(std::uint32_t timeline, std::uint64_t segment, std::uint64_t segment_size) {
  const std::uint64_t per_log = kLogIdSpan / segment_size;
  char text[32];
  std::snprintf(text, sizeof text, "%08X%08X%08X", timeline, static_cast<unsigned>(segment / per_log),
                static_cast<unsigned>(segment % per_log));
  return text;
}

void WalSegments::set_start(std::uint64_t lsn, std::uint32_t timeline) {
  start_lsn_ = lsn;
  start_timeline_ = timeline;
}

void WalSegments::set_segment_size(std::uint32_t size) { segment_size_ = size; }

std::optional<std::uint64_t> WalSegments::segment_of(const WalFileName& name, std::uint64_t segment_size) const {
  const std::uint64_t per_log = kLogIdSpan / segment_size;
  // A seg beyond one log's span is not a name the server makes at this size; at 16 MiB, seg 0x100
  // is refused.
  if (name.seg >= per_log) return std::nullopt;
  return name.log * per_log + name.seg;
}

std::expected<void, Error> WalSegments::admit(std::string_view path, std::string_view name, std::uint64_t size) {
  const auto refuse = [&](const std::string& why) { return std::unexpected(refused_file(path, why)); };
  const auto wal = parse_wal_file_name(name);
  if (!wal) return refuse("not a WAL segment name");
  const auto key = std::tuple{wal->timeline, wal->log, wal->seg};
  if (received_.contains(key)) return refuse("received twice");
  if (size > layout::kMaxWalSegmentSize)
    return refuse(std::to_string(size) + " bytes, more than any WAL segment");
  // Before the size is known, only the name, duplicates and the upper bound are checked;
  // check_complete checks the rest.
  if (segment_size_) {
    if (size != *segment_size_)
      return refuse(std::to_string(size) + " bytes, but the control file's WAL segment size is " +
                    std::to_string(*segment_size_));
    const auto segment = segment_of(*wal, size);
    if (!segment) return refuse("not a WAL segment name at a segment size of " + std::to_string(size));
    // Example: at 16 MiB a start of 0x2000028 lies in segment 2, so segment 1 is refused.
    if (start_lsn_ && (wal->timeline < start_timeline_ || *segment < *start_lsn_ / size))
      return refuse("a WAL segment before the backup's start " + lsn_text(*start_lsn_) + " on timeline " +
                    std::to_string(start_timeline_));
  }
  received_.emplace(key, Received{std::string(path), size});
  return {};
}

std::expected<void, Error> WalSegments::check_complete(std::uint64_t start_lsn, std::uint32_t start_timeline,
                                                       std::uint64_t stop_lsn, std::uint32_t stop_timeline) const {
  if (!segment_size_) return std::unexpected(refused_backup("it holds no control file that checks"));
  const std::uint64_t size = *segment_size_;
  const std::string range = "the backup's start " + lsn_text(start_lsn) + " on timeline " +
                            std::to_string(start_timeline) + " and stop " + lsn_text(stop_lsn) + " on timeline " +
                            std::to_string(stop_timeline);
  if (stop_lsn < start_lsn || stop_timeline < start_timeline)
    return std::unexpected(refused_backup(range + " are in the wrong order"));
  // The server's rule for the last segment a backup needs: the one holding
  // the byte before the stop position.
  const std::uint64_t first = start_lsn / size;
  // Example at 16 MiB: a start of 0x3000000 and a stop of 0x5000000 need segments 3 and 4. When
  // start and stop are both 0x3000000, the max keeps last at 3 instead of 2.
  const std::uint64_t last = std::max(first, stop_lsn == 0 ? 0 : (stop_lsn - 1) / size);
  std::set<std::uint64_t> covered;
  for (const auto& [key, received] : received_) {
    const auto& [timeline, log, seg] = key;
    if (received.size != size)
      return std::unexpected(refused_file(received.path, std::to_string(received.size) +
                                                             " bytes, but the control file's WAL segment size is " +
                                                             std::to_string(size)));
    const auto segment = segment_of({timeline, log, seg}, size);
    // Timelines are only bounded here, so one segment number may arrive on two timelines, and the
    // set counts it once.
    if (!segment || *segment < first || *segment > last || timeline < start_timeline || timeline > stop_timeline)
      return std::unexpected(refused_file(received.path, "a WAL segment outside " + range));
    covered.insert(*segment);
  }
  // Every covered number lies in first..last, so a matching count means no segment is missing.
  if (covered.size() == last - first + 1) return {};
  // Every covered segment lies in the range: a missing one comes within covered.size() + 1 steps.
  std::uint64_t missing = first;
  while (covered.contains(missing)) ++missing;
  // The missing segment is named on the start timeline.
  return std::unexpected(refused_backup("it holds no WAL segment " + wal_file_name(start_timeline, missing, size) +
                                        ", which lies between " + range));
}

}  // namespace relgraft
