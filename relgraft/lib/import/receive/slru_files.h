#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include "relgraft/lib/error.h"

namespace relgraft {

// The received transaction status files (pg_xact, pg_multixact): each at
// most one SLRU segment, each name once.
class SlruFiles {
 public:
  // `name` is the file's path inside the scratch directory ("pg_xact/0000").
  std::expected<void, Error> admit(std::string_view path, std::string_view name, std::uint64_t size);

 private:
  std::set<std::string, std::less<>> names_;
};

}  // namespace relgraft
