/*
 * Turns the arguments after the program name into a params::Opt, or into an Exit carrying status
 * and text. Parser walks the arguments left to right, sending each to the positional, long-option
 * or short-cluster handler, and every option then goes through occur, which handles help and
 * version, records the first index in seen_, checks UTF-8 and applies the value. Help or version
 * ends parsing at once, so arguments after it are never examined. After the walk, conflicts are
 * checked from seen_, and PGDATA fills a missing data directory last.
 */
#include "bootstrap/cli/parser.h"

#include <map>

#include "bootstrap/cli/option_table.h"
#include "bootstrap/cli/usage.h"
#include "bootstrap/utf8_check.h"

namespace orvik_bootstrap::cli {

namespace {

// Status 1 with nothing on standard output; the message goes to standard error wrapped with the
// usage line.
Exit reject(std::string_view message) { return Exit{1, "", error_text(message)}; }

// An empty alias is skipped so that an empty name can never match an option without an alias.
const OptionDef* find_long(std::string_view name) {
  for (const auto& option : options())
    if (option.long_name == name || (!option.alias.empty() && option.alias == name)) return &option;
  return nullptr;
}

const OptionDef* find_short(char c) {
  for (const auto& option : options())
    if (option.short_name == c) return &option;
  return nullptr;
}

// A following argument that begins with "-" is another option, not a value.
bool looks_like_option(std::string_view arg) { return arg.size() > 1 && arg.front() == '-'; }

std::string in_quotes(std::string_view s) { return "'" + std::string(s) + "'"; }

class Parser {
 public:
  Parser(std::span<const std::string> args) : args_(args) {}

  Outcome run(const std::optional<std::string>& pgdata);

 private:
  // Each step gives an Exit when the process must end.
  std::optional<Exit> take_long(std::size_t& i);
  std::optional<Exit> take_short_cluster(std::size_t& i);
  std::optional<Exit> take_positional(std::size_t i);
  std::optional<Exit> occur(const OptionDef& option, std::size_t index, std::optional<std::string_view> value);
  std::optional<Exit> check_conflicts() const;

  std::span<const std::string> args_;
  params::Opt opt_;
  // Keys are views into the static table's names (or the literal ""), so they outlive the parser.
  std::map<std::string_view, std::size_t> seen_;  // long name ("" for the positional) -> argument index
};

// Help and version return before the duplicate check, so "-h -h" still prints the help. A second
// use of any other option is rejected before its value is looked at. Flags get an empty value.
std::optional<Exit> Parser::occur(const OptionDef& option, std::size_t index,
                                  std::optional<std::string_view> value) {
  if (option.action == Action::Help) return Exit{0, help_text(), ""};
  if (option.action == Action::Version) return Exit{0, version_text(), ""};
  if (!seen_.emplace(option.long_name, index).second)
    return reject("the argument " + in_quotes(option_display(option)) + " cannot be used multiple times");
  std::string_view v = value.value_or("");
  if (option.value == ValueKind::Text && !bootstrap::is_valid_utf8(v))
    return reject("invalid value " + in_quotes(v) + " for " + in_quotes(option_display(option)) +
                  ": invalid UTF-8 was detected");
  if (auto applied = option.apply(opt_, v); !applied)
    return reject("invalid value " + in_quotes(v) + " for " + in_quotes(option_display(option)) + ": " +
                  applied.error());
  return std::nullopt;
}

// "--encoding=UTF8" splits into body "encoding" and value "UTF8"; "--encoding UTF8" instead
// consumes the next argument by advancing i. "--encoding=" gives an empty inline value that still
// reaches apply.
std::optional<Exit> Parser::take_long(std::size_t& i) {
  std::string_view arg = args_[i];
  std::string_view body = arg.substr(2);
  std::optional<std::string_view> inline_value;
  if (auto eq = body.find('='); eq != std::string_view::npos) {
    inline_value = body.substr(eq + 1);
    body = body.substr(0, eq);
  }
  const OptionDef* option = find_long(body);
  // Only the name part is quoted: for "--bogus=1" the message shows '--bogus'.
  if (option == nullptr) return reject("unexpected argument " + in_quotes(arg.substr(0, body.size() + 2)) + " found");
  if (!option->takes_value()) {
    if (inline_value)
      return reject("unexpected value " + in_quotes(*inline_value) + " for " + in_quotes(option_display(*option)) +
                    " found; no more were expected");
    return occur(*option, i, std::nullopt);
  }
  // The option's own index is kept, not the value's, so conflict ordering compares where options
  // appear.
  const std::size_t at = i;
  if (!inline_value) {
    // A next argument such as "-x" is refused as a value, while a lone "-" is accepted.
    if (i + 1 >= args_.size() || looks_like_option(args_[i + 1]))
      return reject("a value is required for " + in_quotes(option_display(*option)) + " but none was supplied");
    inline_value = args_[++i];
  }
  return occur(*option, at, inline_value);
}

// "-dsn" sets three flags at one index; in "-dDdir" debug is set, then D takes "dir" and the
// cluster ends there.
std::optional<Exit> Parser::take_short_cluster(std::size_t& i) {
  std::string_view arg = args_[i];
  const std::size_t at = i;
  for (std::size_t j = 1; j < arg.size(); ++j) {
    const OptionDef* option = find_short(arg[j]);
    if (option == nullptr) return reject("unexpected argument " + in_quotes(std::string("-") + arg[j]) + " found");
    if (!option->takes_value()) {
      if (auto exit = occur(*option, at, std::nullopt)) return exit;
      continue;
    }
    // The rest of the argument is the value (-Ddir); else the next argument (-D dir).
    std::string_view rest = arg.substr(j + 1);
    if (rest.empty()) {
      if (i + 1 >= args_.size() || looks_like_option(args_[i + 1]))
        return reject("a value is required for " + in_quotes(option_display(*option)) + " but none was supplied");
      rest = args_[++i];
    }
    return occur(*option, at, rest);
  }
  return std::nullopt;
}

std::optional<Exit> Parser::take_positional(std::size_t i) {
  // A second positional is reported as an unexpected argument, the same wording as an unknown
  // option.
  if (!seen_.emplace("", i).second) return reject("unexpected argument " + in_quotes(args_[i]) + " found");
  if (auto applied = positional().apply(opt_, args_[i]); !applied)
    return reject("invalid value " + in_quotes(args_[i]) + " for " + in_quotes(positional_display()) + ": " +
                  applied.error());
  return std::nullopt;
}

// Only the first conflicting pair in table order is reported.
std::optional<Exit> Parser::check_conflicts() const {
  auto display = [](std::string_view name) {
    return name.empty() ? positional_display() : option_display(*find_long(name));
  };
  for (const auto& c : conflicts()) {
    auto a = seen_.find(c.first);
    auto b = seen_.find(c.second);
    if (a == seen_.end() || b == seen_.end()) continue;
    // Name the later one first: it is the one that cannot be added.
    auto [later, earlier] = a->second > b->second ? std::pair(c.first, c.second) : std::pair(c.second, c.first);
    return reject("the argument " + in_quotes(display(later)) + " cannot be used with " + in_quotes(display(earlier)));
  }
  return std::nullopt;
}

// The handlers advance i through their reference when they consume a value, so the loop's
// increment skips that value.
Outcome Parser::run(const std::optional<std::string>& pgdata) {
  bool only_positionals = false;
  for (std::size_t i = 0; i < args_.size(); ++i) {
    std::string_view arg = args_[i];
    std::optional<Exit> exit;
    // An empty argument or a lone "-" counts as positional, as does everything after "--".
    if (only_positionals || arg.empty() || arg == "-" || arg.front() != '-') {
      exit = take_positional(i);
    } else if (arg == "--") {
      only_positionals = true;
    } else if (arg.starts_with("--")) {
      exit = take_long(i);
    } else {
      exit = take_short_cluster(i);
    }
    if (exit) return *exit;
  }
  if (auto exit = check_conflicts()) return *exit;

  // The fallback runs after the conflict check, so a PGDATA value never clashes with the
  // positional or --data-dir.
  if (!opt_.orvik_data && !opt_.data_dir) {
    // PGDATA fills in only when the command line names no data directory; an
    // empty value counts as unset.
    if (!pgdata || pgdata->empty())
      return reject("no data directory given: pass " + positional_display() + " or --data-dir, or set PGDATA");
    opt_.orvik_data = std::filesystem::path(*pgdata);
  }
  return std::move(opt_);
}

}  // namespace

Outcome parse_command_line(std::span<const std::string> args, const std::optional<std::string>& pgdata) {
  return Parser(args).run(pgdata);
}

}  // namespace orvik_bootstrap::cli
