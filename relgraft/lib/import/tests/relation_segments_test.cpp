/*
 * Checks RelationSegments, which admits a relation's received files one at a time and, in
 * check_complete, checks the whole set once the stream ends. admit refuses a fork the relation
 * kind cannot have, a size that is not whole 8192-byte blocks or exceeds one 1 GiB segment, a file
 * received twice, or a layout of partial and empty segments that breaks order. Otherwise it says
 * whether the file is written. Gaps and a missing segment 0 can only be seen at the end, in
 * check_complete.
 */
#include "relgraft/lib/import/receive/relation_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relgraft {
namespace {

// One whole segment, 1 GiB, which is 1073741824 bytes in the messages.
constexpr std::uint64_t kWhole = std::uint64_t{1} << 30;

// One relation file as the archive names it: "16385", "16385_vm.2", ...
struct File {
  std::string name;
  std::uint64_t size;
  // An empty segment 0 is still written, as the empty table shows; only empty segments above it
  // are admitted without being written.
  bool written = true;  // when admitted
};

struct Case {
  std::string title;
  char relkind;
  std::vector<File> files;
  // The refusal's reason, at the last file or (when every file is admitted)
  // at the end; empty when everything is taken.
  std::string refused;
};

std::string refusal(const std::string& name, const std::string& why) {
  return "The backup's file \"base/1/" + name + "\" is refused: " + why + ". Nothing was imported.";
}

TEST(RelationSegments, ForksSegmentsAndSizesAsTheServerLaysThemOut) {
  // Files arrive in any order. A refusal from admit falls on the last file listed, while a gap or
  // a missing segment 0 is found by check_complete and names the fork, such as 16385_vm, not a
  // file. In "more than a segment", 1073741824 + 8192 = 1073750016.
  const Case cases[] = {
      {"a small table", 'r', {{"16385", 8192}, {"16385_fsm", 24576}, {"16385_vm", 8192}}, ""},
      {"an empty table", 'r', {{"16385", 0}}, ""},
      {"segments in any order", 'r', {{"16385.2", 8192}, {"16385", kWhole}, {"16385.1", kWhole}}, ""},
      {"exactly two whole segments", 'r', {{"16385.1", kWhole}, {"16385", kWhole}}, ""},
      {"empty segments a truncation left behind",
       'r',
       {{"16385.3", 0, false}, {"16385", kWhole}, {"16385.2", 0, false}, {"16385.1", 16384}},
       ""},
      {"an index's forks", 'i', {{"16385", 16384}, {"16385_fsm", 24576}}, ""},
      {"a TOAST table's visibility map", 't', {{"16385", 8192}, {"16385_vm", 8192}}, ""},
      {"a sequence", 'S', {{"16385", 8192}}, ""},

      {"an init fork", 'r', {{"16385", 8192}, {"16385_init", 8192}},
       refusal("16385_init", "an init fork, which only unlogged relations have")},
      {"an index's visibility map", 'i', {{"16385_vm", 8192}},
       refusal("16385_vm", "a visibility map of a relation of kind 'i'")},
      {"a sequence's free space map", 'S', {{"16385_fsm", 8192}}, refusal("16385_fsm", "a free space map of a sequence")},
      {"part of a block", 'r', {{"16385", 8193}},
       refusal("16385", "8193 bytes, not a whole number of 8192-byte blocks")},
      {"more than a segment", 'r', {{"16385.1", kWhole + 8192}},
       refusal("16385.1", "1073750016 bytes, more than a whole segment of 1073741824")},
      {"a segment twice", 'r', {{"16385.1", kWhole}, {"16385", kWhole}, {"16385.1", kWhole}},
       refusal("16385.1", "received twice")},
      {"the first segment twice", 'r', {{"16385", 8192}, {"16385.0", 8192}}, refusal("16385.0", "received twice")},
      {"an empty segment and then the same with data", 'r', {{"16385.4", 0, false}, {"16385.4", 8192}},
       refusal("16385.4", "received twice")},
      {"a second partial segment", 'r', {{"16385", 8192}, {"16385.7", 8192}},
       refusal("16385.7", "a second partial segment of its fork, besides segment 0")},
      {"a partial segment below one with data", 'r', {{"16385.2", kWhole}, {"16385.1", 8192}},
       refusal("16385.1", "partial, below segment 2")},
      {"a whole segment above the partial one", 'r', {{"16385.1", 8192}, {"16385.2", kWhole}},
       refusal("16385.2", "a whole segment above the partial segment 1")},
      {"an empty segment below data", 'r', {{"16385.2", kWhole}, {"16385.1", 0}},
       refusal("16385.1", "empty, below segment 2, which holds data")},
      {"data above an empty segment", 'r', {{"16385.1", 0, false}, {"16385.2", 8192}},
       refusal("16385.2", "it holds data above the empty segment 1")},
      {"a gap", 'r', {{"16385", kWhole}, {"16385.2", 8192}},
       refusal("16385", "segment 1 of it is missing, and segment 2 is there")},
      {"no first segment", 'r', {{"16385_vm.1", 8192}},
       refusal("16385_vm", "segment 0 of it is missing, and segment 1 is there")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RelationSegments segments;
    std::string refused;
    for (const File& f : c.files) {
      const std::string path = "base/1/" + f.name;
      // The name is split into fork and segment, so "16385_vm.2" is segment 2 of the visibility
      // map; "16385" and "16385.0" are both segment 0, hence "received twice".
      auto name = parse_relation_file_name(f.name);
      ASSERT_TRUE(name) << f.name;
      // Every file uses key {0, 16385}, so all of a case's files belong to one relation.
      auto admitted = segments.admit({{0, 16385}, static_cast<std::uint32_t>(c.relkind), name->fork, name->segment,
                                      f.size, path});
      if (!admitted) {
        refused = admitted.error().to_string();
        // The refusal must come at the last file, since the cases list nothing after the file they
        // expect to be refused.
        EXPECT_EQ(&f, &c.files.back()) << "refused early: " << refused;
        break;
      }
      EXPECT_EQ(*admitted, f.written) << f.name;
    }
    // check_complete runs only when every file was admitted.
    if (refused.empty()) {
      auto complete = segments.check_complete();
      if (!complete) refused = complete.error().to_string();
    }
    EXPECT_EQ(refused, c.refused);
  }
}

TEST(RelationSegments, ForksAndRelationsAreCheckedApart) {
  RelationSegments segments;
  // The three keys pairwise share a tablespace or a filenode, and each has two forks at segment 0
  // only; if keys or forks were merged, a later admit would be refused as a duplicate.
  for (const RemoteFileDesc key : {RemoteFileDesc{0, 16385}, RemoteFileDesc{16400, 16385}, RemoteFileDesc{0, 16386}})
    for (Fork fork : {Fork::Main, Fork::Fsm}) {
      auto admitted = segments.admit({key, 'r', fork, 0, 8192, "x"});
      ASSERT_TRUE(admitted.has_value()) << admitted.error().to_string();
    }
  EXPECT_TRUE(segments.check_complete().has_value());
}

}  // namespace
}  // namespace relgraft
