#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/at_backend_exit.h"
#include "relgraft/lib/import/remote_state.h"

namespace relgraft {

// "t<backend id>_": the start of this backend's temporary relation file names.
std::string temp_file_prefix(int backend_id);

// The files one import writes into the data directory: the listed relations'
// files under this backend's temporary names ("t<backend>_<file number>" and
// any fork and segment suffix) in their relation directories, and the scratch
// directory. Until released they are removed when the object goes, whatever
// ends the import (an error, a cancel unwinding through it), and on the
// server's exit path when the backend exits in the middle of the call (a
// FATAL error): the removal makes plain system calls only, no server call.
class ImportFiles {
 public:
  // The local relations of the file map, in the directories the local map
  // gives their tablespaces (relative to `data_dir`, empty for the working
  // directory).
  ImportFiles(const FileMap& file_map, const std::map<std::uint32_t, std::string>& local_dirs,
              const std::string& data_dir, int backend_id);
  ImportFiles(ImportFiles&& other) noexcept;
  ImportFiles& operator=(ImportFiles&&) = delete;
  ~ImportFiles();

  // Removes what an earlier call of this backend left under the temporary
  // names, so that nothing stale is handed over and every file can be made new.
  std::expected<void, Error> remove_stale() const;
  // The scratch directory is the import's from now on.
  void adopt_scratch_dir(std::string path);
  // Forces every file and directory the import wrote to disk: the relation
  // files and their directories, the scratch directory's files and
  // directories and its entry in pg_wal.
  std::expected<void, Error> flush() const;
  // The server has taken the files: nothing is removed any more.
  void release() noexcept;

 private:
  // The temporary files in one relation directory, by name.
  std::expected<std::vector<std::string>, Error> temp_files(const std::string& dir,
                                                            const std::set<std::uint32_t>& numbers) const;
  void remove_all() const noexcept;
  static void remove_at_exit(void* self) noexcept;

  std::map<std::string, std::set<std::uint32_t>> relation_dirs_;  // directory -> local file numbers
  std::string prefix_;
  std::optional<std::string> scratch_dir_;
  bool armed_ = true;
  // Registers this object, also a moved-to one; a moved-from one is disarmed.
  AtBackendExit at_exit_{&ImportFiles::remove_at_exit, this};
};

}  // namespace relgraft
