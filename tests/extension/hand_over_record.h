#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace extension_tests {

// What the stand-in PartialLogUpdate recorded of one call, in the data
// directory's "orvik_standin_partial_log_update".
struct RecordedNode {
  std::uint32_t tablespace = 0, database = 0, relfilenode = 0, reserved = 0;
};

struct RecordedLocalNode {
  RecordedNode node;
  std::uint32_t oid = 0, toast_oid = 0, owner_oid = 0;
  char kind = 0;
};

// A file present at call time; the path is relative to the data directory.
struct RecordedFile {
  std::string path;
  std::uint64_t size = 0;
  std::uint32_t crc32c = 0;
  bool readable = true;
  std::uint32_t mode = 0;  // the permission bits
};

struct HandOver {
  std::uint32_t count = 0;
  std::vector<RecordedNode> remote;
  std::vector<RecordedLocalNode> local;
  std::uint64_t start_lsn = 0, stop_lsn = 0;
  std::uint32_t start_timeline = 0, stop_timeline = 0;
  // The first bytes of the control-file image (the size of the server's ControlFileData).
  std::string control_file;
  std::string label;
  // Files named t<backend>_<relfilenode>... in the relation directories, also of tablespaces.
  std::vector<RecordedFile> temp_files;
  // "pg_wal/<label>" when that directory existed, with everything below it.
  std::optional<std::string> scratch;
  std::vector<std::string> scratch_dirs;
  std::vector<RecordedFile> scratch_files;
  // The permission bits of the scratch directory and its subdirectories, by path.
  std::map<std::string, std::uint32_t> dir_modes;
  // Lines that did not parse: a test expects none.
  std::vector<std::string> unparsed;
};

// Every recorded call, in call order.
std::vector<HandOver> read_hand_overs(const std::filesystem::path& data_dir);

// "X/Y" (two hexadecimal halves) as one number.
std::optional<std::uint64_t> parse_lsn(std::string_view text);

// The parts of a temporary relation file name "t<backend>_<relfilenode><suffix>".
struct TempFileName {
  std::uint32_t backend = 0;
  std::uint32_t relfilenode = 0;
  std::string suffix;  // "", ".1", "_vm", ...
};
std::optional<TempFileName> parse_temp_file_name(std::string_view name);

}  // namespace extension_tests
