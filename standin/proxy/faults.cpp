/*
 * Parses fault lines, each a name and a value, into a Faults set. It can also write that set back
 * in the same line forms and turn it into a TarRewriter plan. apply_fault_line handles the faults
 * whose value is taken whole and passes the rest to apply_entry_fault, which splits the value into
 * words. read_faults starts from the defaults and applies the control file line by line. Lines for
 * list faults append to the list; lines for single-valued faults replace any earlier value.
 */
#include "standin/proxy/faults.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace standin_proxy {

namespace {

// The control file is read up to 1 << 20 bytes.
constexpr std::size_t kMaxControlFile = 1 << 20;
// A pg_control entry is one 8 kB block.
constexpr std::uint32_t kControlEntrySize = 8192;
// What the proxy holds or makes of one entry stays small.
constexpr std::uint64_t kMaxEntrySize = 64 << 20;
constexpr std::uint64_t kMaxSegmentSize = 1 << 20;
constexpr std::uint32_t kMaxSegments = 100000;
constexpr std::uint32_t kMaxRepeats = 100;
// kMaxTarName bounds the lengths of entry paths the proxy injects.
constexpr std::size_t kMaxTarName = 100;

template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: empty text or trailing characters such as "12x" are rejected.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The blank-separated words of a value.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    // Only spaces and tabs separate words.
    const auto start = s.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    s.remove_prefix(start);
    const auto end = s.find_first_of(" \t");
    out.push_back(s.substr(0, end));
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  }
  return out;
}

std::optional<std::uint32_t> octal(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
  // The value must be plain octal digits no larger than 07777777; for example, "0644" passes and
  // "8" fails.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 07777777) return std::nullopt;
  return value;
}

std::optional<std::string> unhex(std::string_view text) {
  // Each byte takes two hex digits, so empty or odd-length text is rejected; "0aff" gives the two
  // bytes 0x0a and 0xff.
  if (text.empty() || text.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out += static_cast<char>(value);
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The digits are lower case, and unhex reads them back to the same bytes.
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

std::string octal_text(std::uint32_t value) {
  char text[16];
  // The value is printed without a leading zero, which octal() still reads back correctly.
  std::snprintf(text, sizeof text, "%o", value);
  return text;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The faults that choose archive entries, and those that add some.
std::expected<void, std::string> apply_entry_fault(Faults& faults, std::string_view name,
                                                   const std::vector<std::string_view>& w, std::string_view line) {
  // The error text quotes the whole trimmed line.
  const auto bad = [&] { return std::unexpected("bad fault line: " + std::string(line)); };
  const auto arity = [&](std::size_t n) { return w.size() == n; };
  if (name == "entry_mode") {
    auto mode = arity(2) ? octal(w[1]) : std::nullopt;
    if (!mode) return bad();
    faults.entry_mode.emplace_back(std::string(w[0]), *mode);
  } else if (name == "drop_entry") {
    if (!arity(1)) return bad();
    faults.drop_entry.emplace_back(w[0]);
  } else if (name == "repeat_entry") {
    auto times = arity(2) ? number<std::uint32_t>(w[1]) : std::nullopt;
    if (!times || *times < 1 || *times > kMaxRepeats) return bad();
    // A later repeat_entry line replaces any earlier one; the count must be between 1 and
    // kMaxRepeats.
    faults.repeat_entry.emplace(std::string(w[0]), *times);
  } else if (name == "resize_entry") {
    auto size = arity(2) ? number<std::uint64_t>(w[1]) : std::nullopt;
    if (!size || *size > kMaxEntrySize) return bad();
    faults.resize_entry.emplace(std::string(w[0]), *size);
  } else if (name == "control_bytes") {
    auto offset = arity(2) ? number<std::uint32_t>(w[0]) : std::nullopt;
    auto bytes = arity(2) ? unhex(w[1]) : std::nullopt;
    // The patched bytes must fit inside the 8192-byte control entry; for example, offset 8190 with
    // three bytes is rejected.
    if (!offset || !bytes || *offset + bytes->size() > kControlEntrySize) return bad();
    faults.control_bytes.emplace(*offset, *bytes);
  } else if (name == "inject_entry") {
    auto size = arity(3) ? number<std::uint64_t>(w[1]) : std::nullopt;
    auto mode = arity(3) ? octal(w[2]) : std::nullopt;
    if (!size || !mode || *size > kMaxEntrySize || w[0].size() > kMaxTarName) return bad();
    faults.inject_entry.push_back({std::string(w[0]), *size, *mode});
  } else if (name == "inject_segments") {
    auto count = arity(3) ? number<std::uint32_t>(w[1]) : std::nullopt;
    auto size = arity(3) ? number<std::uint64_t>(w[2]) : std::nullopt;
    // The path must leave seven more characters within kMaxTarName.
    if (!count || !size || *count > kMaxSegments || *size > kMaxSegmentSize || w[0].size() + 7 > kMaxTarName)
      return bad();
    faults.inject_segments = TarRewriter::Segments{std::string(w[0]), *count, *size};
  } else {
    return std::unexpected("unknown fault: " + std::string(name));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> apply_fault_line(Faults& faults, std::string_view line) {
  line = trim(line);
  // Blank lines and lines starting with '#' are ignored after trimming.
  if (line.empty() || line.front() == '#') return {};
  const auto space = line.find_first_of(" \t");
  const std::string_view name = line.substr(0, space);
  // The value is everything after the first blank, trimmed, so a run_before_backup statement keeps
  // its inner spaces.
  const std::string_view value = space == std::string_view::npos ? std::string_view() : trim(line.substr(space));
  const auto bad = [&] { return std::unexpected("bad fault line: " + std::string(line)); };
  if (name == "drop_after_bytes") {
    auto n = number<std::uint64_t>(value);
    if (!n) return bad();
    // A later line replaces the earlier value.
    faults.drop_after_bytes = n;
  } else if (name == "stall_after_bytes") {
    auto n = number<std::uint64_t>(value);
    if (!n) return bad();
    faults.stall_after_bytes = n;
  } else if (name == "cut_control") {
    auto n = number<std::uint32_t>(value);
    // The cut point must fall inside the entry, below 8192.
    if (!n || *n >= kControlEntrySize) return bad();
    faults.cut_control = n;
  } else if (name == "bad_tar_header") {
    // Any value is accepted here, including an empty one.
    faults.bad_tar_header = std::string(value);
  } else if (name == "unknown_message") {
    if (value.size() != 1) return bad();
    faults.unknown_message = value.front();
  } else if (name == "run_before_backup") {
    if (value.empty()) return bad();
    faults.run_before_backup.emplace_back(value);
  } else {
    // Names not handled above go to apply_entry_fault, which also reports unknown names.
    return apply_entry_fault(faults, name, words(value), line);
  }
  return {};
}

std::string control_text(const Faults& faults) {
  std::string out;
  if (faults.drop_after_bytes) out += "drop_after_bytes " + std::to_string(*faults.drop_after_bytes) + "\n";
  if (faults.stall_after_bytes) out += "stall_after_bytes " + std::to_string(*faults.stall_after_bytes) + "\n";
  if (faults.cut_control) out += "cut_control " + std::to_string(*faults.cut_control) + "\n";
  if (faults.bad_tar_header) out += "bad_tar_header " + *faults.bad_tar_header + "\n";
  if (faults.unknown_message) out += std::string("unknown_message ") + *faults.unknown_message + "\n";
  // Each statement is copied, so replacing newlines leaves the Faults unchanged. A newline would
  // otherwise split the line when the text is read back.
  for (std::string sql : faults.run_before_backup) {
    for (char& c : sql)
      if (c == '\n' || c == '\r') c = ' ';
    out += "run_before_backup " + sql + "\n";
  }
  for (const auto& [path, mode] : faults.entry_mode) out += "entry_mode " + path + " " + octal_text(mode) + "\n";
  for (const auto& path : faults.drop_entry) out += "drop_entry " + path + "\n";
  if (const auto& r = faults.repeat_entry) out += "repeat_entry " + r->first + " " + std::to_string(r->second) + "\n";
  if (const auto& r = faults.resize_entry) out += "resize_entry " + r->first + " " + std::to_string(r->second) + "\n";
  if (const auto& c = faults.control_bytes) out += "control_bytes " + std::to_string(c->first) + " " + hex(c->second) + "\n";
  for (const auto& e : faults.inject_entry)
    out += "inject_entry " + e.path + " " + std::to_string(e.size) + " " + octal_text(e.mode) + "\n";
  if (const auto& s = faults.inject_segments)
    out += "inject_segments " + s->path + " " + std::to_string(s->count) + " " + std::to_string(s->size) + "\n";
  return out;
}

TarRewriter::Plan Faults::plan(bool main_archive) const {
  // Faults that edit entries go into both kinds of archive; injected entries and segments go only
  // into the main archive.
  TarRewriter::Plan plan{cut_control, bad_tar_header};
  plan.entry_mode = entry_mode;
  plan.drop_entry = drop_entry;
  plan.repeat_entry = repeat_entry;
  plan.resize_entry = resize_entry;
  plan.control_bytes = control_bytes;
  if (main_archive) {
    plan.inject = inject_entry;
    plan.inject_segments = inject_segments;
  }
  return plan;
}

std::expected<Faults, std::string> read_faults(const Faults& defaults, const std::string& control_path) {
  Faults faults = defaults;
  if (control_path.empty()) return faults;
  std::ifstream in(control_path, std::ios::binary);
  // A file that is missing or cannot be opened leaves the defaults in place and is not an error.
  if (!in) return faults;
  // One byte more than the limit is read, so an oversized file shows up as a longer read.
  std::string content(kMaxControlFile + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (content.size() > kMaxControlFile) return std::unexpected("control file too large: " + control_path);
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);)
    if (auto r = apply_fault_line(faults, line); !r) return std::unexpected(r.error());
  return faults;
}

}  // namespace standin_proxy
