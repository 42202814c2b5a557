#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/file_name.h"
#include "relgraft/lib/import/remote_state.h"

namespace relgraft {

// What the received files of the imported relations may be, as the server
// lays a relation out: a fork is segments 0..n, each whole (RELSEG_SIZE
// blocks) but the last, every file whole blocks; behind the last, empty
// segments that a truncation left may follow. Only heap relations have a
// visibility map, sequences no free space map, and no imported relation an
// init fork. Each entry is checked as it arrives, which bounds what one
// relation can receive; whether every fork is whole once the archive has
// ended (its entries come in no sorted order) is checked at the end.
class RelationSegments {
 public:
  struct Entry {
    RemoteFileDesc key;
    std::uint32_t relkind = 0;  // the local relation's kind letter
    Fork fork = Fork::Main;
    std::uint32_t segment = 0;
    std::uint64_t size = 0;
    std::string_view path;  // as the archive names it
  };

  // Whether the entry is to be written (an empty segment behind the fork's
  // last is not), or why it is refused.
  std::expected<bool, Error> admit(const Entry& entry);
  // Every fork that received data holds segment 0 and no gap after it.
  std::expected<void, Error> check_complete() const;

 private:
  struct ForkFiles {
    std::set<std::uint32_t> written;
    std::optional<std::uint32_t> partial;       // the one segment shorter than a whole one
    std::optional<std::uint32_t> lowest_empty;  // the lowest empty segment past the data
    std::string path;                           // the fork's file in the archive, without segment suffix
  };

  std::map<std::tuple<std::uint32_t, std::uint32_t, Fork>, ForkFiles> forks_;
};

}  // namespace relgraft
