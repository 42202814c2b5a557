/*
 * Tests the bookkeeping that admits pg_wal files from a backup one by one and then checks that
 * every segment from the backup's start to its stop is present. It also tests the smaller
 * SlruFiles check on pg_xact and pg_multixact files. A file is refused either at admission, which
 * the check helper marks with "at once: ", or only by the final completeness check.
 */
#include "relgraft/lib/import/receive/wal_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relgraft/lib/import/receive/slru_files.h"

namespace relgraft {
namespace {

// This is 16 MiB, so one log number covers 256 segments, which the names below rely on.
constexpr std::uint64_t kSegment = 16 << 20;

std::string refusal(const std::string& name, const std::string& why) {
  return "The backup's file \"pg_wal/" + name + "\" is refused: " + why + ". Nothing was imported.";
}

TEST(WalFileName, NamesAndSegmentNumbersAsTheServerWritesThem) {
  // A name is three eight-digit hex fields: timeline, log, and segment within the log. At 16 MiB,
  // segment 256+5 is log 1, segment 5. At 1 MiB there are 4096 segments per log, so segment 4097
  // is log 1, segment 1.
  EXPECT_EQ(wal_file_name(1, 2, kSegment), "000000010000000000000002");
  EXPECT_EQ(wal_file_name(3, 256 + 5, kSegment), "000000030000000100000005");
  EXPECT_EQ(wal_file_name(1, 4096 + 1, 1 << 20), "000000010000000100000001");
  // Parsing accepts either letter case. Names of 23 or 25 characters, or with a non-hex digit, are
  // rejected.
  auto name = parse_wal_file_name("0000000A000000010000000f");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->timeline, 10u);
  EXPECT_EQ(name->log, 1u);
  EXPECT_EQ(name->seg, 15u);
  for (const char* bad : {"00000001000000000000002", "0000000100000000000000020", "00000001000000000000000G"})
    EXPECT_FALSE(parse_wal_file_name(bad)) << bad;
}

struct Received {
  std::string name;
  std::uint64_t size = kSegment;
};

struct Backup {
  // At 16 MiB, 0x2000028 lies in segment 2 and 0x4000100 in segment 4, so the default backup needs
  // segments 2, 3 and 4 on timeline 1.
  std::uint64_t start = 0x2000028, stop = 0x4000100;
  std::uint32_t start_timeline = 1, stop_timeline = 1;
};

// Admits the files (the control file's segment size known from the start
// when `size_known`), then checks the whole: the first refusal's text, or "".
std::string check(const std::vector<Received>& files, const Backup& b = {}, bool size_known = true) {
  WalSegments wal;
  wal.set_start(b.start, b.start_timeline);
  if (size_known) wal.set_segment_size(kSegment);
  for (const Received& f : files)
    if (auto admitted = wal.admit("pg_wal/" + f.name, f.name, f.size); !admitted)
      return "at once: " + admitted.error().to_string();
  // When size_known is false, admit has already accepted files of any plausible size, and
  // check_complete must still hold them to the size set here.
  if (!size_known) wal.set_segment_size(kSegment);
  auto complete = wal.check_complete(b.start, b.start_timeline, b.stop, b.stop_timeline);
  return complete ? "" : complete.error().to_string();
}

TEST(WalSegments, EverySegmentFromStartToStopOnTheBackupsTimelines) {
  const std::string s2 = "000000010000000000000002", s3 = "000000010000000000000003", s4 = "000000010000000000000004";
  // Positions print as their high and low 32 bits in hex, so 0x2000028 reads 0/2000028.
  const std::string range =
      "the backup's start 0/2000028 on timeline 1 and stop 0/4000100 on timeline 1";
  struct Case {
    std::string title;
    std::vector<Received> files;
    Backup backup;
    std::string expected;
  };
  // A segment past the stop, or on a later timeline, is refused only by check_complete. A segment
  // that is before the start, on an earlier timeline, of the wrong size, or repeated in any letter
  // case is refused as it is admitted; a repeat names the second copy. A gap is reported by the
  // name of its missing segment.
  const std::vector<Case> cases = {
      {"start to stop", {{s4}, {s2}, {s3}}, {}, ""},
      {"one segment", {{s2}}, {0x2000028, 0x2000100}, ""},
      // The stop position at a segment's first byte needs the segment before it only.
      {"stop at a boundary", {{s2}, {s3}}, {0x2000028, 0x4000000}, ""},
      {"a timeline switch",
       {{s2}, {"000000020000000000000003"}, {"000000020000000000000004"}},
       {0x2000028, 0x4000100, 1, 2},
       ""},
      {"a missing segment", {{s2}, {s4}}, {},
       "The backup is refused: it holds no WAL segment " + s3 + ", which lies between " + range +
           ". Nothing was imported."},
      {"none at all", {}, {},
       "The backup is refused: it holds no WAL segment " + s2 + ", which lies between " + range +
           ". Nothing was imported."},
      {"one after the stop", {{s2}, {s3}, {s4}, {"000000010000000000000005"}}, {},
       refusal("000000010000000000000005", "a WAL segment outside " + range)},
      {"one on a later timeline", {{s2}, {s3}, {"000000020000000000000004"}}, {},
       refusal("000000020000000000000004", "a WAL segment outside " + range)},
      {"a segment before the start", {{"000000010000000000000001"}}, {},
       "at once: " + refusal("000000010000000000000001",
                             "a WAL segment before the backup's start 0/2000028 on timeline 1")},
      {"an earlier timeline", {{"000000000000000000000002"}}, {},
       "at once: " + refusal("000000000000000000000002",
                             "a WAL segment before the backup's start 0/2000028 on timeline 1")},
      {"a name twice, in either case", {{"0000000100000000000000AB"}, {"0000000100000000000000ab"}}, {},
       "at once: " + refusal("0000000100000000000000ab", "received twice")},
      {"another size", {{s2, kSegment / 2}}, {},
       "at once: " + refusal(s2, "8388608 bytes, but the control file's WAL segment size is 16777216")},
      {"a stop before the start", {{s2}}, {0x2000028, 0x2000000},
       "The backup is refused: the backup's start 0/2000028 on timeline 1 and stop 0/2000000 on timeline 1 are in "
       "the wrong order. Nothing was imported."},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.files, c.backup), c.expected) << c.title;
}

TEST(WalSegments, WhatArrivesBeforeTheControlFileIsHeldToItAtTheEnd) {
  const std::string s2 = "000000010000000000000002";
  // With the size still unknown, a short segment is refused only at the end, but one over 1 GiB is
  // refused at once.
  EXPECT_EQ(check({{s2}}, {0x2000028, 0x2000100}, false), "");
  EXPECT_EQ(check({{s2, 8192}}, {0x2000028, 0x2000100}, false),
            refusal(s2, "8192 bytes, but the control file's WAL segment size is 16777216"));
  EXPECT_EQ(check({{s2, (1ull << 30) + 1}}, {}, false),
            "at once: " + refusal(s2, "1073741825 bytes, more than any WAL segment"));
  // A stop far away is no loop over the segments between.
  EXPECT_EQ(check({{s2}}, {0x2000028, ~0ull}, false),
            "The backup is refused: it holds no WAL segment 000000010000000000000003, which lies between the "
            "backup's start 0/2000028 on timeline 1 and stop FFFFFFFF/FFFFFFFF on timeline 1. Nothing was imported.");
}

// A file may be empty or hold up to 262144 bytes. One byte more is refused, and so is a name
// admitted before.
TEST(SlruFiles, EachNameOnceAndAtMostOneSegment) {
  SlruFiles slru;
  EXPECT_TRUE(slru.admit("pg_xact/0000", "pg_xact/0000", 262144).has_value());
  EXPECT_TRUE(slru.admit("pg_multixact/offsets/0000", "pg_multixact/offsets/0000", 0).has_value());
  auto twice = slru.admit("pg_xact/0000", "pg_xact/0000", 8192);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().to_string(),
            "The backup's file \"pg_xact/0000\" is refused: received twice. Nothing was imported.");
  auto large = slru.admit("pg_xact/0001", "pg_xact/0001", 262145);
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().to_string(), "The backup's file \"pg_xact/0001\" is refused: 262145 bytes, more than an SLRU "
                                       "segment of 262144. Nothing was imported.");
}

}  // namespace
}  // namespace relgraft
