/*
 * Consumes a tar stream chunk by chunk as a state machine with header, data and padding phases. It
 * carries a partial header and the remaining byte counts across calls to feed. Each header is
 * parsed and routed. Relation and scratch files that their checkers admit are written through
 * files_; the control file is gathered in memory and validated; anything else is read past.
 * finish_archive closes the current archive and reports a stream that stops inside an entry, and
 * check_complete then asks the segment and WAL checkers whether everything needed arrived.
 */
#include "relgraft/lib/import/receive/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "relgraft/lib/import/receive/refusal.h"

namespace relgraft {

void ArchiveWriter::start_archive(std::optional<std::uint32_t> tablespace) { tablespace_ = tablespace; }

std::expected<void, Error> ArchiveWriter::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    switch (phase_) {
      case Phase::Header: {
        const char* block = chunk.data();
        if (header_fill_ == 0 && chunk.size() >= kTarBlockSize) {
          chunk.remove_prefix(kTarBlockSize);
        } else {
          // A header split across chunks is gathered first.
          const std::size_t take = std::min(kTarBlockSize - header_fill_, chunk.size());
          std::memcpy(header_ + header_fill_, chunk.data(), take);
          header_fill_ += take;
          chunk.remove_prefix(take);
          // Too few bytes so far: the partial header stays in header_ until a later feed call
          // completes it.
          if (header_fill_ < kTarBlockSize) return {};
          header_fill_ = 0;
          block = header_;
        }
        // A block for which is_zero_block holds starts no entry, and the phase stays Header.
        if (is_zero_block(block)) break;
        if (auto begun = begin_entry(block); !begun) return begun;
        break;
      }
      case Phase::Data: {
        // take never exceeds data_left_, so the entry's data ends exactly at its size and the rest
        // of the chunk goes to padding or the next header.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, chunk.size()));
        if (auto taken = take_data(chunk.substr(0, take)); !taken) return taken;
        chunk.remove_prefix(take);
        data_left_ -= take;
        if (data_left_ != 0) break;
        if (auto ended = end_entry(); !ended) return ended;
        break;
      }
      case Phase::Padding: {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(padding_left_, chunk.size()));
        chunk.remove_prefix(take);
        padding_left_ -= take;
        if (padding_left_ == 0) phase_ = Phase::Header;
        break;
      }
    }
  }
  return {};
}

std::expected<void, Error> ArchiveWriter::finish_archive() {
  // State is reset before any check, so the writer is ready for the next archive even when this
  // one is reported as failed.
  const Phase phase = std::exchange(phase_, Phase::Header);
  const std::size_t header_fill = std::exchange(header_fill_, 0);
  route_ = routes::Skip{};
  // An open file is abandoned rather than ended, so it is never recorded in received_main_files.
  if (std::exchange(writing_file_, false)) {
    if (auto closed = files_.abandon_file(); !closed) return std::unexpected(errors::Unpack{closed.error()});
  }
  if (auto written = files_.wait_written(); !written) return std::unexpected(errors::Unpack{written.error()});
  // Only a stop between entries, with no partial header gathered, is a clean end; a stop in data
  // or padding names the entry that was being read.
  if (phase == Phase::Header && header_fill == 0) return {};
  if (phase == Phase::Header)
    return std::unexpected(errors::Io{IoError::other("the archive ends inside a tar header")});
  return std::unexpected(errors::Unpack{IoError::other("the archive ends inside entry \"" + entry_.path + "\"")});
}

std::expected<void, Error> ArchiveWriter::begin_entry(const char* block) {
  auto header = parse_tar_header(block);
  if (!header) return std::unexpected(header.error());
  entry_ = std::move(*header);
  data_left_ = entry_.size;
  // Padding rounds the data up to a whole block: with a block size of 512, a 1000-byte entry gets
  // 24 bytes and a 1024-byte entry gets none, because the outer modulo turns a full block into 0.
  padding_left_ = (kTarBlockSize - entry_.size % kTarBlockSize) % kTarBlockSize;
  route_ = entry_.is_regular() ? router_.route(tablespace_, entry_.path) : Route(routes::Skip{});
  phase_ = Phase::Data;

  auto write = admit();
  if (!write) return std::unexpected(write.error());
  const std::string* path = nullptr;
  if (const auto* relation = std::get_if<routes::RelationFile>(&route_)) path = &relation->path;
  if (const auto* scratch = std::get_if<routes::ScratchFile>(&route_)) path = &scratch->path;
  // A file is opened only when its route has a path and admit accepted it; other entries still
  // pass through the Data phase so that their bytes are consumed.
  if (path && *write) {
    if (auto begun = files_.begin_file(*path, rules_.file_mode); !begun)
      return std::unexpected(errors::Unpack{begun.error()});
    writing_file_ = true;
  } else if (std::holds_alternative<routes::ControlFile>(route_)) {
    control_data_.clear();
    // The reservation is bounded because admit has already refused a control file larger than
    // kMaxControlFileSize.
    control_data_.reserve(static_cast<std::size_t>(entry_.size));
  }
  if (data_left_ == 0) return end_entry();
  return {};
}

// Relation files are judged by segments_, which may refuse them. Scratch files are either admitted
// or fail, so their result is true. A control file fails only on its size and, like every other
// route, yields false.
std::expected<bool, Error> ArchiveWriter::admit() {
  if (const auto* relation = std::get_if<routes::RelationFile>(&route_))
    return segments_.admit({relation->key, relation->relkind, relation->fork, relation->segment, entry_.size,
                            entry_.path});
  if (const auto* scratch = std::get_if<routes::ScratchFile>(&route_)) {
    auto admitted = scratch->kind == routes::ScratchFile::Kind::Wal
                        ? wal_.admit(entry_.path, scratch->name, entry_.size)
                        : slru_.admit(entry_.path, scratch->name, entry_.size);
    if (!admitted) return std::unexpected(admitted.error());
    return true;
  }
  if (std::holds_alternative<routes::ControlFile>(route_) && entry_.size > kMaxControlFileSize)
    return std::unexpected(errors::FileSizeParse{IoError::other(
        "tar entry \"" + entry_.path + "\" of " + std::to_string(entry_.size) + " bytes is larger than " +
        std::to_string(kMaxControlFileSize) + " bytes")});
  return false;
}

std::expected<void, Error> ArchiveWriter::take_data(std::string_view piece) {
  if (writing_file_) {
    if (auto written = files_.write(piece); !written) return std::unexpected(errors::Unpack{written.error()});
  } else if (std::holds_alternative<routes::ControlFile>(route_)) {
    control_data_.append(piece);
  }
  return {};
}

std::expected<void, Error> ArchiveWriter::end_entry() {
  phase_ = padding_left_ == 0 ? Phase::Header : Phase::Padding;
  // The route is taken and cleared first, so the next entry starts from Skip whatever happens
  // below.
  const Route route = std::exchange(route_, routes::Skip{});
  if (std::exchange(writing_file_, false)) {
    if (auto ended = files_.end_file(entry_.mtime); !ended) return std::unexpected(errors::Unpack{ended.error()});
    // Only segment 0 of a main file is recorded, and only after its file ended without error.
    if (const auto* relation = std::get_if<routes::RelationFile>(&route); relation && relation->main_segment0)
      received_main_files_.insert(relation->key);
  } else if (std::holds_alternative<routes::ControlFile>(route)) {
    return take_control_data();
  }
  return {};
}

// A control file long enough to be one must check; it then replaces an earlier one.
std::expected<void, Error> ArchiveWriter::take_control_data() {
  std::string data = std::exchange(control_data_, std::string());
  // A too-short entry is dropped without error and leaves any earlier control file in place.
  if (data.size() < kMinControlFileSize) return {};
  auto segment_size = rules_.read_control_file(data);
  if (!segment_size) return std::unexpected(refused_file(entry_.path, segment_size.error()));
  wal_.set_segment_size(*segment_size);
  control_file_ = std::move(data);
  return {};
}

std::expected<void, Error> ArchiveWriter::check_complete(std::uint64_t start_lsn, std::uint32_t start_timeline,
                                                         std::uint64_t stop_lsn, std::uint32_t stop_timeline) const {
  // Segments are checked first, and WAL is checked only when every segment is complete.
  if (auto whole = segments_.check_complete(); !whole) return whole;
  return wal_.check_complete(start_lsn, start_timeline, stop_lsn, stop_timeline);
}

}  // namespace relgraft
