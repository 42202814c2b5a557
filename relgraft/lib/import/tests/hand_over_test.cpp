/*
 * Tests make_partial_log_update_params, which joins the backup's start and stop positions and
 * timelines, the control file image and the set of received main files with the remote state and
 * the relation list into one record. It also tests check_unchanged and build_owner_map. HandOver
 * starts from a complete, matching set of inputs, so each test removes or changes one thing and
 * checks the field or error that follows. Relation files are keyed by a tablespace and a file
 * number, with tablespace 0 mapped to the database's base directory on either side.
 */
#include "relgraft/lib/import/hand_over/hand_over.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

#include "relgraft/lib/import/hand_over/completeness.h"
#include "relgraft/lib/import/hand_over/owner_map.h"
#include "relgraft/lib/import/tests/import_fixture.h"

namespace relgraft {
namespace {

using orvikx::pure::page::Lsn;
using test::ImportFixture;

// The expected local nodes show database 5 and 1700 for files of tablespace 0.
constexpr DatabaseIds kLocal{5, 1700};

struct HandOver {
  ImportFixture f;
  // Lsn{1, 0x2000028} gives the high and low 32 bits of the start position 0x102000028. The start
  // timeline 0x100000005 keeps only its low 32 bits, 5.
  BackupPositions positions{Lsn{1, 0x2000028}, 0x100000005, Lsn{1, 0x2000100}, 6};
  std::optional<std::string> control = std::string(296, 'c');
  // One received main file for each of the fixture's three relation files.
  ReceivedMainFiles received{{0, 16385}, {0, 16388}, {16400, 16385}};

  // Remote files of tablespace 0 are reported under this OID, 16410, in the remote nodes.
  HandOver() { f.remote.remote_default_tablespace_oid = 16410; }

  std::expected<PartialLogUpdateParams, Error> make() {
    return make_partial_log_update_params(ReceivedBackupData{positions, control, received}, f.remote, f.relations,
                                          kLocal, "82V3WYOL");
  }
};

// Missing values are checked in the order start position, start timeline, stop position, stop
// timeline, control file, and only the first gap is named. The control file is named even when the
// received set is also empty. The timelines are named start_tid and stop_tid.
TEST(HandOver, MissingPositionTimelineOrControlFileInThatOrder) {
  struct Case {
    std::function<void(HandOver&)> remove;
    std::string name;
  };
  const Case cases[] = {
      {[](HandOver& h) { h.positions.start_lsn.reset(); }, "start_lsn"},
      {[](HandOver& h) { h.positions.start_tli.reset(); }, "start_tid"},
      {[](HandOver& h) { h.positions.stop_lsn.reset(); }, "stop_lsn"},
      {[](HandOver& h) { h.positions.stop_tli.reset(); }, "stop_tid"},
      {[](HandOver& h) { h.control.reset(); }, "control_fd"},
      {[](HandOver& h) { h.positions = {}; h.control.reset(); }, "start_lsn"},
      {[](HandOver& h) { h.positions.stop_lsn.reset(); h.positions.stop_tli.reset(); h.control.reset(); }, "stop_lsn"},
      {[](HandOver& h) { h.control.reset(); h.received.clear(); }, "control_fd"},
  };
  for (const Case& c : cases) {
    HandOver h;
    c.remove(h);
    auto params = h.make();
    ASSERT_FALSE(params.has_value()) << c.name;
    ASSERT_TRUE(params.error().is<errors::MissingValue>()) << params.error().to_string();
    EXPECT_EQ(params.error().get_if<errors::MissingValue>()->name, c.name);
  }
}

TEST(HandOver, RecordHoldsPositionsTimelinesControlFileAndLabel) {
  HandOver h;
  auto params = h.make();
  ASSERT_TRUE(params.has_value()) << params.error().to_string();
  EXPECT_EQ(params->start_lsn, 0x102000028u);
  EXPECT_EQ(params->stop_lsn, 0x102000100u);
  EXPECT_EQ(params->start_timeline, 5u);  // the low 32 bits
  EXPECT_EQ(params->stop_timeline, 6u);
  EXPECT_EQ(params->control_file, std::string(296, 'c'));
  EXPECT_STREQ(params->label.c_str(), "82V3WYOL");
}

TEST(HandOver, NodeArraysPairEachRemoteFileWithItsLocalRelation) {
  HandOver h;
  // 0x172 has low byte 0x72, which is 'r', so the expected kind below stays 'r'.
  h.f.remote.file_map[{0, 16385}].relkind = 0x172;  // only the low byte is the kind
  auto params = h.make();
  ASSERT_TRUE(params.has_value()) << params.error().to_string();
  ASSERT_EQ(params->count, 3u);
  ASSERT_EQ(params->remote_nodes.size(), 3u);
  ASSERT_EQ(params->local_nodes.size(), 3u);
  using Remote = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
  using Local = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t, std::uint32_t, char>;
  // Keying by the remote node makes the test independent of array order. It still requires that
  // the remote and local entries at one index belong together.
  std::map<Remote, Local> pairs;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& r = params->remote_nodes[i];
    const auto& l = params->local_nodes[i];
    pairs[{r.spc_node, r.db_node, r.rel_node, r.reserved}] = {l.node.spc_node, l.node.db_node, l.node.rel_node,
                                                              l.node.reserved, l.rel_oid, l.toast_oid,
                                                              l.owner_oid, static_cast<char>(l.relkind)};
  }
  // The TOAST table and the index are owned by table 30001, and the table itself by 0. Remote
  // tablespace 16400 maps to local 16500, and every remote db node is the remote database 16384.
  const std::map<Remote, Local> expected{
      {{16410, 16384, 16385, 0}, {1700, 5, 20001, 0, 30001, 30002, 0, 'r'}},
      {{16410, 16384, 16388, 0}, {1700, 5, 20002, 0, 30002, 0, 30001, 't'}},
      {{16400, 16384, 16385, 0}, {16500, 5, 20005, 0, 30005, 0, 30001, 'i'}},
  };
  EXPECT_EQ(pairs, expected);
}

TEST(HandOver, LocalRelationWithoutOwnerIsMissingValue) {
  HandOver h;
  // A file of relation 39999, which no entry of the list names, so no owner is known for it.
  h.f.remote.file_map[{0, 17000}] = {'i', 0, 20009, 39999, 0};
  h.received.insert({0, 17000});
  auto params = h.make();
  ASSERT_FALSE(params.has_value());
  EXPECT_EQ(params.error().to_string(), "Missing mandatory value \"rel_owner_dict\" in response");
}

TEST(HandOver, EveryRelationMustHaveReceivedItsMainFile) {
  struct Case {
    ReceivedMainFiles received;
    std::string relation;
  };
  // With nothing received, the table is the one named.
  const Case cases[] = {
      {{{0, 16385}, {16400, 16385}}, "\"pg_toast\".\"pg_toast_30001\""},
      {{{0, 16388}}, "\"public\".\"t1\""},
      {{{0, 16385}, {0, 16388}}, "\"public\".\"t1_pkey\""},
      {{}, "\"public\".\"t1\""},
  };
  for (const Case& c : cases) {
    HandOver h;
    h.received = c.received;
    auto params = h.make();
    ASSERT_FALSE(params.has_value()) << c.relation;
    ASSERT_TRUE(params.error().is<errors::Custom>());
    EXPECT_EQ(params.error().to_string(),
              "The backup holds no main file of relation " + c.relation +
                  "; it may have been rewritten on the remote server after it was verified. Nothing was imported.");
  }
  // A relation the list does not name is named by its OID.
  HandOver h;
  // This file is not added to received, so the check fails on the missing main file rather than on
  // the missing owner.
  h.f.remote.file_map[{0, 17000}] = {'i', 0, 20009, 39999, 0};
  auto params = h.make();
  ASSERT_FALSE(params.has_value());
  EXPECT_NE(params.error().to_string().find("relation with OID 39999;"), std::string::npos)
      << params.error().to_string();
}

// remaining is the set of remote files left after the backup. Every file in file_map must be in
// it, matched on both tablespace and number, and extra files are ignored.
TEST(HandOver, EveryRemoteFileMustStillBeItsRelationsAfterTheBackup) {
  const ImportFixture f;
  struct Case {
    RemoteFileSet remaining;
    std::string relation;  // "" when nothing changed
  };
  const Case cases[] = {
      {{{0, 16385}, {0, 16388}, {16400, 16385}}, ""},
      // Other relations of those numbers elsewhere change nothing.
      {{{0, 16385}, {0, 16388}, {16400, 16385}, {1663, 16388}, {16400, 16388}}, ""},
      {{{0, 16388}, {16400, 16385}}, "\"public\".\"t1\""},
      // The number alone is not enough: the index's is still there, in the other tablespace.
      {{{0, 16385}, {0, 16388}}, "\"public\".\"t1_pkey\""},
      {{}, "\"public\".\"t1\""},
  };
  for (const Case& c : cases) {
    auto checked = check_unchanged(f.remote.file_map, c.remaining, f.relations);
    if (c.relation.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().to_string();
      continue;
    }
    ASSERT_FALSE(checked.has_value()) << c.relation;
    EXPECT_EQ(checked.error().to_string(), "The files of relation " + c.relation +
                                               " changed on the remote server while the backup ran; it may have been "
                                               "rewritten. Nothing was imported.");
  }
}

TEST(OwnerMap, TablesOwnNothingDependenciesBelongToTheLaterTable) {
  const RelationList relations{
      {{1, "a", "s"}, {{11, "a_pkey", "s"}, {30, "shared_seq", "s"}}},
      {{2, "b", "s"}, {{30, "shared_seq", "s"}, {21, "b_idx", "s"}}},
      {{3, "c", "s"}, {}},
  };
  // shared_seq 30 is listed under both a and b and goes to the later table, 2. Each table maps to
  // 0.
  const OwnerMap expected{{1, 0}, {11, 1}, {30, 2}, {2, 0}, {21, 2}, {3, 0}};
  EXPECT_EQ(build_owner_map(relations), expected);
}

}  // namespace
}  // namespace relgraft
