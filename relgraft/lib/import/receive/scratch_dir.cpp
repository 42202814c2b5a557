/*
 * Makes a new import's scratch directory under pg_wal, with a label derived from the time; when
 * that name is taken it tries later labels. It then creates the transaction status subdirectories
 * inside it. A failure removes everything made so far.
 */
#include "relgraft/lib/import/receive/scratch_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "relgraft/lib/import/path_join.h"
#include "relgraft/lib/import/receive/create_dir.h"
#include "relgraft/lib/import/receive/identifier.h"

namespace relgraft {

namespace {

// Imports started in the same millisecond are rare; this many is a fault.
constexpr int kLabelAttempts = 64;

std::expected<ScratchDir, Error> create_exclusively(const std::string& data_dir, std::uint32_t mode,
                                                   std::uint64_t millis) {
  // Only EEXIST moves on to the next millisecond's label, for up to 64 tries; any other error ends
  // the attempt at once.
  for (int attempt = 0;; ++attempt) {
    ScratchDir dir;
    dir.label = identifier_for(millis + static_cast<std::uint64_t>(attempt));
    dir.path = join_path(data_dir, "pg_wal/" + dir.label);
    if (mkdir(dir.path.c_str(), mode & 0777) == 0) return dir;
    const int code = errno;
    if (code != EEXIST || attempt + 1 == kLabelAttempts) return std::unexpected(create_dir_error(code, dir.path));
  }
}

}  // namespace

std::expected<ScratchDir, Error> create_scratch_dir(const std::string& data_dir, std::uint32_t mode) {
  return create_scratch_dir_from(data_dir, mode, now_millis());
}

std::expected<ScratchDir, Error> create_scratch_dir_from(const std::string& data_dir, std::uint32_t mode,
                                                         std::uint64_t millis) {
  auto dir = create_exclusively(data_dir, mode, millis);
  if (!dir) return dir;
  auto made = set_dir_mode(dir->path, mode);
  // Parents are created before their children, and the first failure skips the rest.
  for (const char* sub : {"pg_xact", "pg_multixact", "pg_multixact/members", "pg_multixact/offsets"})
    if (made) made = create_dir(join_path(dir->path, sub), mode);
  if (made) return dir;
  // Errors from the removal are ignored, so the error returned is the first failure.
  std::error_code ignored;
  std::filesystem::remove_all(dir->path, ignored);
  return std::unexpected(made.error());
}

}  // namespace relgraft
