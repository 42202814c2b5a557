/*
 * Parses relation file names strictly, so each name has one reading: the number, then a fork
 * suffix, then a segment after a dot.
 */
#include "relgraft/lib/import/file_name.h"

#include <utility>

namespace relgraft {

std::optional<std::uint32_t> parse_strict_u32(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Overflow fails rather than wraps: "4294967296" exceeds 32 bits and gives none.
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint32_t>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

std::optional<FileNumber> check_file_name_with_fork(std::string_view name) {
  if (auto number = parse_strict_u32(name)) return FileNumber{*number, name.size()};
  // Only the first underscore splits, so "16385_vm_x" fails on its fork "vm_x".
  const std::size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  const std::string_view fork = name.substr(underscore + 1);
  if (fork != "vm" && fork != "fsm" && fork != "init") return std::nullopt;
  auto number = parse_strict_u32(name.substr(0, underscore));
  if (!number) return std::nullopt;
  return FileNumber{*number, underscore};
}

namespace {

constexpr std::pair<std::string_view, Fork> kForks[] = {
    {"", Fork::Main}, {"_fsm", Fork::Fsm}, {"_vm", Fork::Vm}, {"_init", Fork::Init}};

}  // namespace

std::optional<RelationFileName> parse_relation_file_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  std::optional<std::uint32_t> segment = 0;
  // A dot needs a strict number after it: "16385." and "16385.01" both fail.
  if (dot != std::string_view::npos && !(segment = parse_strict_u32(name.substr(dot + 1)))) return std::nullopt;
  const std::string_view base = name.substr(0, dot);
  auto file = check_file_name_with_fork(base);
  if (!file) return std::nullopt;
  RelationFileName out{*file};
  // The part after the number's digits picks the fork; check_file_name_with_fork has already
  // allowed only these suffixes.
  for (const auto& [suffix, fork] : kForks)
    if (base.substr(file->digits) == suffix) out.fork = fork;
  out.segment = *segment;
  // "16385.0" has segment 0 yet is not main_segment0, since it carries a dot.
  out.main_segment0 = dot == std::string_view::npos && out.fork == Fork::Main;
  return out;
}

std::string_view fork_suffix(Fork fork) {
  for (const auto& [suffix, f] : kForks)
    if (f == fork) return suffix;
  return "";
}

}  // namespace relgraft
