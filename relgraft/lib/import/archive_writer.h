#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/entry_router.h"
#include "relgraft/lib/import/file_writer_thread.h"
#include "relgraft/lib/import/remote_state.h"
#include "relgraft/lib/import/tar_header.h"

namespace relgraft {

// The largest file a relation segment can be; nothing larger is written.
inline constexpr std::uint64_t kMaxWrittenFileSize = std::uint64_t{1} << 30;
// A control file shorter than this is not one.
inline constexpr std::uint64_t kMinControlFileSize = 296;
inline constexpr std::uint64_t kMaxControlFileSize = 65536;

using ReceivedMainFiles = RemoteFileSet;

// Writes tar archives as their bytes arrive, chunk by chunk: each entry's
// data goes to its file as it comes, so memory does not grow with the files.
// The files are written on a thread of their own; an archive's end waits
// for them.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const EntryRouter& router) : router_(router) {}

  // The next archive begins; `tablespace` is the tablespace it holds, when known.
  void start_archive(std::optional<std::uint32_t> tablespace);
  std::expected<void, Error> feed(std::string_view chunk);
  // The archive ends here, once all its files are written: an entry cut
  // short is an error.
  std::expected<void, Error> finish_archive();

  // The last control file received, when one was long enough.
  const std::optional<std::string>& control_file() const { return control_file_; }
  std::optional<std::string> take_control_file() { return std::move(control_file_); }
  // The relations whose main file (main fork, first segment) was written.
  const ReceivedMainFiles& received_main_files() const { return received_main_files_; }

 private:
  enum class Phase { Header, Data, Padding };

  std::expected<void, Error> begin_entry(const char* block);
  std::expected<void, Error> take_data(std::string_view piece);
  std::expected<void, Error> end_entry();
  std::expected<void, Error> check_size(std::uint64_t limit) const;

  const EntryRouter& router_;
  std::optional<std::uint32_t> tablespace_;
  Phase phase_ = Phase::Header;
  char header_[kTarBlockSize];
  std::size_t header_fill_ = 0;

  // The entry being read.
  TarHeader entry_;
  Route route_;
  std::uint64_t data_left_ = 0;
  std::uint64_t padding_left_ = 0;
  bool writing_file_ = false;
  std::string control_data_;

  std::optional<std::string> control_file_;
  ReceivedMainFiles received_main_files_;
  FileWriterThread files_;
};

}  // namespace relgraft
