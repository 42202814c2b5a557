#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "relgraft/lib/error.h"
#include "relgraft/lib/import/receive/entry_router.h"
#include "relgraft/lib/import/receive/file_writer_thread.h"
#include "relgraft/lib/import/receive/relation_segments.h"
#include "relgraft/lib/import/receive/slru_files.h"
#include "relgraft/lib/import/receive/tar_header.h"
#include "relgraft/lib/import/receive/wal_segments.h"
#include "relgraft/lib/import/remote_state.h"
#include "server-bindings/pure/storage_layout.h"

namespace relgraft {

// A control file shorter than the server's control data is not one.
inline constexpr std::uint64_t kMinControlFileSize = orvikx::pure::storage_layout::kControlFileDataSize;
inline constexpr std::uint64_t kMaxControlFileSize = 65536;

using ReceivedMainFiles = RemoteFileSet;

// Checks a control file the way the server checks its own: gives its WAL
// segment size, or why it does not check.
using ControlFileReader = std::function<std::expected<std::uint32_t, std::string>(std::string_view image)>;

struct ArchiveRules {
  // Every file is created with this mode, whatever the archive says.
  std::uint32_t file_mode = 0600;
  ControlFileReader read_control_file;
};

// Writes tar archives as their bytes arrive, chunk by chunk: each entry's
// data goes to its file as it comes, so memory does not grow with the files.
// The files are written on a thread of their own; an archive's end waits
// for them. What may be written is checked as each entry begins (see
// RelationSegments, WalSegments and SlruFiles).
class ArchiveWriter {
 public:
  ArchiveWriter(const EntryRouter& router, ArchiveRules rules) : router_(router), rules_(std::move(rules)) {}

  // The backup's start position, known before its archives.
  void set_start(std::uint64_t lsn, std::uint32_t timeline) { wal_.set_start(lsn, timeline); }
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
  // Once the stream has ended: every fork is whole, the WAL covers the backup.
  std::expected<void, Error> check_complete(std::uint64_t start_lsn, std::uint32_t start_timeline,
                                            std::uint64_t stop_lsn, std::uint32_t stop_timeline) const;

 private:
  enum class Phase { Header, Data, Padding };

  std::expected<void, Error> begin_entry(const char* block);
  // Whether the entry's file is to be written, or why it is refused.
  std::expected<bool, Error> admit();
  std::expected<void, Error> take_data(std::string_view piece);
  std::expected<void, Error> end_entry();
  std::expected<void, Error> take_control_data();

  const EntryRouter& router_;
  const ArchiveRules rules_;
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
  RelationSegments segments_;
  WalSegments wal_;
  SlruFiles slru_;
  FileWriterThread files_;
};

}  // namespace relgraft
