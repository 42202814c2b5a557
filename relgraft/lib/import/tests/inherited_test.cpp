/*
 * Tests two comparisons made before a table is imported. compare_partition_ancestors checks that
 * the tables it is a partition of have the same partition key and bound at each level on both
 * servers, whatever their names. compare_inherited_checks checks that the CHECK constraints
 * inherited by a table that is not a partition are the same on both servers. Either mismatch gives
 * an error that lists each side in full, remote first.
 */
#include "relgraft/lib/import/verify/inherited.h"

#include <gtest/gtest.h>

#include <vector>

#include "relgraft/pgt_describer/tests/model_builders.h"

namespace relgraft {
namespace {

namespace pgt = pgt_describer;
using pgt::testing::check;
using pgt::testing::relation;

// A constraint named check is quoted in the message; p_b is not.
const pgt::ReservedWords kReserved{"check"};

// The table name goes into the message as given, public.p_1.
std::string outcome(const std::vector<PartitionAncestor>& local, const std::vector<PartitionAncestor>& remote) {
  auto r = compare_partition_ancestors("public.p_1", local, remote);
  return r ? "ok" : r.error().to_string();
}

TEST(Inherited, AncestorsMustHaveTheSameKeysAndBoundsLevelByLevel) {
  // The list runs from the direct parent up to the root. The root has no bound and is printed
  // without the "itself a partition" clause.
  const PartitionAncestor mid{"public.mid", "RANGE (b)", "FOR VALUES FROM (0) TO (100)"};
  const PartitionAncestor root{"public.root", "RANGE (a)", std::nullopt};
  // Only the name differs from root, and that alone is accepted.
  const PartitionAncestor renamed{"public.\"Root\"", "RANGE (a)", std::nullopt};
  const PartitionAncestor by_b{"public.root", "RANGE (b)", std::nullopt};
  const PartitionAncestor hash{"public.mid", "HASH (b)", "FOR VALUES FROM (0) TO (100)"};
  const PartitionAncestor moved{"public.mid", "RANGE (b)", "FOR VALUES FROM (100) TO (200)"};
  const std::string head =
      "Table public.p_1 cannot be imported: the tables it is a partition of are partitioned differently, and its rows "
      "must fall within the partition key and bound of every level.";
  struct Case {
    const char* what;
    std::vector<PartitionAncestor> local, remote;
    std::string outcome;
  };
  // A different number of levels is refused as well, and each side then lists its own chain.
  const Case cases[] = {
      {"the same", {mid, root}, {mid, root}, "ok"},
      {"another name only", {renamed}, {root}, "ok"},
      {"another key", {by_b}, {root},
       head + "\nRemote server:\npublic.root PARTITION BY RANGE (a)\nLocal server:\npublic.root PARTITION BY RANGE (b)"},
      {"another method", {hash, root}, {mid, root},
       head +
           "\nRemote server:\npublic.mid PARTITION BY RANGE (b), itself a partition FOR VALUES FROM (0) TO (100)\n"
           "public.root PARTITION BY RANGE (a)\nLocal server:\n"
           "public.mid PARTITION BY HASH (b), itself a partition FOR VALUES FROM (0) TO (100)\n"
           "public.root PARTITION BY RANGE (a)"},
      {"a level above with another bound", {moved, root}, {mid, root},
       head +
           "\nRemote server:\npublic.mid PARTITION BY RANGE (b), itself a partition FOR VALUES FROM (0) TO (100)\n"
           "public.root PARTITION BY RANGE (a)\nLocal server:\n"
           "public.mid PARTITION BY RANGE (b), itself a partition FOR VALUES FROM (100) TO (200)\n"
           "public.root PARTITION BY RANGE (a)"},
      {"a level more", {mid, root}, {root},
       head + "\nRemote server:\npublic.root PARTITION BY RANGE (a)\nLocal server:\n"
              "public.mid PARTITION BY RANGE (b), itself a partition FOR VALUES FROM (0) TO (100)\n"
              "public.root PARTITION BY RANGE (a)"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.local, c.remote), c.outcome) << c.what;
}

TEST(Inherited, OnlyInheritedChecksOfATableThatIsNotAPartitionCount) {
  const std::string head =
      "Table public.child cannot be imported: the CHECK constraints it inherits from its parents differ, and the local "
      "server would take its rows to satisfy its own.";
  pgt::TableInfo plain = relation("child");
  pgt::TableInfo own = relation("child");
  own.constraints = {check("own", "CHECK ((a > 0))")};
  pgt::TableInfo inherited = relation("child");
  // check and p_b, built with false as the third argument, are the ones listed as inherited; own
  // never is.
  inherited.constraints = {check("check", "CHECK ((a > 0))", false), check("own", "CHECK ((a < 9))"),
                           check("p_b", "CHECK ((b > 0)) NOT VALID", false, false)};
  pgt::TableInfo partition = inherited;
  // A partition with those same constraints is accepted against a table that has none.
  partition.ispartition = true;
  struct Case {
    const char* what;
    const pgt::TableInfo& local;
    const pgt::TableInfo& remote;
    std::string outcome;
  };
  // A side with no inherited checks is shown as "none".
  const Case cases[] = {
      {"none inherited", plain, plain, "ok"},
      // The table's own checks are in its definition, compared with it.
      {"own checks only", own, plain, "ok"},
      {"the same inherited", inherited, inherited, "ok"},
      {"partitions write theirs", partition, plain, "ok"},
      {"inherited locally only", inherited, plain,
       head + "\nRemote server:\nnone\nLocal server:\nCONSTRAINT \"check\" CHECK ((a > 0))\n"
              "CONSTRAINT p_b CHECK ((b > 0)) NOT VALID"},
      {"inherited remotely only", own, inherited,
       head + "\nRemote server:\nCONSTRAINT \"check\" CHECK ((a > 0))\nCONSTRAINT p_b CHECK ((b > 0)) NOT VALID\n"
              "Local server:\nnone"},
  };
  for (const Case& c : cases) {
    auto r = compare_inherited_checks("public.child", c.local, c.remote, kReserved);
    EXPECT_EQ(r ? "ok" : r.error().to_string(), c.outcome) << c.what;
  }
}

}  // namespace
}  // namespace relgraft
