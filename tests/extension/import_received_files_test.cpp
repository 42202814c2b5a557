// What the import writes into the target's data directory, and what it takes
// from the source: a backup that no relation or server could have sent is
// refused, nothing reaches PartialLogUpdate and nothing of the call stays;
// stale files under the session's temporary names are not handed over; the
// files get the server's own modes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <set>

#include "import_fixture.h"
#include "relation_files.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;

class ImportReceivedFiles : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The target's files and OIDs differ from the source's.
    ASSERT_TRUE(on_target({"CREATE TABLE pad (a int)"}));
    ASSERT_TRUE(on_both({"CREATE TABLE t (id serial PRIMARY KEY, body text)"}));
    ASSERT_TRUE(on_source({"INSERT INTO t (body) SELECT md5(g::text) FROM generate_series(1, 3000) g", "VACUUM t"}));
    ASSERT_TRUE(on_target({"INSERT INTO t (body) VALUES ('kept')"}));
    ASSERT_TRUE(pair().checkpoint_source().ok);
    auto source = imported_relations(pair().source(), "t");
    ASSERT_TRUE(source) << source.error();
    for (const auto& r : *source) source_paths_[r.key] = r.path.string();
    ASSERT_EQ(source_paths_.size(), 5u);  // table, TOAST table and index, key, sequence
  }

  const std::string& source_path(const std::string& key) { return source_paths_.at(key); }

  // The session's backend number: the temporary names are "t<it>_...".
  std::string backend_id() {
    return session()
        .query("SELECT b FROM pg_stat_get_backend_idset() b WHERE pg_stat_get_backend_pid(b) = pg_backend_pid()",
               kQueryTimeout)
        .scalar();
  }

  // Every file below the target's relation directories and pg_wal whose name
  // is a temporary relation file's or an import label's.
  void expect_nothing_left() {
    const fs::path data = pair().target().data_dir();
    EXPECT_EQ(temp_relation_files(data), std::vector<fs::path>{});
    EXPECT_EQ(scratch_dirs(data), std::vector<fs::path>{});
  }

  std::map<std::string, std::string> source_paths_;
};

TEST_F(ImportReceivedFiles, BackupsNoServerCouldHaveSentAreRefusedWithNothingLeft) {
  const std::string table = source_path("t"), index = source_path("t/t_pkey"), sequence = source_path("t/t_id_seq"),
                    toast = source_path("t/toast");
  // The empty TOAST table has no visibility map of its own.
  auto toast_files = relation_files(pair().source(), value(pair().source(), "SELECT reltoastrelid FROM pg_class WHERE relname = 't'"));
  ASSERT_TRUE(toast_files) << toast_files.error();
  ASSERT_EQ(toast_files->files.size(), 1u);
  const auto refused = [](const std::string& path, const std::string& why) {
    return "The backup's file \"" + path + "\" is refused: " + why + ". Nothing was imported.";
  };
  const std::string range = "the backup's start [0-9A-F]+/[0-9A-F]+ on timeline 1 and stop [0-9A-F]+/[0-9A-F]+ on "
                            "timeline 1";
  struct Case {
    std::string title;
    ProxyFaults faults;
    std::string message;  // a regular expression when `pattern`
    bool pattern = false;
  };
  const std::vector<Case> cases = {
      {"an init fork", {.inject_entry = {{table + "_init", 8192, 0600}}},
       refused(table + "_init", "an init fork, which only unlogged relations have")},
      {"an index's visibility map", {.inject_entry = {{index + "_vm", 8192, 0600}}},
       refused(index + "_vm", "a visibility map of a relation of kind 'i'")},
      {"a sequence's free space map", {.inject_entry = {{sequence + "_fsm", 8192, 0600}}},
       refused(sequence + "_fsm", "a free space map of a sequence")},
      {"segment 7 of a table that has one", {.inject_entry = {{table + ".7", 8192, 0600}}},
       refused(table, "a second partial segment of its fork, besides segment 7")},
      {"a fork without its first segment", {.inject_entry = {{toast + "_vm.1", 8192, 0600}}},
       refused(toast + "_vm", "segment 0 of it is missing, and segment 1 is there")},
      {"a file twice", {.repeat_entry = std::pair{table, 2u}}, refused(table, "received twice")},
      {"part of a block", {.resize_entry = std::pair{table, 8200ull}},
       refused(table, "8200 bytes, not a whole number of 8192-byte blocks")},
      {"a flood of small segments", {.inject_segments = standin_proxy::TarRewriter::Segments{table, 20000, 8192}},
       refused(table + ".2", "a second partial segment of its fork, besides segment 1")},
      {"a control file whose CRC does not check", {.control_bytes = std::pair{0u, std::string("\x01\x02\x03\x04", 4)}},
       refused("global/pg_control", "its CRC does not check")},
      {"no control file", {.drop_entry = {"global/pg_control"}}, "Missing mandatory value \"control_fd\" in response"},
      {"WAL segments of another size", {.resize_entry = std::pair{"pg_wal/", 8ull << 20}},
       "The backup's file \"pg_wal/[0-9A-F]{24}\" is refused: 8388608 bytes, but the control file's WAL segment size "
       "is 16777216\\. Nothing was imported\\.",
       true},
      {"no WAL", {.drop_entry = {"pg_wal/"}},
       "The backup is refused: it holds no WAL segment [0-9A-F]{24}, which lies between " + range +
           "\\. Nothing was imported\\.",
       true},
      {"a WAL segment past the stop", {.inject_entry = {{"pg_wal/000000010000000100000000", 16 << 20, 0600}}},
       "The backup's file \"pg_wal/000000010000000100000000\" is refused: a WAL segment outside " + range +
           "\\. Nothing was imported\\.",
       true},
      {"a commit status file larger than a segment", {.inject_entry = {{"pg_xact/0FFF", 270336, 0600}}},
       refused("pg_xact/0FFF", "270336 bytes, more than an SLRU segment of 262144")},
      {"a commit status file twice", {.repeat_entry = std::pair{"pg_xact/0000", 2u}},
       refused("pg_xact/0000", "received twice")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    pair().proxy().set_faults(c.faults);
    auto r = import({"t"});
    ASSERT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
    if (c.pattern) {
      EXPECT_TRUE(std::regex_match(r.server_error->primary, std::regex(c.message))) << r.server_error->primary;
    } else {
      EXPECT_EQ(r.server_error->primary, c.message);
    }
    EXPECT_TRUE(pair().hand_overs().empty());
    expect_nothing_left();
    expect_session_works();
    EXPECT_EQ(value(pair().target(), "SELECT string_agg(body, ',') FROM t"), "kept");
  }
  // The same source without faults goes through.
  pair().proxy().set_faults({});
  auto r = import({"t"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
}

TEST_F(ImportReceivedFiles, StaleFilesUnderTheSessionsTemporaryNamesAreNotHandedOver) {
  // An earlier call leaves the files it handed over (the stand-in takes none).
  auto first = import({"t"});
  ASSERT_TRUE(first.ok) << first.error;
  const fs::path data = pair().target().data_dir();
  const std::string node = value(pair().target(), "SELECT pg_relation_filenode('t')");
  const fs::path dir = data / fs::path(value(pair().target(), "SELECT pg_relation_filepath('t')")).parent_path();
  const std::string prefix = "t" + backend_id() + "_";
  // Forks and segments the source does not send this time, and a file of a relation not listed.
  for (const std::string suffix : {"_init", ".3", "_fsm.1"}) testsupport::write_file(dir / (prefix + node + suffix), "stale");
  const fs::path unlisted = dir / (prefix + value(pair().target(), "SELECT pg_relation_filenode('pad')"));
  testsupport::write_file(unlisted, "not listed");

  auto second = import({"t"});
  ASSERT_TRUE(second.ok) << second.error;
  const auto calls = pair().hand_overs();
  ASSERT_EQ(calls.size(), 2u);
  auto source = relation_files(pair().source(), "t");
  ASSERT_TRUE(source) << source.error();
  std::set<std::string> sent, handed;
  for (const auto& f : source->files) sent.insert(f.suffix);
  for (const auto& f : calls[1].temp_files) {
    auto name = parse_temp_file_name(fs::path(f.path).filename().string());
    ASSERT_TRUE(name) << f.path;
    if (std::to_string(name->relfilenode) == node) handed.insert(name->suffix);
  }
  EXPECT_EQ(handed, sent);
  // The stand-in lists every file of a temporary name: the unlisted one besides the import's.
  EXPECT_EQ(calls[1].temp_files.size(), calls[0].temp_files.size() + 1);
  EXPECT_EQ(testsupport::read_file(unlisted), "not listed");
  for (const std::string suffix : {"_init", ".3", "_fsm.1"}) EXPECT_FALSE(fs::exists(dir / (prefix + node + suffix)));
}

TEST_F(ImportReceivedFiles, WhenTheServersImportRaisesTheFilesItDidNotTakeAreRemoved) {
  ASSERT_TRUE(session().query("SET orvik_standin.partial_log_update_fault = 'error'", kQueryTimeout).ok);
  auto r = import({"t"});
  ASSERT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
  EXPECT_EQ(r.server_error->primary, "stand-in PartialLogUpdate failed as asked");
  const auto calls = pair().hand_overs();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].temp_files.empty());
  EXPECT_TRUE(calls[0].scratch);
  expect_nothing_left();
  expect_session_works();
}

TEST_F(ImportReceivedFiles, AScratchDirectoryThatCannotBeRemovedAfterTheHandOverIsAWarning) {
  ASSERT_TRUE(session().query("SET orvik_standin.partial_log_update_fault = 'lock_scratch'", kQueryTimeout).ok);
  session().take_notices();
  auto r = import({"t"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.scalar(), "0");
  const auto calls = pair().hand_overs();
  ASSERT_EQ(calls.size(), 1u);
  const std::string scratch = "pg_wal/" + calls[0].label;
  const auto notices = session().take_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].severity, "WARNING");
  EXPECT_EQ(notices[0].primary, "Permission denied (os error 13) when removing " + scratch);
  // The handed-over files stay the server's; the directory is left for the administrator.
  const fs::path data = pair().target().data_dir();
  EXPECT_EQ(temp_relation_files(data).size(), calls[0].temp_files.size());
  fs::permissions(data / scratch / "pg_xact", fs::perms::owner_all);
  fs::remove_all(data / scratch);
}

// Modes that the archive gives its entries do not count: the server's do.
class ImportFileModes : public ImportReceivedFiles, public ::testing::WithParamInterface<bool> {
 protected:
  ImportPairOptions pair_options() const override {
    ImportPairOptions options;
    if (GetParam()) options.target.bootstrap_args = {"--allow-group-access"};
    return options;
  }
};

TEST_P(ImportFileModes, FilesAndDirectoriesGetTheServersModes) {
  const std::uint32_t file_mode = GetParam() ? 0640 : 0600, dir_mode = GetParam() ? 0750 : 0700;
  pair().proxy().set_faults({.entry_mode = {{source_path("t"), 0}, {"pg_wal/", 0777}, {"pg_xact/", 04755}}});
  auto r = import({"t"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(pair().proxy().record().texts("fault").empty());
  const auto calls = pair().hand_overs();
  ASSERT_EQ(calls.size(), 1u);
  const HandOver& h = calls[0];
  ASSERT_FALSE(h.temp_files.empty());
  ASSERT_FALSE(h.scratch_files.empty());
  for (const auto* files : {&h.temp_files, &h.scratch_files})
    for (const RecordedFile& f : *files) EXPECT_EQ(f.mode, file_mode) << std::oct << f.path << " " << f.mode;
  ASSERT_EQ(h.dir_modes.size(), 5u);
  for (const auto& [path, mode] : h.dir_modes) EXPECT_EQ(mode, dir_mode) << std::oct << path << " " << mode;
}

INSTANTIATE_TEST_SUITE_P(GroupAccess, ImportFileModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithGroupAccess" : "OwnerOnly"; });

}  // namespace
}  // namespace extension_tests
