// partial_import from one stand-in cluster to another, through the proxy:
// what reaches PartialLogUpdate, the files present at that moment, what the
// source was asked for, and what is left afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <regex>
#include <set>

#include "import_fixture.h"
#include "relation_files.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;

using Relations = std::vector<ImportedRelation>;

// REL_OIDS "<db>/<tablespace>/<n>:<n>...\<tablespace>/..." as (db, tablespace -> file numbers in order).
struct RelOids {
  std::uint32_t database = 0;
  std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
};

// Checks the whole text against one pattern first, then splits what follows the database on
// backslashes into tablespace groups and each group on its slash and colons. For example
// "5/1663/16384:16390\1700/16400" gives database 5 and groups {1663: [16384, 16390], 1700:
// [16400]}. A text of any other shape, or a tablespace that appears in two groups, gives nullopt.
std::optional<RelOids> parse_rel_oids(const std::string& text) {
  static const std::regex whole(R"(([0-9]+)/([0-9]+/[0-9]+(:[0-9]+)*(\\[0-9]+/[0-9]+(:[0-9]+)*)*))");
  std::smatch m;
  if (!std::regex_match(text, m, whole)) return std::nullopt;
  RelOids out;
  out.database = static_cast<std::uint32_t>(std::stoul(m[1]));
  std::string rest = m[2];
  // find returns npos for the last group, and min clamps it to rest.size(), so the last group ends
  // at the string's end and start then moves past it to stop the loop.
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find('\\', start), rest.size());
    const std::string group = rest.substr(start, end - start);
    const std::size_t slash = group.find('/');
    auto& list = out.groups[static_cast<std::uint32_t>(std::stoul(group.substr(0, slash)))];
    // operator[] has just made an empty list for a tablespace seen for the first time, so a
    // non-empty one means the tablespace already had a group.
    if (!list.empty()) return std::nullopt;  // one group per tablespace
    // Same clamping as the outer loop: the last number ends at the group's end, with no colon
    // after it.
    for (std::size_t p = slash + 1; p <= group.size();) {
      const std::size_t colon = std::min(group.find(':', p), group.size());
      list.push_back(static_cast<std::uint32_t>(std::stoul(group.substr(p, colon - p))));
      p = colon + 1;
    }
    start = end + 1;
  }
  return out;
}

// Linear search that returns the first relation with this key, or nullptr when none has it.
const ImportedRelation* by_key(const Relations& relations, const std::string& key) {
  for (const auto& r : relations)
    if (r.key == key) return &r;
  return nullptr;
}

// Linear search by OID; nullptr when no relation has it, which the caller turns into a failed
// assertion.
const ImportedRelation* by_oid(const Relations& relations, std::uint32_t oid) {
  for (const auto& r : relations)
    if (r.oid == oid) return &r;
  return nullptr;
}

// Sorted so that both sides' lists compare equal whatever order the relations were read in;
// duplicates are kept.
std::vector<std::string> keys(const Relations& relations) {
  std::vector<std::string> out;
  for (const auto& r : relations) out.push_back(r.key);
  std::sort(out.begin(), out.end());
  return out;
}

// The listed table of a relation's key.
std::string owner_key(const std::string& key) { return key.substr(0, key.find('/')); }

class ImportEndToEnd : public ImportTest {
 protected:
  // Backups run at once: the checkpoint of one must not remove the WAL another still sends.
  ImportPairOptions pair_options() const override {
    // Starts from the default options and changes only the source's settings.
    ImportPairOptions options;
    options.source.settings.push_back("wal_keep_size = 256MB");
    return options;
  }

  // Both sides' relations of the listed tables, keyed alike.
  void read_relations(const std::vector<std::string>& tables, const std::string& dbname = "orvik") {
    // Appends to source_ and target_, so a second call adds to what the first read rather than
    // replacing it.
    for (const auto& t : tables) {
      auto s = imported_relations(pair().source(), t, dbname);
      ASSERT_TRUE(s) << s.error();
      auto l = imported_relations(pair().target(), t, dbname);
      ASSERT_TRUE(l) << l.error();
      source_.insert(source_.end(), s->begin(), s->end());
      target_.insert(target_.end(), l->begin(), l->end());
    }
    // Both sides must have the same set of keys, for example "items/toast" on each, before any
    // pairing by key is done.
    ASSERT_EQ(keys(source_), keys(target_));
  }

  // The hand-over's arrays name exactly the target's relations, each paired
  // with the source relation of the same key.
  void expect_node_arrays(const HandOver& h) {
    // With the count equal to the number of target relations and no OID seen twice, each target
    // relation appears exactly once in the hand-over.
    ASSERT_EQ(h.count, target_.size());
    ASSERT_EQ(h.remote.size(), h.count);
    ASSERT_EQ(h.local.size(), h.count);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < h.count; ++i) {
      const RecordedLocalNode& l = h.local[i];
      // A local node whose OID is not among the target's relations ends the check here.
      const ImportedRelation* local = by_oid(target_, l.oid);
      ASSERT_TRUE(local) << "local node " << i << " names OID " << l.oid;
      SCOPED_TRACE(local->key);
      EXPECT_TRUE(seen.insert(local->key).second) << "twice";
      EXPECT_EQ(l.node.tablespace, local->tablespace);
      EXPECT_NE(l.node.tablespace, 0u);
      EXPECT_EQ(l.node.database, local->database);
      EXPECT_EQ(l.node.relfilenode, local->relfilenode);
      EXPECT_EQ(l.node.reserved, 0u);
      EXPECT_EQ(l.toast_oid, local->toast_oid);
      EXPECT_EQ(l.kind, local->kind);
      const std::string owner = owner_key(local->key);
      // A listed table has a key without a slash and an owner of 0; a dependent such as
      // "items/items_n" must carry the OID of the target's "items".
      EXPECT_EQ(l.owner_oid, owner == local->key ? 0u : by_key(target_, owner)->oid);

      // The remote entry at the same index must be the source relation with the same key as the
      // local one.
      const ImportedRelation* remote = by_key(source_, local->key);
      ASSERT_TRUE(remote);
      const RecordedNode& r = h.remote[i];
      EXPECT_EQ(r.tablespace, remote->tablespace);
      EXPECT_NE(r.tablespace, 0u);
      EXPECT_EQ(r.database, remote->database);
      EXPECT_EQ(r.relfilenode, remote->relfilenode);
      EXPECT_EQ(r.reserved, 0u);
    }
  }

  // Every fork and segment of every source relation is there under the
  // target relation's temporary name, byte for byte; nothing else is.
  void expect_temp_files(const HandOver& h) {
    ASSERT_FALSE(h.temp_files.empty());
    // The backend number is taken from the first file's name; every expected path below uses it,
    // so all files must be under one session's backend.
    auto first = parse_temp_file_name(fs::path(h.temp_files.front().path).filename().string());
    ASSERT_TRUE(first);
    const std::uint32_t backend = first->backend;
    std::map<std::string, const RecordedFile*> recorded;
    for (const auto& f : h.temp_files) recorded[f.path] = &f;
    std::size_t expected_count = 0;
    for (const auto& local : target_) {
      SCOPED_TRACE(local.key);
      const ImportedRelation* remote = by_key(source_, local.key);
      // The source's files are looked up by OID in dbname_, which a test sets before calling this
      // when it uses another database.
      auto files = relation_files(pair().source(), std::to_string(remote->oid), dbname_);
      ASSERT_TRUE(files) << files.error();
      ASSERT_FALSE(files->files.empty());
      for (const auto& f : files->files) {
        // Directory of the target relation plus "t<backend>_<relfilenode><suffix>": backend 3,
        // file number 16500 and suffix "_fsm" give "t3_16500_fsm".
        const std::string path = (local.path.parent_path() / ("t" + std::to_string(backend) + "_" +
                                                              std::to_string(local.relfilenode) + f.suffix))
                                     .string();
        const auto found = recorded.find(path);
        ASSERT_NE(found, recorded.end()) << path << " was not there at call time";
        EXPECT_TRUE(found->second->readable);
        EXPECT_EQ(found->second->size, f.size) << path;
        EXPECT_EQ(found->second->crc32c, f.crc32c) << path;
        ++expected_count;
      }
    }
    // Every expected file was found, so an equal count means no extra file was present.
    EXPECT_EQ(h.temp_files.size(), expected_count);
  }

  void expect_scratch(const HandOver& h) {
    ASSERT_TRUE(h.scratch);
    EXPECT_EQ(*h.scratch, "pg_wal/" + h.label);
    // The exact list and order of directories created under the scratch directory.
    EXPECT_EQ(h.scratch_dirs, (std::vector<std::string>{"pg_wal/" + h.label + "/pg_multixact",
                                                        "pg_wal/" + h.label + "/pg_multixact/members",
                                                        "pg_wal/" + h.label + "/pg_multixact/offsets",
                                                        "pg_wal/" + h.label + "/pg_xact"}));
    // WAL segment names are 24 uppercase hex digits; each must be a full 16 MiB segment.
    const std::regex segment("pg_wal/" + h.label + "/[0-9A-F]{24}");
    bool wal = false, xact = false;
    for (const auto& f : h.scratch_files) {
      EXPECT_TRUE(f.readable) << f.path;
      if (std::regex_match(f.path, segment)) {
        wal = true;
        EXPECT_EQ(f.size, 16u * 1024 * 1024) << f.path;
      }
      // Only the first commit status file is looked at, and it counts only when non-empty.
      if (f.path == "pg_wal/" + h.label + "/pg_xact/0000") xact = f.size > 0;
    }
    EXPECT_TRUE(wal) << "no WAL segment";
    EXPECT_TRUE(xact) << "no commit status file";
  }

  void expect_rel_oids(const std::string& dbname = "orvik") {
    const ProxyRecord record = pair().proxy().record();
    const auto removed = record.texts("removed");
    // Exactly one "removed" text is expected, so the relation list was sent once.
    ASSERT_EQ(removed.size(), 1u);
    ASSERT_TRUE(removed[0].starts_with("REL_OIDS ")) << removed[0];
    // Skips the nine characters of "REL_OIDS " before parsing.
    auto rel_oids = parse_rel_oids(removed[0].substr(9));
    ASSERT_TRUE(rel_oids) << removed[0];
    EXPECT_EQ(std::to_string(rel_oids->database), value(pair().source(), "SELECT oid FROM pg_database "
                                                                         "WHERE datname = current_database()",
                                                         dbname));
    std::map<std::uint32_t, std::vector<std::uint32_t>> expected;
    // The expected groups come from the source's relations, each file number under its own
    // tablespace.
    for (const auto& r : source_) expected[r.tablespace].push_back(r.relfilenode);
    ASSERT_EQ(rel_oids->groups.size(), expected.size()) << removed[0];
    for (auto& [tablespace, numbers] : expected) {
      SCOPED_TRACE("tablespace " + std::to_string(tablespace));
      ASSERT_TRUE(rel_oids->groups.contains(tablespace)) << removed[0];
      // A copy, since it is sorted below after the order of its start is checked.
      std::vector<std::uint32_t> got = rel_oids->groups[tablespace];
      // Each group starts with its listed tables, in list order.
      std::vector<std::uint32_t> tables;
      // Listed tables are the keys without a slash, in the order read_relations appended them.
      for (const auto& r : source_)
        if (r.tablespace == tablespace && owner_key(r.key) == r.key) tables.push_back(r.relfilenode);
      ASSERT_GE(got.size(), tables.size());
      // Only the start of the group is compared; the dependents after it may come in any order.
      EXPECT_TRUE(std::equal(tables.begin(), tables.end(), got.begin())) << removed[0];
      std::sort(got.begin(), got.end());
      std::sort(numbers.begin(), numbers.end());
      // After sorting, the group holds exactly the source's file numbers in that tablespace, no
      // more and no fewer.
      EXPECT_EQ(got, numbers);
    }
    // The label of the command is the hand-over's label.
    const auto queries = record.texts("query");
    // The first command starting with BASE_BACKUP is kept so that the test can look for the
    // hand-over's label in it.
    const auto backup = std::find_if(queries.begin(), queries.end(), [](auto& q) { return q.starts_with("BASE_BACKUP"); });
    ASSERT_NE(backup, queries.end());
    label_in_command_ = *backup;
  }

  void expect_control_file(const HandOver& h) {
    // At least the eight bytes read below must be present.
    ASSERT_GE(h.control_file.size(), 8u);
    const std::uint64_t identifier =
        std::stoull(value(pair().source(), "SELECT system_identifier FROM pg_catalog.pg_control_system()"));
    std::uint64_t recorded = 0;
    // The system identifier is the first field of the control file; its first eight bytes, read in
    // host order, must equal the source's.
    std::memcpy(&recorded, h.control_file.data(), sizeof recorded);
    EXPECT_EQ(recorded, identifier);
  }

  Relations source_, target_;
  // Default database of the checks; a test that imports from another database changes it before
  // the checks run.
  std::string dbname_ = "orvik";
  std::string label_in_command_;
};

TEST_F(ImportEndToEnd, TablesWithTheirDependentsArriveWholeAndAreHandedOver) {
  // The target's tablespace is made only after the padding table, so the two get different OIDs.
  auto far_source = pair().create_tablespace(pair().source(), "far");
  ASSERT_TRUE(far_source) << far_source.error();
  // The target's objects get other OIDs and file numbers than the source's.
  ASSERT_TRUE(on_target({"CREATE TABLE pad (a int, b text)", "CREATE INDEX pad_a ON pad (a)"}));
  auto far_target = pair().create_tablespace(pair().target(), "far");
  ASSERT_TRUE(far_target) << far_target.error();
  ASSERT_TRUE(on_both({"CREATE TABLE items (id serial PRIMARY KEY, n int, body text)",
                       "CREATE INDEX items_n ON items (n) TABLESPACE far",
                       "CREATE TABLE far_t (id int, payload text) TABLESPACE far", "CREATE TABLE empty_t (a int)"}));
  // In a user tablespace on the source only.
  ASSERT_TRUE(on_source({"CREATE TABLE moved (a int, b text) TABLESPACE far",
                         "INSERT INTO moved SELECT g, 'moved' FROM generate_series(1, 100) g"}));
  // On the target, moved stays in the database's default tablespace.
  ASSERT_TRUE(on_target({"CREATE TABLE moved (a int, b text)"}));
  ASSERT_TRUE(on_source({"INSERT INTO items (n, body) SELECT g % 10, CASE WHEN g % 50 = 0 THEN (SELECT "
                         "string_agg(md5(g::text || x::text), '') FROM generate_series(1, 400) x) ELSE 'row ' || g "
                         "END FROM generate_series(1, 5000) g",
                         "INSERT INTO far_t SELECT g, repeat('p', 50) FROM generate_series(1, 3000) g",
                         "VACUUM items", "VACUUM far_t"}));
  ASSERT_TRUE(on_target({"INSERT INTO items (n, body) VALUES (1, 'local')", "INSERT INTO far_t VALUES (1, 'local')"}));
  ASSERT_NE(value(pair().source(), "SELECT pg_relation_size(reltoastrelid) FROM pg_class WHERE relname = 'items'"), "0");
  // The checkpoint comes before the source's files are listed and their sizes and checksums are
  // read.
  ASSERT_TRUE(pair().checkpoint_source().ok);
  for (const char* table : {"items", "far_t"}) {
    auto files = relation_files(pair().source(), table);
    ASSERT_TRUE(files) << files.error();
    std::vector<std::string> forks;
    for (const auto& f : files->files) forks.push_back(f.suffix);
    EXPECT_EQ(forks, (std::vector<std::string>{"", "_fsm", "_vm"})) << table;
  }
  // Relations are read in the order of the import list, which the REL_OIDS check relies on for the
  // listed tables.
  read_relations({"items", "far_t", "moved", "empty_t"});
  // empty_t has only an int column and so no TOAST table; the serial's sequence and both indexes
  // belong to items.
  ASSERT_EQ(keys(target_), (std::vector<std::string>{"empty_t", "far_t", "far_t/toast", "far_t/toast_index", "items",
                                                     "items/items_id_seq", "items/items_n", "items/items_pkey",
                                                     "items/toast", "items/toast_index", "moved", "moved/toast",
                                                     "moved/toast_index"}));
  EXPECT_NE(by_key(source_, "items")->relfilenode, by_key(target_, "items")->relfilenode);
  EXPECT_EQ(by_key(source_, "far_t")->tablespace, *far_source);
  EXPECT_EQ(by_key(target_, "far_t")->tablespace, *far_target);
  EXPECT_NE(*far_source, *far_target);
  EXPECT_EQ(by_key(source_, "moved")->tablespace, *far_source);
  // moved is imported from a user tablespace into the target's default one.
  EXPECT_NE(by_key(target_, "moved")->tablespace, *far_target);

  // Files of that name elsewhere in the source's data directory are not the control file.
  for (const char* fake : {"pg_control", "pg_logical/pg_control"})
    testsupport::write_file(pair().source().data_dir() / fake, std::string(8192, 'X'));

  // The server's own column stamp differs between the clusters and does not count.
  const std::string stamp =
      "SELECT attoptions::text FROM pg_attribute WHERE attrelid = 'items'::regclass AND attname = 'n'";
  EXPECT_TRUE(value(pair().source(), stamp).starts_with("{pg_attver=")) << value(pair().source(), stamp);
  EXPECT_NE(value(pair().source(), stamp), value(pair().target(), stamp));

  // The same table under three names is imported once.
  auto r = import({"items", "public.items", "\"items\"", "far_t", "moved", "empty_t"});
  ASSERT_TRUE(r.ok) << r.error << "\n" << pair().proxy().log();
  EXPECT_EQ(r.scalar(), "0");

  const auto calls = pair().hand_overs();
  ASSERT_EQ(calls.size(), 1u);
  const HandOver& h = calls[0];
  EXPECT_TRUE(h.unparsed.empty()) << h.unparsed.front();
  expect_node_arrays(h);
  EXPECT_LE(h.start_lsn, h.stop_lsn);
  EXPECT_GT(h.start_lsn, 0u);
  EXPECT_EQ(h.start_timeline, 1u);
  EXPECT_EQ(h.stop_timeline, 1u);
  // The label is eight uppercase letters or digits.
  EXPECT_TRUE(std::regex_match(h.label, std::regex("[0-9A-Z]{8}"))) << h.label;
  expect_control_file(h);
  expect_temp_files(h);
  expect_scratch(h);
  expect_rel_oids();
  EXPECT_NE(label_in_command_.find("LABEL '" + h.label + "'"), std::string::npos) << label_in_command_;

  // Afterwards: the scratch directory is gone, the relation files stay.
  const fs::path data = pair().target().data_dir();
  // The scratch directory lives under pg_wal, named by the label.
  EXPECT_FALSE(fs::exists(data / ("pg_wal/" + h.label)));
  std::vector<fs::path> recorded;
  for (const auto& f : h.temp_files) recorded.push_back(f.path);
  std::sort(recorded.begin(), recorded.end());
  // The temporary relation files still present are exactly those recorded at call time.
  EXPECT_EQ(temp_relation_files(data), recorded);
  for (const auto& f : h.temp_files) EXPECT_EQ(fs::file_size(data / f.path), f.size) << f.path;
  // The local table itself is the stand-in's business: untouched.
  EXPECT_EQ(value(pair().target(), "SELECT body FROM items"), "local");
  expect_session_works();

  // Two sessions at once: each its own label and its own temporary names.
  auto first = pair().target().connect();
  auto second = pair().target().connect();
  // Both imports are started at once, each on its own connection, and awaited below.
  auto a = std::async(std::launch::async, [&] { return first->query(pair().import_statement({"far_t"}), kImportTimeout); });
  auto b = std::async(std::launch::async, [&] { return second->query(pair().import_statement({"far_t"}), kImportTimeout); });
  const auto ra = a.get(), rb = b.get();
  EXPECT_TRUE(ra.ok) << ra.error;
  EXPECT_TRUE(rb.ok) << rb.error;
  const auto all = pair().hand_overs();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_NE(all[1].label, all[2].label);
  // The table's files under the backend numbers of the three sessions.
  std::set<std::uint32_t> backends;
  // Files present at these two calls include those left by the first import, so three distinct
  // backend numbers mean three sessions' names.
  for (const auto& call : {all[1], all[2]})
    for (const auto& f : call.temp_files) {
      auto name = parse_temp_file_name(fs::path(f.path).filename().string());
      if (name && name->relfilenode == by_key(target_, "far_t")->relfilenode) backends.insert(name->backend);
    }
  EXPECT_EQ(backends.size(), 3u);
}

TEST_F(ImportEndToEnd, DatabaseWhoseDefaultTablespaceIsAUserTablespace) {
  auto spc_source = pair().create_tablespace(pair().source(), "dbspace");
  ASSERT_TRUE(spc_source) << spc_source.error();
  // A padding table on the target only, so that later objects get other OIDs than on the source.
  ASSERT_TRUE(on_target({"CREATE TABLE pad (a int)"}));
  auto spc_target = pair().create_tablespace(pair().target(), "dbspace");
  ASSERT_TRUE(spc_target) << spc_target.error();
  // The database's default tablespace is dbspace on each cluster.
  ASSERT_TRUE(on_both({"CREATE DATABASE spcdb TABLESPACE dbspace"}));
  ASSERT_TRUE(run_all(pair().target(), {"CREATE EXTENSION relgraft"}, "spcdb"));
  // The database's own default, and pg_default named for a table of it.
  const std::vector<std::string> ddl = {"CREATE TABLE t (id bigserial PRIMARY KEY, v text)",
                                        "CREATE TABLE in_default (a int, b text) TABLESPACE pg_default"};
  ASSERT_TRUE(run_all(pair().source(), ddl, "spcdb"));
  ASSERT_TRUE(run_all(pair().target(), ddl, "spcdb"));
  ASSERT_TRUE(run_all(pair().source(), {"INSERT INTO t (v) SELECT md5(g::text) FROM generate_series(1, 2000) g",
                                        "VACUUM t", "INSERT INTO in_default SELECT g, 'd' FROM generate_series(1, 50) g"},
                      "spcdb"));
  ASSERT_TRUE(pair().checkpoint_source().ok);
  dbname_ = "spcdb";
  read_relations({"t", "in_default"}, "spcdb");
  // pg_default has the same built-in OID in every cluster, so the target's value serves both
  // sides.
  const std::uint32_t pg_default = std::stoul(value(pair().target(), "SELECT oid FROM pg_tablespace WHERE spcname = 'pg_default'"));
  // t and its dependents follow the database's default; in_default and its dependents are in
  // pg_default.
  for (const auto& r : source_) EXPECT_EQ(r.tablespace, owner_key(r.key) == "t" ? *spc_source : pg_default) << r.key;
  for (const auto& r : target_) EXPECT_EQ(r.tablespace, owner_key(r.key) == "t" ? *spc_target : pg_default) << r.key;
  // A user tablespace's files sit under pg_tblspc/<oid>/ in a version directory beginning PG_15_.
  EXPECT_TRUE(by_key(target_, "t")->path.string().starts_with("pg_tblspc/" + std::to_string(*spc_target) + "/PG_15_"));
  EXPECT_TRUE(by_key(target_, "in_default")->path.string().starts_with("base/"));

  // Imported from spcdb, so the checks below use dbname_ and the "spcdb" REL_OIDS database.
  auto r = import({"t", "in_default"}, "spcdb");
  ASSERT_TRUE(r.ok) << r.error;
  const auto calls = pair().hand_overs();
  ASSERT_EQ(calls.size(), 1u);
  expect_node_arrays(calls[0]);
  expect_temp_files(calls[0]);
  expect_rel_oids("spcdb");
}

}  // namespace
}  // namespace extension_tests
