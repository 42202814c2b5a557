/*
 * Produces the data directory's text files from templates in the share directory. TokenScanner
 * applies a Replacements list to one line at a time, substitute_params reads a file line by line
 * through one scanner into a single string, and make_file_by_sample writes that string to its
 * destination. orvik_conf_replacements and orvik_hba_replacements derive their lists from the
 * options and the probed ConfChoices. write_config_files writes orvik.conf, orvik.auto.conf,
 * orvik_hba.conf and three plain copies in that order, stopping at the first failure and leaving
 * the files already written in place.
 */
#include "bootstrap/datadir/config_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bootstrap/datadir/data_dirs.h"
#include "bootstrap/fs_util.h"
#include "bootstrap/datadir/bootstrap.h"
#include "bootstrap/params/params.h"
#include "bootstrap/datadir/quoting.h"
#include "bootstrap/utf8_check.h"
#include "i18n/i18n.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::bootstrap {

namespace {

using params::AuthMethod;

// Deleter for unique_ptr, so the file is closed on every return from substitute_params, the
// read-error return included.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// True only when md5 is chosen for local or host connections and neither of them uses
// scram-sha-256. For example, local md5 with host scram gives false, and the sample's commented
// default is left alone.
bool md5_without_scram(const params::Opt& opt) {
  const AuthMethod local = opt.local_method(), host = opt.host_method();
  const bool md5 = local == AuthMethod::Md5 || host == AuthMethod::Md5;
  const bool scram = local == AuthMethod::ScramSha256 || host == AuthMethod::ScramSha256;
  return md5 && !scram;
}

// Copies `name`.sample into the data directory with an empty list, so lines change only in their
// endings and in invalid UTF-8 lines becoming empty.
Result<void> copy_sample(const library::DataFilePaths& paths, const params::Opt& opt, std::string_view name) {
  std::string sample(name);
  sample += ".sample";
  return make_file_by_sample(paths.file(sample), opt.get_data_dir() / name, opt.allow_group_access, {});
}

}  // namespace

// Marks the first byte of each non-empty search text. Empty texts are never marked and never
// match, because an empty match would leave i where it is and repeat without end.
TokenScanner::TokenScanner(const Replacements& list) : list_(list) {
  for (const auto& pair : list)
    if (!pair.first.empty()) may_start_[static_cast<unsigned char>(pair.first.front())] = true;
}

void TokenScanner::substitute(std::string_view line, std::string& out) const {
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    // Most bytes start no token: skip them without looking at the list.
    if (!may_start_[static_cast<unsigned char>(line[i])]) {
      ++i;
      continue;
    }
    // A marked byte may still start no pair's text; it is then skipped like any other byte.
    const auto* hit = match(line.substr(i));
    if (!hit) {
      ++i;
      continue;
    }
    // The bytes from `copied` up to the match go out unchanged, then the replacement, and the scan
    // resumes after the matched text. Example with {"@a@", "x"}: "1@a@2" appends "1", then "x",
    // and the trailing "2" at the end.
    out.append(line.substr(copied, i - copied));
    out += hit->second;
    i += hit->first.size();
    copied = i;
  }
  out.append(line.substr(copied));
}

// Returns the first pair in list order whose text starts `rest`, so when two texts share a prefix,
// the one listed earlier wins.
const std::pair<std::string, std::string>* TokenScanner::match(std::string_view rest) const {
  for (const auto& pair : list_)
    if (!pair.first.empty() && rest.starts_with(pair.first)) return &pair;
  return nullptr;
}

// Builds a scanner for this one line; substitute_params instead builds one scanner for the whole
// file.
std::string substitute_line(std::string_view line, const Replacements& list) {
  std::string out;
  out.reserve(line.size());
  TokenScanner(list).substitute(line, out);
  return out;
}

Result<std::string> substitute_params(const fs::path& file, const Replacements& list) {
  // The "e" flag opens the file close-on-exec, so child processes started later do not inherit the
  // descriptor.
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rbe"));
  if (!in) return std::unexpected(error::last_io_error_at(error::PathAction::Open, file));
  const TokenScanner scanner(list);
  std::string text;
  // The replacements are short: room for the file and a little more saves regrowing a large script.
  struct stat st;
  // Example: a 64000-byte file reserves 64000 + 1000 + 64 = 65064 bytes. When fstat fails or the
  // file is empty, nothing is reserved and the string grows as needed.
  if (::fstat(::fileno(in.get()), &st) == 0 && st.st_size > 0)
    text.reserve(static_cast<std::size_t>(st.st_size) + static_cast<std::size_t>(st.st_size) / 64 + 64);
  char* buf = nullptr;
  std::size_t cap = 0;
  // Owns getline's buffer, so it is freed on every return.
  std::unique_ptr<char, decltype(&std::free)> owner(nullptr, &std::free);
  while (true) {
    errno = 0;
    ssize_t n = ::getline(&buf, &cap, in.get());
    // getline may have reused or reallocated the old buffer, so it is released first and reset
    // never frees it; the owner then takes whatever buf points at now.
    owner.release();
    owner.reset(buf);
    // A negative count means end of file or an error, and ferror tells the two apart.
    if (n < 0) {
      // A read error is reported, never retried: it would recur at the same place.
      if (std::ferror(in.get())) return std::unexpected(error::last_io_error_at(error::PathAction::Read, file));
      break;
    }
    std::string_view line(buf, static_cast<std::size_t>(n));
    // Strips one line feed, then one carriage return. "a\r\n" becomes "a", and so does a last line
    // "a\r" with no line feed.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // An invalid line adds only its line feed, so the output keeps the file's line count.
    if (is_valid_utf8(line)) scanner.substitute(line, text);
    text += '\n';
  }
  return text;
}

// A failed read returns before the destination is touched.
Result<void> make_file_by_sample(const fs::path& sample, const fs::path& destination, bool group_access,
                                 const Replacements& list) {
  auto content = substitute_params(sample, list);
  if (!content) return std::unexpected(content.error());
  return write_whole_file(destination, *content, group_access ? 0640 : 0600, true);
}

// Five segments. Example: 16 gives 80, so "80MB"; 1024 gives 5120, a multiple of 1024, so "5GB".
std::string min_wal_size(std::uint32_t segment_mb) {
  const std::uint64_t m = 5ull * segment_mb;
  if (m % 1024 == 0) return std::to_string(m / 1024) + "GB";
  return std::to_string(m) + "MB";
}

// Sixty-four segments. GB is chosen by segment_mb % 16 because 64 × 16 = 1024. Example: 16 gives
// 1024, so "1GB"; 8 gives 512, so "512MB"; 32 gives 2048, so "2GB".
std::string max_wal_size(std::uint32_t segment_mb) {
  const std::uint64_t x = 64ull * segment_mb;
  if (segment_mb % 16 == 0) return std::to_string(x / 1024) + "GB";
  return std::to_string(x) + "MB";
}

// Each pair must match a commented default line of the sample exactly as written; a sample line
// with other spacing or another value is left as it is. Some pairs keep the line commented and
// change only the value shown.
Replacements orvik_conf_replacements(const params::Opt& opt, const ConfChoices& c) {
  const auto& lc = opt.locale_config;
  Replacements list = {
      {"#max_connections = 100", "max_connections = " + std::to_string(c.max_connections)},
      {"#shared_buffers = 128MB", "shared_buffers = " + c.shared_buffers},
      {"#unix_socket_directories = '/tmp'", "#unix_socket_directories = '/tmp'"},
      {"#min_wal_size = 80MB", "min_wal_size = " + min_wal_size(opt.wal_seg_size_mb)},
      {"#max_wal_size = 1GB", "max_wal_size = " + max_wal_size(opt.wal_seg_size_mb)},
      {"#lc_messages = 'C'", "lc_messages = " + quoting::conf_value(lc.lc_messages)},
      {"#lc_monetary = 'C'", "lc_monetary = " + quoting::conf_value(lc.lc_monetary)},
      {"#lc_numeric = 'C'", "lc_numeric = " + quoting::conf_value(lc.lc_numeric)},
      {"#lc_time = 'C'", "lc_time = " + quoting::conf_value(lc.lc_time)},
      {"#datestyle = 'iso, mdy'", "datestyle = 'iso, " + c.date_order + "'"},
      {"#default_text_search_config = 'pg_catalog.simple'",
       "default_text_search_config = " + quoting::conf_value("pg_catalog." + opt.text_search_config)},
      {"#timezone = 'GMT'", "timezone = " + quoting::conf_value(c.time_zone)},
      {"#log_timezone = 'GMT'", "log_timezone = " + quoting::conf_value(c.time_zone)},
      {"#dynamic_shared_memory_type = posix", "dynamic_shared_memory_type = posix"},
      {"#bgwriter_flush_after = 0", "#bgwriter_flush_after = 512kB"},
      {"#checkpoint_flush_after = 0", "#checkpoint_flush_after = 256kB"},
      {"#effective_io_concurrency = 0", "#effective_io_concurrency = 1"},
  };
  if (md5_without_scram(opt)) list.emplace_back("#password_encryption = scram-sha-256", "password_encryption = md5");
  // Server log files get group read when the data directory allows group access, the same choice
  // file_mode makes.
  if (opt.allow_group_access) list.emplace_back("#log_file_mode = 0600", "log_file_mode = 0640");
  return list;
}

// @remove-line-for-nolocal@ is replaced by nothing, so the rest of each such line stays in the
// file. @authcomment@ becomes a warning only when either method is trust.
Replacements orvik_hba_replacements(const params::Opt& opt) {
  const AuthMethod local = opt.local_method(), host = opt.host_method();
  const bool trust = local == AuthMethod::Trust || host == AuthMethod::Trust;
  return {
      {"@remove-line-for-nolocal@", ""},
      {"@authmethodhost@", std::string(params::option_text(host))},
      {"@authmethodlocal@", std::string(params::option_text(local))},
      {"@authcomment@", trust ? i18n::I18n::i18n("warning_auth_trust") : std::string()},
  };
}

Result<void> write_config_files(const params::Opt& opt, const library::DataFilePaths& paths,
                                const ConfChoices& choices) {
  const fs::path& data_dir = opt.get_data_dir();
  if (auto r = make_file_by_sample(paths.file("orvik.conf.sample"), data_dir / "orvik.conf",
                                   opt.allow_group_access, orvik_conf_replacements(opt, choices));
      !r)
    return r;

  const fs::path auto_conf = data_dir / "orvik.auto.conf";
  const std::string auto_text =
      i18n::I18n::i18n("print_dont_edit1") + "\n" + i18n::I18n::i18n("print_dont_edit2") + "\n";
  // orvik.auto.conf comes from two translated lines rather than a sample, with file_mode's bits.
  if (auto r = write_whole_file(auto_conf, auto_text, file_mode(opt), true); !r) return r;

  if (auto r = make_file_by_sample(paths.file("orvik_hba.conf.sample"), data_dir / "orvik_hba.conf",
                                   opt.allow_group_access, orvik_hba_replacements(opt));
      !r)
    return r;

  if (auto r = setup_metrics_config(opt, paths); !r) return r;
  if (auto r = setup_ozs_config(opt, paths); !r) return r;
  return setup_orvik_ident(opt, paths);
}

Result<void> setup_metrics_config(const params::Opt& opt, const library::DataFilePaths& paths) {
  return copy_sample(paths, opt, "metrics_config.toml");
}

Result<void> setup_ozs_config(const params::Opt& opt, const library::DataFilePaths& paths) {
  return copy_sample(paths, opt, "ozs2_config.toml");
}

Result<void> setup_orvik_ident(const params::Opt& opt, const library::DataFilePaths& paths) {
  return copy_sample(paths, opt, "orvik_ident.conf");
}

}  // namespace orvik_bootstrap::bootstrap
