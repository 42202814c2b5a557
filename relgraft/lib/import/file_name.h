#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace relgraft {

// A decimal number in its one canonical form: digits only, no sign, no
// leading zero (but "0"), within 32 bits.
std::optional<std::uint32_t> parse_strict_u32(std::string_view digits);

struct FileNumber {
  std::uint32_t number = 0;
  std::size_t digits = 0;  // length of the number's text at the start of the name
};

// "16385" or "16385_vm" (also _fsm, _init): the relation file number.
std::optional<FileNumber> check_file_name_with_fork(std::string_view name);

enum class Fork { Main, Fsm, Vm, Init };

struct RelationFileName {
  FileNumber file;
  Fork fork = Fork::Main;
  std::uint32_t segment = 0;  // the number after '.', 0 without one
  // The main fork's first segment: the number alone, no fork, no segment.
  bool main_segment0 = false;
};

// A relation file's name: the file number, an optional fork suffix and an
// optional ".<segment>".
std::optional<RelationFileName> parse_relation_file_name(std::string_view name);

// The suffix of a fork's file name: "", "_fsm", "_vm" or "_init".
std::string_view fork_suffix(Fork fork);

}  // namespace relgraft
