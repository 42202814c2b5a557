/*
 * Feeds scripted base-backup messages through unarchive_backup_stream into an ArchiveWriter, then
 * checks the returned start and stop positions and the files written. source_of turns a vector
 * into a pull function that yields each item once and then nullopt. Messages use the helpers
 * below: plain CopyData for servers below version 150000, where each copy_out starts a new
 * archive. From 150000 each CopyData starts with a type byte ('n' names an archive, 'd' carries
 * its bytes). StreamRun builds a fresh fixture, router and writer for every case.
 */
#include "relgraft/lib/import/receive/backup_stream.h"

#include <gtest/gtest.h>

#include "relgraft/lib/import/tests/import_fixture.h"
#include "relgraft/lib/import/tests/tar_builder.h"

namespace relgraft {
namespace {

namespace rc = vantar::replication_client;
using orvikx::pure::page::Lsn;
using test::ImportFixture;
using test::pattern;
using test::read_file;
using test::tar_file;
using test::zero_blocks;

// One position row: an LSN written as two hex halves split by '/', plus a timeline.
BackupItem info(const std::string& lsn, std::uint64_t tli) {
  return rc::BaseBackupResponse(rc::responses::BaseBackupInfo{rc::BaseBackupInfo(lsn, tli)});
}
// A tablespace row; with no oid it also has no location, as for the default tablespace.
BackupItem tablespace(std::optional<std::uint64_t> oid) {
  return rc::BaseBackupResponse(rc::responses::TablespaceInfo{{oid, oid ? std::optional<std::string>("/loc") : std::nullopt, 1}});
}
BackupItem copy_out() { return rc::BaseBackupResponse(rc::responses::CopyOutResponse{}); }
BackupItem copy_done() { return rc::BaseBackupResponse(rc::responses::CopyDone{}); }
BackupItem complete() { return rc::BaseBackupResponse(rc::responses::CommandComplete{1}); }
BackupItem data(std::string bytes) { return rc::BaseBackupResponse(rc::responses::CopyData{std::move(bytes)}); }
// Prepends the one-byte message type to the payload, giving the typed form the newer protocol
// uses.
BackupItem typed(char type, const std::string& payload) { return data(type + payload); }
// An 'n' message holds the archive name, a NUL byte, then the location "/loc".
BackupItem archive(const std::string& name) { return typed('n', name + std::string(1, '\0') + "/loc"); }

// The vector and cursor are shared so that copies of the returned function all advance the same
// position.
BackupItemSource source_of(std::vector<BackupItem> items) {
  auto shared = std::make_shared<std::vector<BackupItem>>(std::move(items));
  auto next = std::make_shared<std::size_t>(0);
  return [shared, next]() -> BackupItem {
    if (*next == shared->size()) return std::nullopt;
    return (*shared)[(*next)++];
  };
}

// One archive's bytes as data messages of `chunk` bytes.
void append_data(std::vector<BackupItem>& items, const std::string& bytes, std::size_t chunk, bool with_type) {
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    const std::string piece = bytes.substr(at, chunk);
    items.push_back(with_type ? typed('d', piece) : data(piece));
  }
}

// Members initialise in order, so the router and writer are built from the fixture's setup as it
// stands at construction.
struct StreamRun {
  ImportFixture f;
  EntryRouter router{f.setup()};
  ArchiveWriter writer{router, f.rules()};

  std::expected<BackupPositions, Error> consume(std::vector<BackupItem> items, std::uint32_t version) {
    return unarchive_backup_stream(source_of(std::move(items)), version, writer);
  }
};

// Sizes are whole 8192-byte pages; each pattern seed gives different bytes so a misrouted file
// would show.
const std::string kTable = pattern(3 * 8192, 1), kIndex = pattern(2 * 8192, 2), kControl = pattern(8192, 3);
// Two zero blocks end each tar archive.
const std::string kBaseTar = tar_file("base/16384/16385", kTable) + tar_file("global/pg_control", kControl) + zero_blocks(2);
const std::string kSpaceTar = tar_file("PG_15_202209061/16384/16385", kIndex) + zero_blocks(2);

// Chunks of 1000 and 700 bytes do not line up with 512-byte tar blocks, so headers and file bytes
// span several messages.
TEST(UnarchiveBackupStream, TypedMessagesFromVersion150000) {
  StreamRun run;
  std::vector<BackupItem> items{info("0/2000028", 1), tablespace(16400), tablespace(std::nullopt), copy_out(),
                                archive("base.tar")};
  append_data(items, kBaseTar, 1000, true);
  // Index 7 falls between the second and third data chunks of base.tar; the 'p' message must not
  // break the archive.
  items.insert(items.begin() + 7, typed('p', "12345678"));
  items.push_back(archive("16400.tar"));
  append_data(items, kSpaceTar, 700, true);
  // The position row after copy_done supplies the stop, the first one the start.
  items.insert(items.end(), {copy_done(), info("0/2000100", 1), complete()});
  auto positions = run.consume(std::move(items), 150000);
  ASSERT_TRUE(positions.has_value()) << positions.error().to_string();
  EXPECT_EQ(positions->start_lsn, (Lsn{0, 0x2000028}));
  EXPECT_EQ(positions->start_tli, 1u);
  EXPECT_EQ(positions->stop_lsn, (Lsn{0, 0x2000100}));
  EXPECT_EQ(positions->stop_tli, 1u);
  EXPECT_EQ(read_file(run.f.table_file()), kTable);
  EXPECT_EQ(read_file(run.f.index_file()), kIndex);
  EXPECT_EQ(run.writer.control_file(), kControl);
}

TEST(UnarchiveBackupStream, ALaterPositionRowReplacesTheStop) {
  StreamRun run;
  // Only the first row sets the start; each later row overwrites the stop, so "A/FF" wins. Its
  // timeline exceeds 32 bits and must come back whole.
  auto positions = run.consume({info("1/10", 3), info("2/20", 4), info("A/FF", 0x100000005)}, 150000);
  ASSERT_TRUE(positions.has_value());
  EXPECT_EQ(positions->start_lsn, (Lsn{1, 0x10}));
  EXPECT_EQ(positions->start_tli, 3u);
  EXPECT_EQ(positions->stop_lsn, (Lsn{0xA, 0xFF}));
  EXPECT_EQ(positions->stop_tli, 0x100000005u);
}

// Each case must fail with exactly this text. A type byte is reported as its unsigned decimal
// value, so '\xff' reads 255, not -1. An 'n' payload with no NUL has no location to split off.
TEST(UnarchiveBackupStream, MalformedItemsEndTheStream) {
  struct Case {
    std::vector<BackupItem> items;
    std::string error;
  };
  const Case cases[] = {
      {{copy_out(), data("")}, "Invalid data stream"},
      {{copy_out(), typed('z', "abc")}, "Unknown stream prefix \"122\""},
      {{copy_out(), typed('\xff', "")}, "Unknown stream prefix \"255\""},
      {{copy_out(), typed('n', "base.tar")}, "Invalid spc location name decoding"},
      {{info("0/x", 1)}, "LSN parsing error Cannot parse byte offset: invalid digit found in string"},
      {{copy_out(), std::unexpected(vantar::Error(vantar::error::Kind::Closed))}, "connection closed"},
  };
  for (const Case& c : cases) {
    StreamRun run;
    auto positions = run.consume(c.items, 150000);
    ASSERT_FALSE(positions.has_value()) << c.error;
    EXPECT_EQ(positions.error().to_string(), c.error);
  }
  // A read error from the source keeps its client kind rather than being turned into a stream
  // error.
  StreamRun run;
  auto client = run.consume({std::unexpected(vantar::Error(vantar::error::Kind::Closed))}, 150000);
  EXPECT_TRUE(client.error().is<errors::Client>());
}

TEST(UnarchiveBackupStream, DataOutsideATarArchiveIsDropped) {
  StreamRun run;
  const std::string garbage(1024, 'g');
  // Data before any archive, and after archives named base.tar.gz or "tar" (with an empty
  // location), is garbage that must be ignored. Only base.tar's bytes are unpacked.
  std::vector<BackupItem> items{copy_out(), typed('d', garbage), archive("base.tar.gz"), typed('d', garbage),
                                typed('n', std::string("tar\0", 4)), typed('d', garbage), archive("base.tar")};
  append_data(items, kBaseTar, 4096, true);
  // An 'm' message after the data, and a stream ending with no copy_done, still succeed.
  items.push_back(typed('m', "{}"));
  auto positions = run.consume(std::move(items), 150000);
  ASSERT_TRUE(positions.has_value()) << positions.error().to_string();
  EXPECT_EQ(read_file(run.f.table_file()), kTable);
}

TEST(UnarchiveBackupStream, LegacyArchivesFollowTheTablespaceRows) {
  // Every version below 150000, including 0, takes the untyped path.
  for (std::uint32_t version : {0u, 140005u, 149999u}) {
    StreamRun run;
    std::vector<BackupItem> items{info("0/2000028", 1), tablespace(16400), tablespace(std::nullopt), copy_out()};
    append_data(items, kSpaceTar, 999, false);
    items.insert(items.end(), {copy_done(), copy_out()});
    // Raw data: a first byte that would be a message type is data here.
    append_data(items, kBaseTar, 100000, false);
    items.insert(items.end(), {copy_done(), info("0/2000100", 1), complete()});
    auto positions = run.consume(std::move(items), version);
    ASSERT_TRUE(positions.has_value()) << version << ": " << positions.error().to_string();
    EXPECT_EQ(positions->stop_lsn, (Lsn{0, 0x2000100}));
    EXPECT_EQ(read_file(run.f.table_file()), kTable) << version;
    EXPECT_EQ(read_file(run.f.index_file()), kIndex) << version;
    EXPECT_EQ(run.writer.control_file(), kControl) << version;
  }
}

// With no tablespace rows the archive's tablespace is unknown. Entries are then routed by their
// top directory, base/ versus the PG_15_ tablespace directory.
TEST(UnarchiveBackupStream, LegacyArchivesWithoutTablespaceRowsGoByDirectory) {
  StreamRun run;
  std::vector<BackupItem> items{copy_out()};
  append_data(items, kBaseTar, 4096, false);
  items.push_back(copy_out());
  append_data(items, kSpaceTar, 4096, false);
  auto positions = run.consume(std::move(items), 140000);
  ASSERT_TRUE(positions.has_value()) << positions.error().to_string();
  EXPECT_EQ(read_file(run.f.table_file()), kTable);
  EXPECT_EQ(read_file(run.f.index_file()), kIndex);
}

// Tablespaces 16400 and 16401 both hold a file 16385 of the database, and
// their archives name it alike: only the archive tells them apart.
TEST(UnarchiveBackupStream, EachArchiveHoldsItsOwnTablespacesFiles) {
  const std::string in_16400 = pattern(8192, 5), in_16401 = pattern(8192, 6);
  const auto space_tar = [](const std::string& bytes) {
    return tar_file("PG_15_202209061/16384/16385", bytes) + zero_blocks(2);
  };
  for (std::uint32_t version : {140000u, 150000u}) {
    StreamRun run;
    // Adds a second remote tablespace and maps its file 16385 so that it lands at base/5/t7_20007,
    // as checked below.
    run.f.remote.remote_tablespace_dirs[16401] = "pg_tblspc/16401/PG_15_202209061/16384";
    run.f.remote.file_map[{16401, 16385}] = {'i', 0, 20007, 30007, 0};
    // The remote was changed after StreamRun built its router, so a fresh router and writer are
    // needed to see tablespace 16401.
    const EntryRouter router(run.f.setup());
    ArchiveWriter writer(router, run.f.rules());
    std::vector<BackupItem> items;
    // In the legacy form the archives follow the order of the tablespace rows: 16401, 16400, then
    // the default one.
    if (version < 150000) {
      items = {tablespace(16401), tablespace(16400), tablespace(std::nullopt), copy_out(), data(space_tar(in_16401)),
               copy_done(), copy_out(), data(space_tar(in_16400)), copy_done(), copy_out(), data(kBaseTar)};
    } else {
      items = {tablespace(16401), tablespace(16400), tablespace(std::nullopt), copy_out(),
               archive("16401.tar"), typed('d', space_tar(in_16401)), archive("16400.tar"),
               typed('d', space_tar(in_16400)), archive("base.tar"), typed('d', kBaseTar)};
    }
    auto positions = unarchive_backup_stream(source_of(std::move(items)), version, writer);
    ASSERT_TRUE(positions.has_value()) << positions.error().to_string();
    EXPECT_EQ(read_file(run.f.index_file()), in_16400) << version;
    EXPECT_EQ(read_file(run.f.data / "base/5/t7_20007"), in_16401) << version;
    EXPECT_EQ(read_file(run.f.table_file()), kTable) << version;
  }
}

TEST(UnarchiveBackupStream, AnEntryCutShortByTheNextArchiveOrTheEndIsAnError) {
  // The first tar header plus 1000 of the table file's 24576 bytes.
  const std::string cut = kBaseTar.substr(0, 512 + 1000);
  const std::string error = "Error unpacking stream the archive ends inside entry \"base/16384/16385\"";
  struct Case {
    std::vector<BackupItem> items;
    std::uint32_t version;
  };
  const Case cases[] = {
      {{copy_out(), archive("base.tar"), typed('d', cut), archive("16400.tar"), typed('d', kSpaceTar)}, 150000},
      {{copy_out(), archive("base.tar"), typed('d', cut), copy_done(), info("0/1", 1)}, 150000},
      {{copy_out(), data(cut), copy_done(), copy_out(), data(kSpaceTar)}, 140000},
      {{copy_out(), data(cut)}, 0},
  };
  for (const Case& c : cases) {
    StreamRun run;
    auto positions = run.consume(c.items, c.version);
    ASSERT_FALSE(positions.has_value());
    EXPECT_EQ(positions.error().to_string(), error);
    // The 1000 bytes received before the cut stay on disk, and nothing from the next archive is
    // written.
    EXPECT_EQ(read_file(run.f.table_file()), kTable.substr(0, 1000));
    EXPECT_FALSE(std::filesystem::exists(run.f.index_file()));
  }
}

}  // namespace
}  // namespace relgraft
