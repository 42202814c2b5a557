/*
 * Checks each received relation file against the server's segment layout as it arrives. Per fork
 * it keeps the written segments, the one partial segment and the lowest empty one. admit refuses a
 * file on its own faults (a wrong fork for its kind, a bad size) and against what its fork
 * received before, in any arrival order. check_complete then requires each fork's written segments
 * to run from 0 without a gap.
 */
#include "relgraft/lib/import/receive/relation_segments.h"

#include "relgraft/lib/import/receive/refusal.h"
#include "server-bindings/pure/storage_layout.h"

namespace relgraft {

namespace {

namespace layout = orvikx::pure::storage_layout;

// These are the only kinds that may have a visibility map.
bool is_heap_kind(std::uint32_t relkind) { return relkind == 'r' || relkind == 'm' || relkind == 't'; }

// The fork a relation of this kind cannot have, as a reason; none when it may.
std::optional<std::string> foreign_fork(Fork fork, std::uint32_t relkind) {
  const std::string kind(1, static_cast<char>(relkind));
  if (fork == Fork::Init) return "an init fork, which only unlogged relations have";
  if (fork == Fork::Vm && !is_heap_kind(relkind)) return "a visibility map of a relation of kind '" + kind + "'";
  if (fork == Fork::Fsm && relkind == 'S') return std::string("a free space map of a sequence");
  return std::nullopt;
}

// A size of 0 passes here; admit decides what an empty segment means.
std::optional<std::string> bad_size(std::uint64_t size) {
  if (size > layout::kSegmentBytes)
    return std::to_string(size) + " bytes, more than a whole segment of " + std::to_string(layout::kSegmentBytes);
  if (size % layout::kBlockSize != 0)
    return std::to_string(size) + " bytes, not a whole number of " + std::to_string(layout::kBlockSize) +
           "-byte blocks";
  return std::nullopt;
}

// Example: "base/5/16384_vm.2" gives "base/5/16384_vm". The dot is sought only after the last
// slash, so a dot in a directory name stays.
std::string without_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.find('.', slash == std::string_view::npos ? 0 : slash + 1);
  return std::string(path.substr(0, dot));
}

std::string segment_text(std::uint32_t segment) { return "segment " + std::to_string(segment); }

}  // namespace

std::expected<bool, Error> RelationSegments::admit(const Entry& e) {
  if (auto why = foreign_fork(e.fork, e.relkind)) return std::unexpected(refused_file(e.path, *why));
  if (auto why = bad_size(e.size)) return std::unexpected(refused_file(e.path, *why));
  // A fork's record is created by its first entry, which also gives the path used in later
  // refusals.
  ForkFiles& fork = forks_[{e.key.reltablespace, e.key.relfilenode, e.fork}];
  if (fork.path.empty()) fork.path = without_segment(e.path);
  const auto refuse = [&](const std::string& why) { return std::unexpected(refused_file(e.path, why)); };
  if (fork.written.contains(e.segment) || fork.lowest_empty == e.segment) return refuse("received twice");
  // Whether a segment above this one holds data, and the highest that does.
  const bool below_data = !fork.written.empty() && *fork.written.rbegin() > e.segment;
  const std::string highest = below_data ? segment_text(*fork.written.rbegin()) : std::string();

  // An empty segment past the data: left by a truncation, nothing to write.
  if (e.segment > 0 && e.size == 0) {
    if (below_data) return refuse("empty, below " + highest + ", which holds data");
    if (!fork.lowest_empty || e.segment < *fork.lowest_empty) fork.lowest_empty = e.segment;
    return false;
  }
  // Example: once segment 3 has arrived empty, segment 5 with data is refused, while segment 2
  // with data is still admitted.
  if (fork.lowest_empty && *fork.lowest_empty < e.segment)
    return refuse("it holds data above the empty " + segment_text(*fork.lowest_empty));
  // An empty segment 0 lands here and counts as the fork's partial segment. At most one segment
  // may be short, and it must be the highest with data. Arrival order does not matter, because the
  // pair is checked when its second member arrives.
  if (e.size < layout::kSegmentBytes) {
    if (fork.partial) return refuse("a second partial segment of its fork, besides " + segment_text(*fork.partial));
    if (below_data) return refuse("partial, below " + highest);
    fork.partial = e.segment;
  } else if (fork.partial && *fork.partial < e.segment) {
    return refuse("a whole segment above the partial " + segment_text(*fork.partial));
  }
  fork.written.insert(e.segment);
  return true;
}

std::expected<void, Error> RelationSegments::check_complete() const {
  for (const auto& [key, fork] : forks_) {
    // The set holds distinct numbers, so it runs 0..n without a gap exactly when its highest
    // number is its size minus one. For example, {0,1,2} passes, while {0,2} fails and reports
    // segment 1.
    if (fork.written.empty() || *fork.written.rbegin() + std::uint64_t{1} == fork.written.size()) continue;
    // Segments are distinct: the first one that differs from its position is after a gap.
    std::uint32_t expected = 0;
    for (std::uint32_t segment : fork.written) {
      if (segment != expected) break;
      ++expected;
    }
    return std::unexpected(refused_file(fork.path, segment_text(expected) + " of it is missing, and " +
                                                       segment_text(*fork.written.rbegin()) + " is there"));
  }
  return {};
}

}  // namespace relgraft
