#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "bootstrap/dir_lock.h"

namespace orvik_bootstrap::clean {

// Removes what a failed run created, or empties what it adopted, when dropped
// before set_success; with --no-clean it only says what it leaves.
class Clean {
 public:
  static Clean new_(bool no_clean, std::filesystem::path data_dir, std::filesystem::path wal_dir);
  Clean(bool no_clean, std::filesystem::path data_dir, std::filesystem::path wal_dir);
  Clean(const Clean&) = delete;
  Clean& operator=(const Clean&) = delete;
  ~Clean();

  void set_success() { success = true; }

  std::filesystem::path data_dir;
  std::filesystem::path wal_dir;
  bool success = false;
  bool no_clean = false;
  bool data_dir_created = false;
  bool data_dir_existed = false;
  bool wal_dir_created = false;
  bool wal_dir_existed = false;
  // The top directories this run took, and the directories above them held
  // shared. Members go after the destructor's body, so no other run can take a
  // directory while this one still removes it, nor work inside one.
  std::vector<bootstrap::DirLock> locks;

  // Removes a tree (whole) or only its entries; a failure is one Info line with error_key.
  static void remove_dir(std::string_view error_key, const std::filesystem::path& path, bool whole);
};

}  // namespace orvik_bootstrap::clean
