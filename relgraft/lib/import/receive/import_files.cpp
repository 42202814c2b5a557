/*
 * Tracks and removes the files an import writes. These are temporary relation files, named with
 * the backend's prefix in the local relation directories, and an optional scratch directory. The
 * constructor groups local file numbers by directory. remove_stale and flush find the temporary
 * files by listing those directories and keeping names that carry the prefix and a mapped number.
 * While armed_ is set, the destructor and remove_at_exit delete them all; release clears it. flush
 * fsyncs files before their directories.
 */
#include "relgraft/lib/import/receive/import_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include "relgraft/lib/import/file_name.h"
#include "relgraft/lib/import/path_join.h"

namespace relgraft {

namespace {

// The scratch directory holds pg_multixact/members at most: deeper is not ours.
constexpr int kMaxScratchDepth = 3;

Error io_error(int code, const std::string& what, const std::string& path) {
  // The text reads as the errno text, " when ", the action and the path.
  return errors::Io{IoError::other(IoError::from_errno(code).to_string() + " when " + what + " " + path)};
}

struct DirEntry {
  std::string name;
  bool is_dir = false;
  bool is_file = false;
};

std::expected<std::vector<DirEntry>, Error> list_dir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return std::unexpected(io_error(errno, "listing", dir));
  std::vector<DirEntry> out;
  for (;;) {
    // errno is cleared so that a null from readdir can tell the end of the listing from an error.
    errno = 0;
    const dirent* e = readdir(d);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const std::string path = join_path(dir, name);
    // lstat does not follow links, so a link is neither dir nor file and the callers pass over it.
    if (lstat(path.c_str(), &st) != 0) {
      // An entry removed between readdir and lstat is skipped.
      if (errno == ENOENT) continue;
      const int code = errno;
      closedir(d);
      return std::unexpected(io_error(code, "reading the status of", path));
    }
    out.push_back({std::string(name), S_ISDIR(st.st_mode), S_ISREG(st.st_mode)});
  }
  const int code = errno;
  closedir(d);
  if (code != 0) return std::unexpected(io_error(code, "listing", dir));
  return out;
}

std::expected<void, Error> fsync_path(const std::string& path, bool is_dir) {
  // Directories are opened read-only and files read-write. O_NOFOLLOW refuses a link as the last
  // component.
  const int fd = open(path.c_str(), (is_dir ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(errno, "opening to flush", path));
  // fsync's errno is kept before close can change it.
  const int code = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  if (code != 0) return std::unexpected(io_error(code, "flushing", path));
  return {};
}

// Files first, then the directories below, then the directory itself.
std::expected<void, Error> fsync_tree(const std::string& dir, int depth) {
  // Depth 0 is the scratch directory itself, so levels below 3 end with ELOOP.
  if (depth > kMaxScratchDepth) return std::unexpected(io_error(ELOOP, "flushing", dir));
  auto entries = list_dir(dir);
  if (!entries) return std::unexpected(entries.error());
  for (const DirEntry& e : *entries) {
    const std::string path = join_path(dir, e.name);
    if (e.is_file) {
      if (auto synced = fsync_path(path, false); !synced) return synced;
    } else if (e.is_dir) {
      if (auto synced = fsync_tree(path, depth + 1); !synced) return synced;
    }
  }
  // The directory is flushed after its contents, so the entries of the files just flushed are made
  // durable too.
  return fsync_path(dir, true);
}

std::string parent_dir(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A path with no slash has "." as its parent.
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// Backend 7 gives "t7_", the same prefix EntryRouter gives the temporary names.
std::string temp_file_prefix(int backend_id) { return "t" + std::to_string(backend_id) + "_"; }

ImportFiles::ImportFiles(const FileMap& file_map, const std::map<std::uint32_t, std::string>& local_dirs,
                         const std::string& data_dir, int backend_id)
    : prefix_(temp_file_prefix(backend_id)) {
  for (const auto& [key, local] : file_map) {
    const auto dir = local_dirs.find(local.reltablespace);
    // File-map entries whose local tablespace has no directory are left out, just as the router
    // skips them.
    if (dir != local_dirs.end()) relation_dirs_[join_path(data_dir, dir->second)].insert(local.relfilenode);
  }
}

ImportFiles::ImportFiles(ImportFiles&& other) noexcept
    : relation_dirs_(std::move(other.relation_dirs_)),
      prefix_(std::move(other.prefix_)),
      scratch_dir_(std::move(other.scratch_dir_)),
      armed_(std::exchange(other.armed_, false)) {}

ImportFiles::~ImportFiles() {
  if (armed_) remove_all();
}

void ImportFiles::remove_at_exit(void* self) noexcept {
  const auto* files = static_cast<const ImportFiles*>(self);
  if (files->armed_) files->remove_all();
}

void ImportFiles::adopt_scratch_dir(std::string path) { scratch_dir_ = std::move(path); }

void ImportFiles::release() noexcept { armed_ = false; }

std::expected<std::vector<std::string>, Error> ImportFiles::temp_files(const std::string& dir,
                                                                      const std::set<std::uint32_t>& numbers) const {
  auto entries = list_dir(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<std::string> out;
  for (const DirEntry& e : *entries) {
    // The prefix is stripped before parsing: "t7_20001_fsm" is parsed as "20001_fsm".
    if (e.is_dir || !std::string_view(e.name).starts_with(prefix_)) continue;
    const auto name = parse_relation_file_name(std::string_view(e.name).substr(prefix_.size()));
    // Only numbers from the file map count, so other prefixed files in the directory are left
    // alone.
    if (name && numbers.contains(name->file.number)) out.push_back(join_path(dir, e.name));
  }
  return out;
}

std::expected<void, Error> ImportFiles::remove_stale() const {
  for (const auto& [dir, numbers] : relation_dirs_) {
    auto files = temp_files(dir, numbers);
    if (!files) return std::unexpected(files.error());
    for (const std::string& path : *files)
      if (unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error(errno, "removing", path));
  }
  return {};
}

std::expected<void, Error> ImportFiles::flush() const {
  for (const auto& [dir, numbers] : relation_dirs_) {
    auto files = temp_files(dir, numbers);
    if (!files) return std::unexpected(files.error());
    for (const std::string& path : *files)
      if (auto synced = fsync_path(path, false); !synced) return synced;
    // Each directory is flushed after its files.
    if (auto synced = fsync_path(dir, true); !synced) return synced;
  }
  if (!scratch_dir_) return {};
  if (auto synced = fsync_tree(*scratch_dir_, 0); !synced) return synced;
  // The scratch directory's parent is flushed so that the scratch directory's own entry is
  // durable.
  return fsync_path(parent_dir(*scratch_dir_), true);
}

void ImportFiles::remove_all() const noexcept {
  try {
    (void)remove_stale();
    std::error_code ignored;
    if (scratch_dir_) std::filesystem::remove_all(*scratch_dir_, ignored);
  } catch (...) {
    // Out of memory while listing: what is left stays.
  }
}

}  // namespace relgraft
