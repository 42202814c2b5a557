#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "relgraft/lib/io_error.h"

namespace relgraft {

// A file being written from an archive entry, with plain system calls only
// (it runs on the file writer's thread). Its write-back to disk is started
// as it is written, so that flushing it before the hand-over is short. A file
// dropped unfinished is closed with what was written to it.
class OutputFile {
 public:
  // Creates `path`, which must not exist (not even as a symbolic link), with
  // the permission bits `mode`, whatever the umask.
  static std::expected<OutputFile, IoError> create(const std::string& path, std::uint32_t mode);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  std::expected<void, IoError> write(std::string_view data);
  // Sets the modification time, starts the write-back of the rest and closes.
  std::expected<void, IoError> finish(std::int64_t mtime);

 private:
  OutputFile(int fd, std::string path);
  void close_partial() noexcept;
  IoError failure(int code, const char* what) const;
  // Asks the kernel to start writing what was written since the last request,
  // without waiting for it.
  std::expected<void, IoError> start_write_back();

  int fd_ = -1;
  std::string path_;
  std::uint64_t written_ = 0;
  std::uint64_t write_back_from_ = 0;
};

}  // namespace relgraft
