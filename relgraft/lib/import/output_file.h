#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "relgraft/lib/io_error.h"

namespace relgraft {

// A file being written from an archive entry. Small pieces are gathered so
// that the disk sees large writes. A file dropped unfinished keeps what it
// was given, as far as that can be written.
class OutputFile {
 public:
  // Creates or truncates `path` (never through a symbolic link there) and
  // gives it the permission bits `mode`. `size` is the data to come.
  static std::expected<OutputFile, IoError> create(const std::string& path, std::uint32_t mode, std::uint64_t size);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();

  std::expected<void, IoError> write(std::string_view data);
  // Writes what is gathered, sets the modification time and closes.
  std::expected<void, IoError> finish(std::int64_t mtime);

 private:
  OutputFile(int fd, std::string path, std::size_t capacity);
  std::expected<void, IoError> write_through(const char* data, std::size_t size);
  std::expected<void, IoError> flush();
  void close_partial() noexcept;
  IoError failure(int code, const char* what) const;

  int fd_ = -1;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t fill_ = 0;
};

}  // namespace relgraft
