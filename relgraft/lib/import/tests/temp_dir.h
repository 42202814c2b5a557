/*
 * Gives tests a private scratch directory and deletes it recursively when the TempDir goes out of
 * scope. The directory is made with mkdtemp from a template under the system temporary directory.
 * Small helpers read, write and lstat files in it.
 */
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace relgraft::test {

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "relgraft-import-XXXXXX").string();
    // mkdtemp fills in the Xs in place. On failure path_ stays empty, and the destructor then
    // removes nothing.
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rest) const { return path_ + "/" + rest; }
  void mkdirs(const std::string& rest) const { std::filesystem::create_directories(*this / rest); }

 private:
  std::string path_;
};

// The whole content; none when the file cannot be read.
inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

inline struct stat stat_of(const std::string& path) {
  struct stat st {};
  // lstat's result is not checked, so a missing path yields the zero-initialised struct.
  lstat(path.c_str(), &st);
  return st;
}

}  // namespace relgraft::test
