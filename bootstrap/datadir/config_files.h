#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bootstrap/error.h"
#include "bootstrap/install/library.h"

namespace orvik_bootstrap::params { struct Opt; }

namespace orvik_bootstrap::bootstrap {

// Pairs of (text to find, replacement), applied to each line in list order.
using Replacements = std::vector<std::pair<std::string, std::string>>;

// Applies a list of replacements to lines in one pass: at each position the
// first pair in list order whose text starts there is replaced, and the scan
// goes on after it, so a replacement's own text (a user or locale name) is
// never rewritten by a later pair. It refers to `list`, which must outlive it.
class TokenScanner {
 public:
  explicit TokenScanner(const Replacements& list);
  // Appends the line with the replacements applied to `out`.
  void substitute(std::string_view line, std::string& out) const;

 private:
  const std::pair<std::string, std::string>* match(std::string_view rest) const;

  const Replacements& list_;
  std::array<bool, 256> may_start_{};
};

// Every occurrence of every pair's text in one line (see TokenScanner).
std::string substitute_line(std::string_view line, const Replacements& list);

// A text file's lines, each with the replacements applied and followed by one
// line feed (a carriage return before the line feed is dropped, and a last line
// without one gets it). A line that is not valid UTF-8 becomes an empty line.
// One text rather than a string per line: the bootstrap script has thousands.
Result<std::string> substitute_params(const std::filesystem::path& file, const Replacements& list);

// Writes `destination` from `sample`: every line ends with a line feed, the
// contents reach the disk before the mode is set to 0600 (0640 with group access).
Result<void> make_file_by_sample(const std::filesystem::path& sample, const std::filesystem::path& destination,
                                 bool group_access, const Replacements& list);

// What the probes and the environment chose for orvik.conf.
struct ConfChoices {
  int max_connections = 100;
  std::string shared_buffers = "128MB";
  std::string time_zone;
  std::string date_order = "mdy";  // ymd, dmy or mdy
};

Replacements orvik_conf_replacements(const params::Opt& opt, const ConfChoices& choices);
Replacements orvik_hba_replacements(const params::Opt& opt);

// "5MB", "1GB": the sizes derived from the WAL segment size in megabytes.
std::string min_wal_size(std::uint32_t segment_mb);
std::string max_wal_size(std::uint32_t segment_mb);

// Copies of metrics_config.toml, ozs2_config.toml and orvik_ident.conf from their samples.
Result<void> setup_metrics_config(const params::Opt& opt, const library::DataFilePaths& paths);
Result<void> setup_ozs_config(const params::Opt& opt, const library::DataFilePaths& paths);
Result<void> setup_orvik_ident(const params::Opt& opt, const library::DataFilePaths& paths);

// orvik.conf, orvik.auto.conf, orvik_hba.conf and the three copied files.
Result<void> write_config_files(const params::Opt& opt, const library::DataFilePaths& paths,
                                const ConfChoices& choices);

}  // namespace orvik_bootstrap::bootstrap
