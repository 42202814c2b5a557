#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "relgraft/lib/io_error.h"

namespace relgraft {

// A file being written from an archive entry, with plain system calls only
// (it runs on the file writer's thread). A file dropped unfinished is closed
// with what was written to it.
class OutputFile {
 public:
  // Creates or truncates `path` (never through a symbolic link there) and
  // gives it the permission bits `mode`.
  static std::expected<OutputFile, IoError> create(const std::string& path, std::uint32_t mode);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  std::expected<void, IoError> write(std::string_view data);
  // Sets the modification time and closes.
  std::expected<void, IoError> finish(std::int64_t mtime);

 private:
  OutputFile(int fd, std::string path);
  void close_partial() noexcept;
  IoError failure(int code, const char* what) const;

  int fd_ = -1;
  std::string path_;
};

}  // namespace relgraft
