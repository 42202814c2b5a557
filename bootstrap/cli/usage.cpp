/*
 * Builds the help, version and error texts from the option table; option_display and
 * positional_display also name options inside the parser's messages. help_text makes one
 * two-column row per option, pads every left column to the widest one, and puts the positional row
 * first.
 */
#include "bootstrap/cli/usage.h"

#include <algorithm>
#include <vector>

#include "bootstrap/cli/option_table.h"

namespace orvik_bootstrap::cli {

namespace {

// Options without a short letter get four spaces, which line up with the width of "-X, ".
std::string left_column(const OptionDef& option) {
  std::string s = "  ";
  if (option.short_name != '\0') {
    s += '-';
    s += option.short_name;
    s += ", ";
  } else {
    s += "    ";
  }
  s += option_display(option);
  return s;
}

std::string right_column(const OptionDef& option) {
  std::string s(option.help);
  if (!option.default_text.empty()) s += " [default: " + std::string(option.default_text) + "]";
  if (!option.env.empty()) s += " [env: " + std::string(option.env) + "]";
  if (!option.alias.empty()) s += " [aliases: --" + std::string(option.alias) + "]";
  return s;
}

// help_text makes width at least every left column's size, so the padding cannot underflow; with
// width 30 and a left of 20 characters the row gets 12 spaces.
void append_row(std::string& out, const std::string& left, std::size_t width, const std::string& right) {
  out += left;
  out.append(width - left.size() + 2, ' ');
  out += right;
  out += '\n';
}

}  // namespace

std::string option_display(const OptionDef& option) {
  std::string s = "--" + std::string(option.long_name);
  if (option.takes_value()) s += " <" + std::string(option.value_name) + ">";
  return s;
}

// Brackets mark the data directory argument as optional, since --data-dir or PGDATA can supply it.
std::string positional_display() { return "[" + std::string(positional().value_name) + "]"; }

std::string usage_line() {
  return "Usage: " + std::string(kProgramName) + " [OPTIONS] " + positional_display();
}

std::string help_text() {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& option : options()) rows.emplace_back(left_column(option), right_column(option));
  const std::string arg_left = "  " + positional_display();
  std::size_t width = arg_left.size();
  for (const auto& row : rows) width = std::max(width, row.first.size());

  std::string out = usage_line() + "\n\nArguments:\n";
  append_row(out, arg_left, width, std::string(positional().help));
  out += "\nOptions:\n";
  for (const auto& [left, right] : rows) append_row(out, left, width, right);
  return out;
}

std::string version_text() { return std::string(kProgramName) + " " + std::string(kProgramVersion) + "\n"; }

// Every rejection repeats the usage line and points to --help.
std::string error_text(std::string_view message) {
  return "error: " + std::string(message) + "\n\n" + usage_line() + "\n\nFor more information, try '--help'.\n";
}

}  // namespace orvik_bootstrap::cli
