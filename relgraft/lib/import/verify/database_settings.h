#pragma once

// How one side's database stores and orders values, as far as the received
// files depend on it: the encoding their text is in, the locale their text
// indexes are sorted by, and whether their pages carry checksums. The files
// read back correctly only in a database that agrees.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "relgraft/lib/error.h"
#include "relgraft/pgt_describer/row_source.h"

namespace relgraft {

struct DatabaseSettings {
  std::string encoding;
  std::string collate;
  std::string ctype;
  // pg_database.datlocprovider: 'c' (libc) or 'i' (ICU).
  char provider = 'c';
  std::optional<std::string> icu_locale;
  // The collation version the server recorded for the database, if any.
  std::optional<std::string> collation_version;
  bool data_checksums = false;
};

// One row of the database-settings statement.
template <pgt_describer::RowSource R>
pgt_describer::Result<DatabaseSettings, typename R::Error> read_database_settings(const R& row) {
  DatabaseSettings s;
  PGT_TRY(s.encoding, row.text("encoding"));
  PGT_TRY(s.collate, row.text("datcollate"));
  PGT_TRY(s.ctype, row.text("datctype"));
  PGT_TRY(s.provider, row.ch("datlocprovider"));
  PGT_TRY(s.icu_locale, row.opt_text("daticulocale"));
  PGT_TRY(s.collation_version, row.opt_text("datcollversion"));
  PGT_TRY(s.data_checksums, row.boolean("data_checksums"));
  return s;
}

// "Table <name>" for one name, "Tables <name>, <name>, ..." for more: the
// subject of a refusal that concerns every listed table alike.
std::string listed_tables_subject(std::span<const std::string> names);

// Fails, naming the tables and every difference with both values, unless the
// local database stores and orders values as the remote one does. Checksums
// on the remote side only do no harm: the local server does not look at them.
std::expected<void, Error> compare_database_settings(std::string_view subject, const DatabaseSettings& local,
                                                     const DatabaseSettings& remote);

}  // namespace relgraft
