#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin/proxy/tar_rewriter.h"

namespace standin_proxy {

// What the proxy breaks in a connection's base backup. Each line of a control
// file (and each --fault argument) is "<name> <value>":
//   drop_after_bytes N    close the connection once N bytes of archive data were relayed
//   stall_after_bytes N   relay N bytes of archive data, then nothing more from the
//                         server, until the client goes
//   cut_control N         shorten the pg_control entry to N bytes (a well-formed tar stream)
//   bad_tar_header [S]    malform the size field of the first regular entry (whose path ends with S)
//   unknown_message C     send a copy-data message of type C after the first archive begins
//   run_before_backup SQL run SQL on the source just before the command is relayed
// A fault applies to the first BASE_BACKUP of a connection, once. These apply
// to every regular entry of its archives that PATH chooses (the entry's whole
// path, or, ending in '/', the start of it):
//   entry_mode PATH MODE  give the entries the octal mode MODE
//   drop_entry PATH       leave the entries out
//   repeat_entry PATH N   send each of the entries N times
//   resize_entry PATH N   cut the entries to N bytes, or pad them with zeros to N
//   control_bytes OFF HEX write the bytes HEX over pg_control's data from offset OFF
// and these add entries of zeros to the main archive (base.tar), whose own
// entries follow:
//   inject_entry PATH SIZE MODE     one entry
//   inject_segments PATH COUNT SIZE entries PATH.1 to PATH.COUNT
struct Faults {
  std::optional<std::uint64_t> drop_after_bytes;
  std::optional<std::uint64_t> stall_after_bytes;
  // Below the 8192 bytes of the entry.
  std::optional<std::uint32_t> cut_control;
  std::optional<std::string> bad_tar_header;
  std::optional<char> unknown_message;
  // In order, each on a connection of its own.
  std::vector<std::string> run_before_backup;
  std::vector<std::pair<std::string, std::uint32_t>> entry_mode;
  std::vector<std::string> drop_entry;
  std::optional<std::pair<std::string, std::uint32_t>> repeat_entry;
  std::optional<std::pair<std::string, std::uint64_t>> resize_entry;
  std::optional<std::pair<std::uint32_t, std::string>> control_bytes;  // offset, the bytes
  std::vector<TarRewriter::Injected> inject_entry;
  std::optional<TarRewriter::Segments> inject_segments;

  // The faults that change what the server sends.
  bool change_backend_stream() const {
    return drop_after_bytes || stall_after_bytes || unknown_message || rewrite_archives();
  }
  // The faults that rewrite the archives' entries.
  bool rewrite_archives() const {
    return cut_control || bad_tar_header || !entry_mode.empty() || !drop_entry.empty() || repeat_entry ||
           resize_entry || control_bytes || !inject_entry.empty() || inject_segments;
  }
  // What an archive's rewriter does; additions only for the main archive.
  TarRewriter::Plan plan(bool main_archive) const;
};

std::expected<void, std::string> apply_fault_line(Faults& faults, std::string_view line);

// The control-file text of a set of faults (line breaks in statements become blanks).
std::string control_text(const Faults& faults);

// The defaults with the lines of the control file applied; a missing file
// changes nothing.
std::expected<Faults, std::string> read_faults(const Faults& defaults, const std::string& control_path);

}  // namespace standin_proxy
