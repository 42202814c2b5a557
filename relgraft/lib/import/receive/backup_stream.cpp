/*
 * Turns the items of a BASE_BACKUP response into calls on an ArchiveWriter.
 * unarchive_backup_stream pulls items until the source yields none and visits each one with
 * StreamReader. StreamReader's overloads record the start and stop positions, open the next
 * archive and pass archive bytes to the writer. Typed streams name each archive in an 'n' message.
 * Older streams announce each archive with a copy-out response, matched by position against the
 * tablespace rows seen before it. Opening an archive first finishes the previous one, and the end
 * of the stream finishes the last.
 */
#include "relgraft/lib/import/receive/backup_stream.h"

#include <string_view>
#include <vector>

#include "relgraft/lib/import/file_name.h"

namespace relgraft {

namespace {

namespace rc = vantar::replication_client;
using orvikx::pure::page::Lsn;

constexpr std::uint32_t kTypedMessagesFrom = 150000;

// "base.tar" is the main data directory, "<oid>.tar" a tablespace.
std::optional<std::uint32_t> tablespace_of_archive(std::string_view name) {
  // For example, "16401.tar" has its four-character suffix cut and "16401" parsed; a name that
  // parse_strict_u32 refuses gives no tablespace.
  if (name == "base.tar") return kDefaultTablespaceOid;
  if (!name.ends_with(".tar")) return std::nullopt;
  return parse_strict_u32(name.substr(0, name.size() - 4));
}

class StreamReader {
 public:
  StreamReader(std::uint32_t server_version, ArchiveWriter& writer)
      : typed_(server_version >= kTypedMessagesFrom), writer_(writer) {}

  std::expected<void, Error> operator()(const rc::responses::BaseBackupInfo& item) {
    const auto lsn = Lsn::from_str(item.info.wal());
    if (!lsn) return std::unexpected(errors::LsnParse{lsn.error()});
    // The first BaseBackupInfo carries the start and every later one overwrites the stop. Only the
    // start goes to the writer, which needs it before any archive data.
    if (!positions_.start_lsn) {
      positions_.start_lsn = *lsn;
      positions_.start_tli = item.info.timeline_id();
      writer_.set_start(lsn->as_u64(), static_cast<std::uint32_t>(item.info.timeline_id()));
    } else {
      positions_.stop_lsn = *lsn;
      positions_.stop_tli = item.info.timeline_id();
    }
    return {};
  }

  std::expected<void, Error> operator()(const rc::responses::TablespaceInfo& item) {
    // No spcoid: the main data directory.
    const auto oid = item.info.spcoid.value_or(kDefaultTablespaceOid);
    // An OID that does not fit 32 bits still takes its slot, as none, so the rows after it keep
    // their positions.
    legacy_tablespaces_.push_back(oid <= UINT32_MAX ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(oid))
                                                    : std::nullopt);
    return {};
  }

  std::expected<void, Error> operator()(const rc::responses::CopyOutResponse&) {
    // Typed streams announce archives by 'n' messages instead, so this response opens nothing
    // there.
    if (typed_) return {};
    std::optional<std::uint32_t> tablespace;
    // With more copy-out responses than tablespace rows, the extra archives have no known
    // tablespace; the counter still advances.
    if (next_legacy_archive_ < legacy_tablespaces_.size()) tablespace = legacy_tablespaces_[next_legacy_archive_];
    ++next_legacy_archive_;
    return next_archive(tablespace);
  }

  std::expected<void, Error> operator()(const rc::responses::CopyData& item) {
    // Older servers send raw tar bytes with no type byte.
    if (!typed_) return writer_.feed(item.data);
    const std::string_view data = item.data;
    if (data.empty()) return std::unexpected(errors::InvalidDataStream{});
    // The first byte is the message type and the payload is the rest, which may be empty.
    const std::string_view payload = data.substr(1);
    switch (data.front()) {
      case 'n':
        return new_archive(payload);
      case 'd':
        // Data of an archive whose name does not end in ".tar" is dropped.
        if (!is_tar_) return {};
        return writer_.feed(payload);
      case 'p':
      case 'm':
        return {};
      default:
        return std::unexpected(errors::UnknownStreamPrefix{static_cast<std::uint8_t>(data.front())});
    }
  }

  std::expected<void, Error> operator()(const rc::responses::CommandComplete&) { return {}; }
  std::expected<void, Error> operator()(const rc::responses::CopyDone&) { return {}; }

  std::expected<BackupPositions, Error> finish() {
    // Finishing the last archive reports an entry cut short by the stream's end.
    if (auto finished = writer_.finish_archive(); !finished) return std::unexpected(finished.error());
    return positions_;
  }

 private:
  // The name up to a NUL, then the tablespace's location, which is not used.
  std::expected<void, Error> new_archive(std::string_view payload) {
    const std::size_t nul = payload.find('\0');
    // Without a NUL the name's end cannot be found, so the message is refused.
    if (nul == std::string_view::npos) return std::unexpected(errors::InvalidSpcLocation{});
    const std::string_view name = payload.substr(0, nul);
    is_tar_ = name.ends_with(".tar");
    return next_archive(tablespace_of_archive(name));
  }

  std::expected<void, Error> next_archive(std::optional<std::uint32_t> tablespace) {
    // Each opening finishes the archive before it, so that archive's files are written and a cut
    // entry is reported before new data arrives.
    if (auto finished = writer_.finish_archive(); !finished) return finished;
    writer_.start_archive(tablespace);
    return {};
  }

  const bool typed_;
  ArchiveWriter& writer_;
  BackupPositions positions_;
  bool is_tar_ = false;
  std::vector<std::optional<std::uint32_t>> legacy_tablespaces_;
  std::size_t next_legacy_archive_ = 0;
};

}  // namespace

std::expected<BackupPositions, Error> unarchive_backup_stream(const BackupItemSource& next,
                                                              std::uint32_t server_version, ArchiveWriter& writer) {
  StreamReader reader(server_version, writer);
  for (;;) {
    BackupItem item = next();
    if (!item) return std::unexpected(errors::Client{std::move(item.error())});
    // An empty item marks the end of the response.
    if (!*item) return reader.finish();
    // std::visit picks the overload that matches the item's alternative; the first failing
    // overload ends the loop.
    if (auto handled = std::visit(reader, **item); !handled) return std::unexpected(handled.error());
  }
}

}  // namespace relgraft
