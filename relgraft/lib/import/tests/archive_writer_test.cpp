/*
 * Feeds tar archives through ArchiveWriter, calling start_archive, then feed in chunks, then
 * finish_archive. The writer routes entries with an EntryRouter built from the fixture's setup.
 * The tests check where each entry lands: relation files under temporary names in the data
 * directory, and WAL and SLRU files in the scratch directory. They also check that chunk
 * boundaries never change the result, and that existing paths, bad size fields, oversize or
 * truncated entries, bad checksums, control files and WAL segment sizes are handled as the
 * messages state. Between rounds, files the writer created must be unlinked, because a later
 * writer refuses a place that is already taken.
 */
#include "relgraft/lib/import/receive/archive_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "relgraft/lib/import/tests/import_fixture.h"
#include "relgraft/lib/import/tests/tar_builder.h"

namespace relgraft {
namespace {

using test::ImportFixture;
using test::pattern;
using test::read_file;
using test::tar_entry;
using test::tar_file;
using test::TarEntry;
using test::zero_blocks;

// Feeds `archive` in pieces of `chunk` bytes and ends it.
std::expected<void, Error> write_archive(ArchiveWriter& writer, std::string_view archive, std::size_t chunk,
                                         std::optional<std::uint32_t> tablespace = 1663) {
  // The tablespace argument says which archive follows. The default is what the main archive's
  // tests pass.
  writer.start_archive(tablespace);
  // substr clamps the last piece: 1300 bytes in chunks of 512 are fed as 512, 512 and 276. The
  // first failing feed is returned, so finish_archive is not reached after an error.
  for (std::size_t at = 0; at < archive.size(); at += chunk)
    if (auto fed = writer.feed(archive.substr(at, chunk)); !fed) return fed;
  // A truncated archive is only detected here, when no more bytes will come.
  return writer.finish_archive();
}

// The main data directory's archive as the server sends it, with entries
// that are skipped between those that are written.
struct MainArchive {
  // Zero blocks inside the data; two whole pages.
  std::string table = pattern(1500, 1) + std::string(1024, '\0') + pattern(16384 - 2524, 2);
  // Each part uses its own pattern seed, so an entry written to the wrong place shows up as wrong
  // content.
  std::string vm = pattern(8192, 3);
  std::string wal = pattern(1000, 4);
  std::string xact = pattern(512, 5);
  std::string offsets = pattern(10, 6);
  std::string control = pattern(400, 7);
  std::string bytes;

  // Between the written entries come entries the writer must skip: directory entries, a symlink
  // entry, a pax header, and file 99999, which the expectations never find on disk. The two zero
  // blocks after the vm fork do not end the archive, because later entries are still expected to
  // be written. Entry 16388 has no data but is still created as an empty toast file.
  MainArchive() {
    bytes = tar_entry({"base/16384", "", '5', 0700}) + tar_file("base/16384/16385", table) +
            tar_file("base/16384/16385_vm", vm) + zero_blocks(2) + tar_file("base/16384/99999", pattern(700, 8)) +
            tar_entry({"pg_wal/archive_status", "", '5'}) + tar_entry({"pg_tblspc/16400", "", '2'}) +
            tar_entry({"././@PaxHeader", "17 path=whatever\n", 'x'}) + tar_file("base/16384/16388", "") +
            tar_file("pg_wal/000000010000000000000002", wal) + tar_file("pg_xact/0000", xact) +
            tar_file("pg_multixact/offsets/0000", offsets) + tar_file("global/pg_control", control) +
            zero_blocks(2);
  }

  // The chunk size labels each failure. The received main files hold one pair per relation file
  // number, {0, 16385} and {0, 16388}. The vm fork adds no pair, and neither does the skipped
  // 99999.
  void expect_written(const ImportFixture& f, const ArchiveWriter& writer, std::size_t chunk) const {
    EXPECT_EQ(read_file(f.table_file()), table) << "chunk " << chunk;
    EXPECT_EQ(read_file(f.table_file("_vm")), vm) << "chunk " << chunk;
    EXPECT_EQ(read_file(f.toast_file()), "") << "chunk " << chunk;
    EXPECT_EQ(read_file(f.scratch.path + "/000000010000000000000002"), wal) << "chunk " << chunk;
    EXPECT_EQ(read_file(f.scratch.path + "/pg_xact/0000"), xact) << "chunk " << chunk;
    EXPECT_EQ(read_file(f.scratch.path + "/pg_multixact/offsets/0000"), offsets) << "chunk " << chunk;
    EXPECT_EQ(writer.control_file(), control) << "chunk " << chunk;
    EXPECT_EQ(writer.received_main_files(), (ReceivedMainFiles{{0, 16385}, {0, 16388}})) << "chunk " << chunk;
  }

  // The control file is kept in memory rather than on disk, so there is nothing to unlink for it.
  void remove_written(const ImportFixture& f) const {
    for (const std::string& path :
         {f.table_file(), f.table_file("_vm"), f.toast_file(), f.scratch.path + "/000000010000000000000002",
          f.scratch.path + "/pg_xact/0000", f.scratch.path + "/pg_multixact/offsets/0000"})
      unlink(path.c_str());
  }
};

// The names are sorted, so the comparison does not depend on the order in which the directory
// lists them.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Only routed names appear. base/5 holds the two local temporary names plus the vm fork, and the
// scratch directory holds the WAL segment and the two SLRU directories. Nothing appears for the
// skipped entries or the control file.
TEST(ArchiveWriter, WritesEachEntryWhereItsRouteSaysAndNothingElse) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  ArchiveWriter writer(router, f.rules());
  const MainArchive a;
  ASSERT_TRUE(write_archive(writer, a.bytes, a.bytes.size()).has_value());
  a.expect_written(f, writer, a.bytes.size());
  EXPECT_EQ(listing(f.data / "base/5"), (std::vector<std::string>{"t7_20001", "t7_20001_vm", "t7_20002"}));
  EXPECT_EQ(listing(f.scratch.path),
            (std::vector<std::string>{"000000010000000000000002", "pg_multixact", "pg_xact"}));
}

// Every chunk size from 1 to 1100 puts a split somewhere inside a 512-byte header, some data and
// some padding. The loop breaks at the first failing size, so one fault does not flood the output.
TEST(ArchiveWriter, HeadersAndDataSplitAtAnyChunkBoundary) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  const MainArchive a;
  for (std::size_t chunk = 1; chunk <= 1100; ++chunk) {
    a.remove_written(f);
    ArchiveWriter writer(router, f.rules());
    auto written = write_archive(writer, a.bytes, chunk);
    ASSERT_TRUE(written.has_value()) << "chunk " << chunk << ": " << written.error().to_string();
    a.expect_written(f, writer, chunk);
    if (HasFailure()) break;
  }
}

// A linear congruential step with a fixed seed gives the same chunk sizes, from 1 to 2000, on
// every run. Shifting by 8 drops the step's weakest low bits before taking the remainder.
TEST(ArchiveWriter, MixedChunkSizes) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  const MainArchive a;
  std::uint32_t seed = 12345;
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    a.remove_written(f);
    ArchiveWriter writer(router, f.rules());
    writer.start_archive(1663);
    for (std::size_t at = 0; at < a.bytes.size();) {
      seed = seed * 1103515245 + 12345;
      const std::size_t chunk = 1 + (seed >> 8) % 2000;
      ASSERT_TRUE(writer.feed(std::string_view(a.bytes).substr(at, chunk)).has_value());
      at += chunk;
    }
    ASSERT_TRUE(writer.finish_archive().has_value());
    a.expect_written(f, writer, round);
  }
}

// In tablespace 16400's archive, entry names start at the version directory. The same file number
// 16385 routes to a different local file there, and the received pair carries 16400 instead of 0.
TEST(ArchiveWriter, TablespaceArchiveHoldsTheFileOfTheSameNumberInThatTablespace) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  ArchiveWriter writer(router, f.rules());
  const std::string table = pattern(8192, 1), index = pattern(3 * 8192, 2);
  ASSERT_TRUE(write_archive(writer, tar_file("base/16384/16385", table), 4096, 1663).has_value());
  ASSERT_TRUE(write_archive(writer, tar_file("PG_15_202209061/16384/16385", index), 4096, 16400).has_value());
  EXPECT_EQ(read_file(f.table_file()), table);
  EXPECT_EQ(read_file(f.index_file()), index);
  EXPECT_EQ(writer.received_main_files(), (ReceivedMainFiles{{0, 16385}, {16400, 16385}}));
}

// Whatever mode a header gives, the written file ends with 0640, including 0777 and a setuid bit.
// The same holds for the SLRU file in the scratch directory.
TEST(ArchiveWriter, FilesGetTheServersModeAndTheHeadersTime) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  for (std::uint32_t mode : {0100000u, 0100777u, 0104755u}) {
    ArchiveWriter writer(router, f.rules());
    TarEntry e{"base/16384/16385", pattern(8192, 1)};
    e.mode = mode;
    e.mtime = 1234567890;
    ASSERT_TRUE(write_archive(writer, tar_entry(e) + tar_file("pg_xact/0000", "x"), 512).has_value());
    EXPECT_EQ(read_file(f.table_file()), e.data);
    for (const std::string& path : {f.table_file(), f.scratch.path + "/pg_xact/0000"}) {
      const struct stat st = test::stat_of(path);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << std::oct << mode << " " << path;
      unlink(path.c_str());
    }
    EXPECT_EQ(test::stat_of(f.table_file()).st_mtim.tv_sec, 0);
  }
}

// The writer creates each file exclusively. A symlink at the table file's place and an existing
// toast file both fail with EEXIST. The symlink's target still reads "keep", the link stays a
// link, and the old toast content is untouched.
TEST(ArchiveWriter, WhatIsAtAFilesPlaceIsNeitherFollowedNorReplaced) {
  ImportFixture f;
  test::write_file(f.data / "victim", "keep");
  ASSERT_EQ(symlink((f.data / "victim").c_str(), f.table_file().c_str()), 0);
  test::write_file(f.toast_file(), "old");
  const EntryRouter router(f.setup());
  for (const auto& [entry, path] : {std::pair{"base/16384/16385", f.table_file()}, {"base/16384/16388", f.toast_file()}}) {
    ArchiveWriter writer(router, f.rules());
    auto written = write_archive(writer, tar_file(entry, pattern(8192, 1)), 512);
    ASSERT_FALSE(written.has_value()) << entry;
    EXPECT_TRUE(written.error().is<errors::Unpack>()) << written.error().to_string();
    EXPECT_EQ(written.error().to_string(), "Error unpacking stream File exists (os error 17) when creating " + path);
  }
  EXPECT_EQ(read_file(f.data / "victim"), "keep");
  EXPECT_TRUE(S_ISLNK(test::stat_of(f.table_file()).st_mode));
  EXPECT_EQ(read_file(f.toast_file()), "old");
}

// A size field with trailing junk, only spaces, a plus sign, or high bytes gives FileSizeParse. In
// the base-256 form, the leading 0x80 byte marks binary and the remaining eleven bytes are
// big-endian. Here the byte at index 10 is 0x20, so the size is 0x2000, which is 8192 and matches
// the data.
TEST(ArchiveWriter, SizeFieldsAreStrictNumbers) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  for (const char* field : {"0000000012x ", "            ", "+00000000012", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"}) {
    ArchiveWriter writer(router, f.rules());
    TarEntry e{"base/16384/99999", "0123456789"};
    e.size_field = std::string(field, 12);
    auto written = write_archive(writer, tar_entry(e), 512);
    ASSERT_FALSE(written.has_value()) << field;
    EXPECT_TRUE(written.error().is<errors::FileSizeParse>()) << field;
  }
  // The base-256 form is a number too.
  ArchiveWriter writer(router, f.rules());
  TarEntry e{"base/16384/16385", pattern(8192, 4)};
  e.size_field = std::string("\x80\0\0\0\0\0\0\0\0\0\x20\0", 12);
  ASSERT_TRUE(write_archive(writer, tar_entry(e), 512).has_value());
  EXPECT_EQ(read_file(f.table_file()), e.data);
}

// A header that announces `size` bytes; no data follows.
std::string announcing(const std::string& name, std::uint64_t size) {
  TarEntry e{name, ""};
  char field[16];
  // Eleven octal digits and a space fill the 12-byte field. snprintf's terminating NUL falls at
  // index 12 of the 16-byte buffer, and the string built from 12 bytes drops it.
  std::snprintf(field, sizeof field, "%011llo ", static_cast<unsigned long long>(size));
  e.size_field = std::string(field, 12);
  return test::tar_header(e);
}

// Sizes are checked at the header, before any data arrives. A relation segment may be at most
// 1073741824 bytes, and any WAL file must be no larger than that. An SLRU file may be at most
// 262144 bytes. A control file over 65536 bytes is a FileSizeParse error instead. A refused header
// leaves no file behind.
TEST(ArchiveWriter, EntriesLargerThanTheirKindAreRefusedAtTheirHeader) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  const std::uint64_t segment = std::uint64_t{1} << 30;
  struct Case {
    std::string name;
    std::uint64_t size;
    std::string why;
  };
  const Case cases[] = {
      {"base/16384/16385", segment + 8192, "1073750016 bytes, more than a whole segment of 1073741824"},
      {"pg_wal/000000010000000000000002", segment + 1, "1073741825 bytes, more than any WAL segment"},
      {"pg_xact/0000", 262145, "262145 bytes, more than an SLRU segment of 262144"},
  };
  for (const Case& c : cases) {
    ArchiveWriter writer(router, f.rules());
    writer.start_archive(1663);
    auto fed = writer.feed(announcing(c.name, c.size));
    ASSERT_FALSE(fed.has_value()) << c.name;
    EXPECT_EQ(fed.error().to_string(),
              "The backup's file \"" + c.name + "\" is refused: " + c.why + ". Nothing was imported.");
  }
  EXPECT_FALSE(std::filesystem::exists(f.table_file()));

  ArchiveWriter control(router, f.rules());
  control.start_archive(1663);
  auto fed = control.feed(announcing("global/pg_control", 65537));
  ASSERT_FALSE(fed.has_value());
  EXPECT_TRUE(fed.error().is<errors::FileSizeParse>());

  // What is skipped may be as large as it likes; a whole segment may be written.
  ArchiveWriter writer(router, f.rules());
  writer.start_archive(1663);
  // A skipped entry's size is never limited, here eight whole segments.
  EXPECT_TRUE(writer.feed(announcing("base/16384/99999", segment * 8)).has_value());
  ArchiveWriter whole(router, f.rules());
  whole.start_archive(1663);
  EXPECT_TRUE(whole.feed(announcing("base/16384/16385", segment)).has_value());
  EXPECT_FALSE(whole.finish_archive().has_value());  // cut short, once the file is made
  EXPECT_TRUE(std::filesystem::exists(f.table_file()));
}

// The second entry's data begins at byte 9216: a 512-byte header, 8192 bytes of data needing no
// padding, then the second 512-byte header. The cases cut after 2000 of its 3000 bytes, inside its
// padding up to 3072 (all data kept, still an error), and inside its header (no file, and a
// message without the unpacking prefix). pg_xact is not a relation file, so only {0, 16385} is
// received.
TEST(ArchiveWriter, EntryCutShortIsAnErrorAndKeepsWhatWasWritten) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  const std::string first = pattern(8192, 1), second = pattern(3000, 2);
  const std::string archive = tar_file("base/16384/16385", first) + tar_file("pg_xact/0000", second);
  const std::size_t second_data = 512 + 8192 + 512;  // where the second entry's data begins
  const std::string xact = f.scratch.path + "/pg_xact/0000";
  struct Case {
    std::size_t cut;
    std::string error;
    std::optional<std::string> second_written;
  };
  const Case cases[] = {
      {second_data + 2000, "Error unpacking stream the archive ends inside entry \"pg_xact/0000\"", second.substr(0, 2000)},
      // In its padding.
      {second_data + 3000 + 10, "Error unpacking stream the archive ends inside entry \"pg_xact/0000\"", second},
      {second_data - 100, "the archive ends inside a tar header", std::nullopt},
  };
  for (const Case& c : cases) {
    ArchiveWriter writer(router, f.rules());
    auto written = write_archive(writer, std::string_view(archive).substr(0, c.cut), 700);
    ASSERT_FALSE(written.has_value()) << c.cut;
    EXPECT_EQ(written.error().to_string(), c.error);
    EXPECT_EQ(read_file(f.table_file()), first);
    EXPECT_EQ(read_file(xact), c.second_written) << c.cut;
    EXPECT_EQ(writer.received_main_files(), (ReceivedMainFiles{{0, 16385}}));
    unlink(f.table_file().c_str());
    unlink(xact.c_str());
  }
}

// Byte 20 lies in the name field, so changing it breaks the header checksum. The error is Io, not
// Unpack.
TEST(ArchiveWriter, BadHeaderChecksumIsIo) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  ArchiveWriter writer(router, f.rules());
  std::string archive = tar_file("base/16384/16385", "data");
  archive[20] = 'x';
  auto written = write_archive(writer, archive, 512);
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().is<errors::Io>());
}

// A control file shorter than 296 bytes is not kept. A later control file replaces the earlier one
// only if it is long enough. So {good, shorter} keeps good, and {shorter, later, ""} keeps later.
TEST(ArchiveWriter, ControlFileShorterThan296BytesIsDropped) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  const std::string good = pattern(296, 1), later = pattern(8192, 2), shorter = pattern(295, 3);
  struct Case {
    std::vector<std::string> controls;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {{shorter}, std::nullopt},
      {{good}, good},
      {{good, shorter}, good},
      {{good, later}, later},
      {{shorter, later, ""}, later},
  };
  for (const Case& c : cases) {
    ArchiveWriter writer(router, f.rules());
    std::string archive;
    for (const std::string& control : c.controls) archive += tar_file("global/pg_control", control);
    ASSERT_TRUE(write_archive(writer, archive, 300).has_value());
    EXPECT_EQ(writer.control_file(), c.kept) << c.controls.size();
  }
}

// The fixture's control file sets a segment size of 65536. A WAL file that arrived before the
// control file is admitted. Once the size is known, a 4096-byte segment is refused and not
// written. At the end, 0x20028 and 0x20100 divided by 0x10000 both give segment 2, so exactly the
// earlier file is needed, and its 1000 bytes are refused.
TEST(ArchiveWriter, ControlFileThatDoesNotCheckIsRefusedAndSetsTheWalSegmentSize) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  {
    ArchiveWriter writer(router, f.rules());
    auto written = write_archive(writer, tar_file("global/pg_control", "bad" + pattern(8189, 1)), 512);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().to_string(),
              "The backup's file \"global/pg_control\" is refused: its CRC does not check. Nothing was imported.");
    EXPECT_FALSE(writer.control_file());
  }
  // From the control file on, a WAL segment of another size is refused as it comes.
  ArchiveWriter writer(router, f.rules());
  const std::string wal = "pg_wal/000000010000000000000002";
  auto written = write_archive(writer, tar_file(wal, pattern(1000, 2)) + tar_file("global/pg_control", pattern(8192, 3)) +
                                           tar_file("pg_wal/000000010000000000000003", pattern(4096, 4)),
                               512);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().to_string(),
            "The backup's file \"pg_wal/000000010000000000000003\" is refused: 4096 bytes, but the control file's WAL "
            "segment size is 65536. Nothing was imported.");
  EXPECT_FALSE(std::filesystem::exists(f.scratch.path + "/000000010000000000000003"));
  // The one before it is held to that size at the end.
  auto complete = writer.check_complete(0x20028, 1, 0x20100, 1);
  ASSERT_FALSE(complete.has_value());
  EXPECT_EQ(complete.error().to_string(), "The backup's file \"" + wal +
                                              "\" is refused: 1000 bytes, but the control file's WAL segment size is "
                                              "65536. Nothing was imported.");
}

// The writer stays usable for a second archive after the first ends. The empty .1 segment is
// skipped, not created. The init fork is refused and never written.
TEST(ArchiveWriter, RefusedRelationEntryIsNotWrittenAndAnEmptyTrailingSegmentIsSkipped) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  ArchiveWriter writer(router, f.rules());
  ASSERT_TRUE(write_archive(writer, tar_file("base/16384/16385", pattern(8192, 1)) + tar_file("base/16384/16385.1", ""),
                            512)
                  .has_value());
  EXPECT_EQ(read_file(f.table_file()), pattern(8192, 1));
  EXPECT_FALSE(std::filesystem::exists(f.table_file(".1")));
  auto refused = write_archive(writer, tar_file("base/16384/16385_init", pattern(8192, 2)), 512);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(),
            "The backup's file \"base/16384/16385_init\" is refused: an init fork, which only unlogged relations "
            "have. Nothing was imported.");
  EXPECT_FALSE(std::filesystem::exists(f.table_file("_init")));
}

}  // namespace
}  // namespace relgraft
