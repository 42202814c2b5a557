/*
 * Checks how EntryRouter sends each backup tar entry to a destination, given the archive's
 * tablespace (or none when unknown) and the entry's path. describe renders a route as text. "rel:"
 * is a local relation file path relative to the data directory, ending in " main" only for segment
 * 0 of the main fork. "scratch:" is a path in a scratch directory, "control" is the control file,
 * and "skip" means the entry is dropped. ImportFixture supplies the remote layout and file map,
 * read once when the router is built.
 */
#include "relgraft/lib/import/receive/entry_router.h"

#include <gtest/gtest.h>

#include "relgraft/lib/import/tests/import_fixture.h"

namespace relgraft {
namespace {

using test::describe;
using test::ImportFixture;

constexpr std::optional<std::uint32_t> kUnknown = std::nullopt;

struct RouteCase {
  std::optional<std::uint32_t> tablespace;
  std::string path;
  std::string expected;
};

// Each failure names the tablespace and path so a single wrong route is easy to find.
void expect_routes(const EntryRouter& router, const std::string& data_dir, std::initializer_list<RouteCase> cases) {
  for (const RouteCase& c : cases)
    EXPECT_EQ(describe(router.route(c.tablespace, c.path), data_dir), c.expected)
        << "tablespace " << (c.tablespace ? std::to_string(*c.tablespace) : "unknown") << ", " << c.path;
}

// Remote file 16385 in base/16384 maps to local t7_20001. Fork and segment suffixes carry over
// unchanged. Skips cover bad suffixes, leading zeros, unmapped numbers, other databases,
// subdirectories, and paths whose directory does not match the archive's tablespace.
TEST(EntryRouter, RelationFilesByArchiveTablespaceDirectoryAndFileNumber) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  // Local directory of the index's tablespace, 16500, which differs from the remote 16400.
  const std::string index_dir = "pg_tblspc/16500/PG_15_202209061/5/";
  expect_routes(router, f.data.path(),
                {
                    {1663, "base/16384/16385", "rel:base/5/t7_20001 main"},
                    {1663, "base/16384/16385_vm", "rel:base/5/t7_20001_vm"},
                    {1663, "base/16384/16385_fsm", "rel:base/5/t7_20001_fsm"},
                    {1663, "base/16384/16385_init", "rel:base/5/t7_20001_init"},
                    {1663, "base/16384/16385.1", "rel:base/5/t7_20001.1"},
                    {1663, "base/16384/16385_fsm.2", "rel:base/5/t7_20001_fsm.2"},
                    {1663, "base/16384/16388", "rel:base/5/t7_20002 main"},
                    // The same file number in the other tablespace is the index.
                    {16400, "PG_15_202209061/16384/16385", "rel:" + index_dir + "t7_20005 main"},
                    {16400, "PG_15_202209061/16384/16385.3", "rel:" + index_dir + "t7_20005.3"},
                    // Not relation files, or not ours.
                    {1663, "base/16384/16385_xx", "skip"},
                    {1663, "base/16384/16385.x", "skip"},
                    {1663, "base/16384/16385.", "skip"},
                    {1663, "base/16384/016385", "skip"},
                    {1663, "base/16384/99999", "skip"},
                    {1663, "base/16384/pg_internal.init", "skip"},
                    {1663, "base/16384/PG_VERSION", "skip"},
                    {1663, "base/99999/16385", "skip"},
                    {1663, "base/16384/sub/16385", "skip"},
                    {1663, "PG_15_202209061/16384/16385", "skip"},
                    {16400, "base/16384/16385", "skip"},
                    {16400, "PG_15_202209061/99999/16385", "skip"},
                    {16400, "PG_15_202209061/16384/16388", "skip"},
                    {16401, "PG_15_202209061/16384/16385", "skip"},
                    {1663, "16385", "skip"},
                    {1663, "base/16384/", "skip"},
                    {1663, "", "skip"},
                });
}

// With no tablespace known, base/, the bare PG_15_ directory and the full pg_tblspc/16400 path
// each pick the tablespace.
TEST(EntryRouter, ArchiveOfUnknownTablespaceFallsBackToDirectories) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  expect_routes(router, f.data.path(),
                {
                    {kUnknown, "base/16384/16385", "rel:base/5/t7_20001 main"},
                    {kUnknown, "PG_15_202209061/16384/16385", "rel:pg_tblspc/16500/PG_15_202209061/5/t7_20005 main"},
                    {kUnknown, "pg_tblspc/16400/PG_15_202209061/16384/16385",
                     "rel:pg_tblspc/16500/PG_15_202209061/5/t7_20005 main"},
                    {kUnknown, "base/99999/16385", "skip"},
                });
}

// Key 0 in file_map stands for the database's default tablespace, here remote 16400. Entries in
// 1663 then match nothing.
TEST(EntryRouter, DefaultTablespaceOfTheRemoteDatabaseNeedNotBePgDefault) {
  ImportFixture f;
  f.remote.remote_default_tablespace_oid = 16400;
  f.remote.remote_tablespace_dirs = {{0, "pg_tblspc/16400/PG_15_202209061/16384"}};
  f.remote.file_map = {{{0, 16385}, {'r', 0, 20001, 30001, 0}}};
  const EntryRouter router(f.setup());
  expect_routes(router, f.data.path(),
                {
                    {16400, "PG_15_202209061/16384/16385", "rel:base/5/t7_20001 main"},
                    {kUnknown, "PG_15_202209061/16384/16385", "rel:base/5/t7_20001 main"},
                    {1663, "base/16384/16385", "skip"},
                    {1663, "PG_15_202209061/16384/16385", "skip"},
                });
}

TEST(EntryRouter, LocalTablespaceWithoutDirectoryIsSkipped) {
  ImportFixture f;
  // The second field names local tablespace 16600, which has no directory in the fixture.
  f.remote.file_map[{0, 16390}] = {'r', 16600, 20006, 30006, 0};
  const EntryRouter router(f.setup());
  expect_routes(router, f.data.path(), {{1663, "base/16384/16390", "skip"}});
}

// WAL segment names must have 24 hex digits in either case; history, partial and archive_status
// files are skipped. pg_xact takes exactly four hex digits, while multixact members also accepts
// five. The control file is recognised only as global/pg_control, whatever the archive's
// tablespace.
TEST(EntryRouter, WalTransactionStatusAndControlFiles) {
  ImportFixture f;
  const EntryRouter router(f.setup());
  const std::string s = "scratch:pg_wal/82V3WYOL/";
  expect_routes(router, f.data.path(),
                {
                    {1663, "pg_wal/000000010000000000000002", s + "000000010000000000000002"},
                    {kUnknown, "pg_wal/00000001000000000000000a", s + "00000001000000000000000a"},
                    {1663, "pg_wal/00000001.history", "skip"},
                    {1663, "pg_wal/000000010000000000000002.partial", "skip"},
                    {1663, "pg_wal/00000001000000000000002", "skip"},
                    {1663, "pg_wal/00000001000000000000000G", "skip"},
                    {1663, "pg_wal/archive_status/000000010000000000000002.done", "skip"},
                    {1663, "pg_xact/0000", s + "pg_xact/0000"},
                    {1663, "pg_xact/00aF", s + "pg_xact/00aF"},
                    {1663, "pg_xact/00000", "skip"},
                    {1663, "pg_xact/00G0", "skip"},
                    {1663, "pg_multixact/offsets/0000", s + "pg_multixact/offsets/0000"},
                    {1663, "pg_multixact/members/00012", s + "pg_multixact/members/00012"},
                    {1663, "pg_multixact/members/x", "skip"},
                    {1663, "pg_multixact/0000", "skip"},
                    {1663, "global/pg_control", "control"},
                    {kUnknown, "global/pg_control", "control"},
                    {1663, "pg_control", "skip"},
                    {1663, "base/16384/pg_control", "skip"},
                    {1663, "global/pg_control.old", "skip"},
                    {1663, "global/1262", "skip"},
                    {1663, "postgresql.conf", "skip"},
                });
}

}  // namespace
}  // namespace relgraft
