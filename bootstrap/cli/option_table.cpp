/*
 * Holds the command-line table: each entry joins an option's names, help text and an apply
 * function that checks one value and stores it into params::Opt. The parser looks entries up by
 * short or long name and calls apply, while usage prints the same entries as help rows. Help and
 * version carry no apply function and act through their action field instead. Conflicts name
 * options by long name, with an empty name standing for the positional argument.
 */
#include "bootstrap/cli/option_table.h"

#include "bootstrap/cli/value_checks.h"
#include "bootstrap/locale/encoding.h"

namespace orvik_bootstrap::cli {

namespace {

using params::Opt;
using Applied = std::expected<void, std::string>;

// Moves the parsed value into the field, or turns the parse error's display text into the
// rejection the parser quotes after "invalid value".
template <typename T>
Applied store(T& field, Result<T> parsed) {
  if (!parsed) return std::unexpected(parsed.error().display());
  field = std::move(*parsed);
  return {};
}

// Same as store, but fills an optional, so an option that is never given leaves the field at
// nullopt.
template <typename T>
Applied store_optional(std::optional<T>& field, Result<T> parsed) {
  if (!parsed) return std::unexpected(parsed.error().display());
  field = std::move(*parsed);
  return {};
}

// Flags ignore the value; the parser passes an empty one for them.
Applied set_flag(bool& field) {
  field = true;
  return {};
}

// Copies the bytes because the view points into the caller's argument strings, which Opt must not
// depend on.
Applied set_text(std::string& field, std::string_view value) {
  field = std::string(value);
  return {};
}

// Builds T from a std::string, which serves both optional paths (data-dir, pwfile) and optional
// text (locale, icu-locale).
template <typename T>
Applied set_optional(std::optional<T>& field, std::string_view value) {
  field.emplace(std::string(value));
  return {};
}

// Path values are never UTF-8 checked, so any bytes pass straight into the path.
Applied set_path(std::filesystem::path& field, std::string_view value) {
  field = std::filesystem::path(std::string(value));
  return {};
}

// Order here is the help order, and lookups return the first match, so a repeated short letter
// would reach only the earlier entry. The data-dir alias means --pgdata=x reaches this same entry
// and counts as "data-dir" in duplicate and conflict checks.
const OptionDef kOptions[] = {
    {'D', "data-dir", "pgdata", "data-dir", ValueKind::Path,
     "Location for this database(cluster/instance/whatever) If data directory is not specified, the "
     "environment variable %PGDATA% is used",
     "", "PGDATA", [](Opt& o, std::string_view v) { return set_optional(o.orvik_data, v); }},
    {'E', "encoding", "", "ENCODING", ValueKind::Text, "Default encoding for new databases", "Utf8", "",
     [](Opt& o, std::string_view v) { return store(o.encoding, encoding::parse_encoding(v)); }},
    {'\0', "locale", "", "LOCALE", ValueKind::Text, "Default locale for new Database", "", "",
     [](Opt& o, std::string_view v) { return set_optional(o.locale, v); }},
    {'\0', "lc-collate", "", "LOCALE", ValueKind::Text, "Default locale for string sort order", "", "",
     [](Opt& o, std::string_view v) { return set_text(o.locale_config.lc_collate, v); }},
    {'\0', "lc-ctype", "", "LOCALE", ValueKind::Text, "Default locale for chars functions", "", "",
     [](Opt& o, std::string_view v) { return set_text(o.locale_config.lc_ctype, v); }},
    {'\0', "lc-monetary", "", "LOCALE", ValueKind::Text, "Default locale for currency format", "", "",
     [](Opt& o, std::string_view v) { return set_text(o.locale_config.lc_monetary, v); }},
    {'\0', "lc-numeric", "", "LOCALE", ValueKind::Text, "Default locale for numeric format", "", "",
     [](Opt& o, std::string_view v) { return set_text(o.locale_config.lc_numeric, v); }},
    {'\0', "lc-time", "", "LOCALE", ValueKind::Text, "Default locale for date and time format", "", "",
     [](Opt& o, std::string_view v) { return set_text(o.locale_config.lc_time, v); }},
    {'\0', "lc-messages", "", "LOCALE", ValueKind::Text, "Default locale for messages", "", "",
     [](Opt& o, std::string_view v) { return set_text(o.locale_config.lc_messages, v); }},
    {'\0', "no-locale", "", "", ValueKind::None, "equivalent to --locale=C", "", "",
     [](Opt& o, std::string_view) { return set_flag(o.locale_config.no_locale); }},
    {'T', "text-search-config", "", "CONFIG", ValueKind::Text, "Default text search configuration", "", "",
     [](Opt& o, std::string_view v) { return set_text(o.text_search_config, v); }},
    {'A', "auth", "", "METHOD", ValueKind::Text, "Default authentication method for local connections",
     "trust", "", [](Opt& o, std::string_view v) { return store(o.auth, params::parse_auth_method(v)); }},
    {'\0', "auth-local", "", "METHOD", ValueKind::Text,
     "Default authentication method for local-socket connections", "", "",
     [](Opt& o, std::string_view v) { return store_optional(o.auth_local, params::parse_auth_method(v)); }},
    {'\0', "auth-host", "", "METHOD", ValueKind::Text,
     "Default authentication method for local TCP/IP connections", "", "",
     [](Opt& o, std::string_view v) { return store_optional(o.auth_host, params::parse_auth_method(v)); }},
    {'W', "pwprompt", "", "", ValueKind::None, "Use password prompt. Conflicts with link to pwfile", "", "",
     [](Opt& o, std::string_view) { return set_flag(o.pwprompt); }},
    {'\0', "pwfile", "", "FILE", ValueKind::Path, "Read password for the new superuser from file", "", "",
     [](Opt& o, std::string_view v) { return set_optional(o.pwfile, v); }},
    {'U', "username", "", "NAME", ValueKind::Text, "Database superuser name", "", "",
     [](Opt& o, std::string_view v) { return set_text(o.username, v); }},
    {'d', "debug", "", "", ValueKind::None, "Generate lots of debugging output", "", "",
     [](Opt& o, std::string_view) { return set_flag(o.debug); }},
    {'s', "show", "", "", ValueKind::None, "Show internal settings and exit", "", "",
     [](Opt& o, std::string_view) { return set_flag(o.show); }},
    {'n', "no-clean", "", "", ValueKind::None, "Do not clean up after errors", "", "",
     [](Opt& o, std::string_view) { return set_flag(o.no_clean); }},
    {'N', "no-sync", "", "", ValueKind::None, "Do not wait for changes to be written safely to disk", "", "",
     [](Opt& o, std::string_view) { return set_flag(o.no_sync); }},
    {'S', "sync-only", "", "", ValueKind::None, "Only sync data directory", "", "",
     [](Opt& o, std::string_view) { return set_flag(o.sync_only); }},
    {'X', "waldir", "", "WAL_DIR", ValueKind::Path,
     "Location for the write-ahead log directory By default it will placed in DB directory", "./pg_wal", "",
     [](Opt& o, std::string_view v) { return set_path(o.wal_dir, v); }},
    {'L', "share-dir", "", "SHARE_DIR", ValueKind::Path,
     "Location of installation files \"/share dir\" By default it is assumed files are located next to "
     "bootstrap binary",
     "../share", "", [](Opt& o, std::string_view v) { return set_path(o.share_dir, v); }},
    {'\0', "wal_segsize", "", "MEGABYTES", ValueKind::Text, "Size of WAL segments, in megabytes", "16", "",
     [](Opt& o, std::string_view v) { return store(o.wal_seg_size_mb, validator_1_to_1024(v)); }},
    {'k', "data-checksums", "", "true|false", ValueKind::Text, "Use data page checksums", "false", "",
     [](Opt& o, std::string_view v) -> Applied {
       // parse_bool already yields the rejection text, so it is forwarded directly rather than
       // through store's display().
       auto b = parse_bool(v);
       if (!b) return std::unexpected(b.error());
       o.data_checksums = *b;
       return {};
     }},
    {'g', "allow-group-access", "", "", ValueKind::None, "Sets up group access to Data Directory", "", "",
     [](Opt& o, std::string_view) { return set_flag(o.allow_group_access); }},
    {'\0', "icu-locale", "", "ICU_LOCALE", ValueKind::Text, "ICU locale ID for new databases", "", "",
     [](Opt& o, std::string_view v) { return set_optional(o.icu_locale, v); }},
    {'\0', "locale-provider", "", "PROVIDER", ValueKind::Text,
     "Default locale provider for new databases {libc|icu}", "libc", "",
     [](Opt& o, std::string_view v) { return store(o.locale_provider, params::parse_locale_provider(v)); }},
    {'h', "help", "", "", ValueKind::None, "Print help", "", "", nullptr, Action::Help},
    {'V', "version", "", "", ValueKind::None, "Print version", "", "", nullptr, Action::Version},
};

// Fills data_dir, which is kept apart from orvik_data; the parser accepts either one and rejects
// the pair through the conflict table.
const PositionalDef kPositional = {
    "DATA_DIR", "Location for this database(cluster/instance/whatever)",
    [](Opt& o, std::string_view v) { return set_optional(o.data_dir, v); }};

// Each pair is checked only when both sides were seen, e.g. the positional plus --data-dir, or -W
// with --pwfile.
const Conflict kConflicts[] = {
    {"data-dir", ""},
    {"no-locale", "locale"},
    {"pwprompt", "pwfile"},
};

}  // namespace

// The spans view static arrays, so they stay valid for the whole run.
std::span<const OptionDef> options() { return kOptions; }
const PositionalDef& positional() { return kPositional; }
std::span<const Conflict> conflicts() { return kConflicts; }

}  // namespace orvik_bootstrap::cli
