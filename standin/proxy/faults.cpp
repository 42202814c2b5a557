#include "standin/proxy/faults.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace standin_proxy {

namespace {

constexpr std::size_t kMaxControlFile = 1 << 20;
// A pg_control entry is one 8 kB block.
constexpr std::uint32_t kControlEntrySize = 8192;

template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::expected<void, std::string> apply_fault_line(Faults& faults, std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == '#') return {};
  const auto space = line.find_first_of(" \t");
  const std::string_view name = line.substr(0, space);
  const std::string_view value = space == std::string_view::npos ? std::string_view() : trim(line.substr(space));
  const auto bad = [&] { return std::unexpected("bad fault line: " + std::string(line)); };
  if (name == "drop_after_bytes") {
    auto n = number<std::uint64_t>(value);
    if (!n) return bad();
    faults.drop_after_bytes = n;
  } else if (name == "cut_control") {
    auto n = number<std::uint32_t>(value);
    if (!n || *n >= kControlEntrySize) return bad();
    faults.cut_control = n;
  } else if (name == "bad_tar_header") {
    faults.bad_tar_header = std::string(value);
  } else if (name == "unknown_message") {
    if (value.size() != 1) return bad();
    faults.unknown_message = value.front();
  } else if (name == "run_before_backup") {
    if (value.empty()) return bad();
    faults.run_before_backup.emplace_back(value);
  } else {
    return std::unexpected("unknown fault: " + std::string(name));
  }
  return {};
}

std::string control_text(const Faults& faults) {
  std::string out;
  if (faults.drop_after_bytes) out += "drop_after_bytes " + std::to_string(*faults.drop_after_bytes) + "\n";
  if (faults.cut_control) out += "cut_control " + std::to_string(*faults.cut_control) + "\n";
  if (faults.bad_tar_header) out += "bad_tar_header " + *faults.bad_tar_header + "\n";
  if (faults.unknown_message) out += std::string("unknown_message ") + *faults.unknown_message + "\n";
  for (std::string sql : faults.run_before_backup) {
    for (char& c : sql)
      if (c == '\n' || c == '\r') c = ' ';
    out += "run_before_backup " + sql + "\n";
  }
  return out;
}

std::expected<Faults, std::string> read_faults(const Faults& defaults, const std::string& control_path) {
  Faults faults = defaults;
  if (control_path.empty()) return faults;
  std::ifstream in(control_path, std::ios::binary);
  if (!in) return faults;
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
