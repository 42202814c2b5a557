#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin_proxy {

// What the proxy breaks in a connection's base backup. Each line of a control
// file (and each --fault argument) is "<name> <value>":
//   drop_after_bytes N    close the connection once N bytes of archive data were relayed
//   cut_control N         shorten the pg_control entry to N bytes (a well-formed tar stream)
//   bad_tar_header [S]    malform the size field of the first regular entry (whose path ends with S)
//   unknown_message C     send a copy-data message of type C after the first archive begins
//   run_before_backup SQL run SQL on the source just before the command is relayed
// A fault applies to the first BASE_BACKUP of a connection, once.
struct Faults {
  std::optional<std::uint64_t> drop_after_bytes;
  // Below the 8192 bytes of the entry.
  std::optional<std::uint32_t> cut_control;
  std::optional<std::string> bad_tar_header;
  std::optional<char> unknown_message;
  // In order, each on a connection of its own.
  std::vector<std::string> run_before_backup;

  // The faults that change what the server sends.
  bool change_backend_stream() const {
    return drop_after_bytes || cut_control || bad_tar_header || unknown_message;
  }
};

std::expected<void, std::string> apply_fault_line(Faults& faults, std::string_view line);

// The control-file text of a set of faults (line breaks in statements become blanks).
std::string control_text(const Faults& faults);

// The defaults with the lines of the control file applied; a missing file
// changes nothing.
std::expected<Faults, std::string> read_faults(const Faults& defaults, const std::string& control_path);

}  // namespace standin_proxy
