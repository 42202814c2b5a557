/*
 * Turns the record file in the data directory into one HandOver per recorded call. read_hand_overs
 * reads it line by line: "call" opens a new HandOver, "end" closes it, and each line in between
 * goes to apply_line. apply_line picks a case from the first space-separated field and parses the
 * values with the small helpers above it. A line that does not parse is kept in unparsed rather
 * than stopping the read. parse_lsn and parse_temp_file_name are parsers that tests can also call
 * on their own.
 */
#include "hand_over_record.h"

#include <charconv>
#include <sstream>

#include "tests/support/process.h"

namespace extension_tests {

namespace {

constexpr const char* kRecordFile = "orvik_standin_partial_log_update";

// Succeeds only when from_chars consumes the whole non-empty text without error, so "12x", "ff" in
// base 10, or a value too large for T all fail.
template <typename T>
bool number(std::string_view text, T& out, int base = 10) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Splits on each single space without merging runs, so "a  b" gives "a", "", "b". A trailing space
// adds no empty last field.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    const auto space = line.find(' ');
    out.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return out;
}

// Decodes two hex digits per byte, so "0aff" gives the bytes 0x0a and 0xff. An odd length or a
// non-hex pair gives nullopt.
std::optional<std::string> unhex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    if (!number(hex.substr(i, 2), v, 16)) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

// "<path> <size> <crc32c> <mode>"
std::optional<RecordedFile> file(const std::vector<std::string_view>& f) {
  RecordedFile out;
  if (f.size() != 5) return std::nullopt;
  out.path = f[1];
  if (!number(f[2], out.size) || !number(f[3], out.crc32c, 16) || !number(f[4], out.mode, 8)) return std::nullopt;
  return out;
}

// "<path> <mode>" of a directory.
bool directory(HandOver& h, const std::vector<std::string_view>& f, std::string& path) {
  std::uint32_t mode = 0;
  if (f.size() != 3 || !number(f[2], mode, 8)) return false;
  path = f[1];
  h.dir_modes[path] = mode;
  return true;
}

// One line of a call; false when it does not parse.
bool apply_line(HandOver& h, std::string_view line) {
  const auto f = fields(line);
  const std::string_view key = f.empty() ? std::string_view() : f[0];
  // rest is everything after the key and its space; label, the LSNs, control_file and unreadable
  // paths take it whole.
  const std::string_view rest = line.substr(std::min(line.size(), key.size() + 1));
  if (key == "count") return f.size() == 2 && number(f[1], h.count);
  if (key == "remote" && f.size() == 6) {
    auto& r = h.remote.emplace_back();
    return number(f[2], r.tablespace) && number(f[3], r.database) && number(f[4], r.relfilenode) &&
           number(f[5], r.reserved);
  }
  // kind is parsed as a number and then narrowed to a char.
  if (key == "local" && f.size() == 10) {
    auto& l = h.local.emplace_back();
    unsigned kind = 0;
    bool ok = number(f[2], l.node.tablespace) && number(f[3], l.node.database) && number(f[4], l.node.relfilenode) &&
              number(f[5], l.node.reserved) && number(f[6], l.oid) && number(f[7], l.toast_oid) &&
              number(f[8], l.owner_oid) && number(f[9], kind);
    l.kind = static_cast<char>(kind);
    return ok;
  }
  if (key == "start_lsn" || key == "stop_lsn") {
    auto lsn = parse_lsn(rest);
    (key == "start_lsn" ? h.start_lsn : h.stop_lsn) = lsn.value_or(0);
    return lsn.has_value();
  }
  if (key == "start_timeline") return f.size() == 2 && number(f[1], h.start_timeline);
  if (key == "stop_timeline") return f.size() == 2 && number(f[1], h.stop_timeline);
  if (key == "control_file") {
    auto bytes = unhex(rest);
    h.control_file = bytes.value_or("");
    return bytes.has_value();
  }
  if (key == "label") {
    h.label = rest;
    return true;
  }
  if (key == "temp_file" || key == "scratch_file") {
    auto rf = file(f);
    if (!rf) return false;
    (key == "temp_file" ? h.temp_files : h.scratch_files).push_back(*rf);
    return true;
  }
  if (key == "temp_file_unreadable" || key == "scratch_file_unreadable") {
    (key == "temp_file_unreadable" ? h.temp_files : h.scratch_files).push_back({std::string(rest), 0, 0, false});
    return true;
  }
  if (key == "scratch") return directory(h, f, h.scratch.emplace());
  if (key == "scratch_dir") return directory(h, f, h.scratch_dirs.emplace_back());
  // "scratch_missing" is accepted and changes nothing. Any other key, or a known key with the
  // wrong field count, makes the line unparsed.
  return key == "scratch_missing";
}

}  // namespace

// For example, "1/2A" gives (1 << 32) | 0x2A = 4294967338. Each half must fit in 32 bits.
std::optional<std::uint64_t> parse_lsn(std::string_view text) {
  const auto slash = text.find('/');
  std::uint32_t hi = 0, lo = 0;
  if (slash == std::string_view::npos || !number(text.substr(0, slash), hi, 16) ||
      !number(text.substr(slash + 1), lo, 16))
    return std::nullopt;
  return (std::uint64_t{hi} << 32) | lo;
}

std::vector<HandOver> read_hand_overs(const std::filesystem::path& data_dir) {
  std::vector<HandOver> out;
  std::istringstream in(testsupport::read_file(data_dir / kRecordFile));
  HandOver* current = nullptr;
  // Lines that come before any "call" or after an "end" are ignored, because current is null.
  for (std::string line; std::getline(in, line);) {
    if (line == "call") {
      current = &out.emplace_back();
    } else if (line == "end") {
      current = nullptr;
    } else if (current && !apply_line(*current, line)) {
      current->unparsed.push_back(line);
    }
  }
  return out;
}

// For example, "t12_3456_vm" gives backend 12, relfilenode 3456 and suffix "_vm". At least one
// relfilenode digit is required.
std::optional<TempFileName> parse_temp_file_name(std::string_view name) {
  if (!name.starts_with('t')) return std::nullopt;
  name.remove_prefix(1);
  const auto underscore = name.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  TempFileName out;
  if (!number(name.substr(0, underscore), out.backend)) return std::nullopt;
  name.remove_prefix(underscore + 1);
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (!number(name.substr(0, digits), out.relfilenode)) return std::nullopt;
  out.suffix = name.substr(digits);
  return out;
}

}  // namespace extension_tests
