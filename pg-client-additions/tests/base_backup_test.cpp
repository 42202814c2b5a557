// The BASE_BACKUP command texts and the typed rows of a backup's result sets.
#include <gtest/gtest.h>

#include "pg-client-additions/vantar/replication_client.h"

namespace {

using namespace vantar::replication_client;
using vantar::error::Kind;
using vantar::row::SimpleQueryRow;

// Builds a simple-query row whose column names are held by a shared pointer; a nullopt value
// stands for SQL NULL.
SimpleQueryRow row_of(std::vector<std::string> names, std::vector<std::optional<std::string>> values) {
  return SimpleQueryRow(std::make_shared<const std::vector<std::string>>(std::move(names)), std::move(values));
}

// Each case is checked at versions 0 and 149999, which must give the legacy keyword form, and at
// 150000 and 150010, which give the parenthesised form, so the switch happens at 150000.
TEST(BaseBackupCommandTest, TextsByServerVersion) {
  struct Case {
    const char* what;
    BaseBackupOptionsExt options;
    const char* legacy;   // versions 0 and 149999
    const char* current;  // version 150000
  };
  // Wraps plain options with the REL_OIDS and FROM_LSN fields left empty.
  const auto with = [](BaseBackupOptions o) { return BaseBackupOptionsExt{std::move(o), {}, {}}; };
  // The parenthesised form always begins with MANIFEST 'no' and TARGET 'client'. Flags set to
  // false are left out like unset ones. fast becomes CHECKPOINT 'fast', and noverify_checksums
  // becomes VERIFY_CHECKSUMS 0. When REL_OIDS is given, FROM_LSN is dropped. The last case shows
  // that REL_OIDS follows WAL in the legacy form but precedes it in the current one.
  const Case cases[] = {
      {"nothing", {}, "BASE_BACKUP;", "BASE_BACKUP (MANIFEST 'no', TARGET 'client');"},
      {"label", with({.label = "imp 1"}), "BASE_BACKUP LABEL 'imp 1';",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', LABEL 'imp 1');"},
      {"progress", with({.progress = true}), "BASE_BACKUP PROGRESS;",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', PROGRESS);"},
      {"fast", with({.fast = true}), "BASE_BACKUP FAST;",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', CHECKPOINT 'fast');"},
      {"wal", with({.wal = true}), "BASE_BACKUP WAL;", "BASE_BACKUP (MANIFEST 'no', TARGET 'client', WAL);"},
      {"max_rate", with({.max_rate = 32768}), "BASE_BACKUP MAX_RATE 32768;",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', MAX_RATE 32768);"},
      {"tablespace_map", with({.tablespace_map = true}), "BASE_BACKUP TABLESPACE_MAP;",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', TABLESPACE_MAP);"},
      {"noverify_checksums", with({.noverify_checksums = true}), "BASE_BACKUP NOVERIFY_CHECKSUMS;",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', VERIFY_CHECKSUMS 0);"},
      {"flags set to false",
       with({.progress = false, .fast = false, .wal = false, .tablespace_map = false, .noverify_checksums = false}),
       "BASE_BACKUP;", "BASE_BACKUP (MANIFEST 'no', TARGET 'client');"},
      {"every option",
       with({.label = "l", .progress = true, .fast = true, .wal = true, .max_rate = 1, .tablespace_map = true,
             .noverify_checksums = true}),
       "BASE_BACKUP LABEL 'l' PROGRESS FAST WAL MAX_RATE 1 TABLESPACE_MAP NOVERIFY_CHECKSUMS;",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', LABEL 'l', PROGRESS, CHECKPOINT 'fast', WAL, MAX_RATE 1, "
       "TABLESPACE_MAP, VERIFY_CHECKSUMS 0);"},
      {"rel_oids", {{}, "16384,16390", {}}, "BASE_BACKUP REL_OIDS '16384,16390';",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', REL_OIDS '16384,16390');"},
      {"from_lsn alone", {{}, {}, "0/3000028"}, "BASE_BACKUP FROM_LSN '0/3000028'",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', FROM_LSN '0/3000028');"},
      {"rel_oids wins over from_lsn", {{}, "1", "0/1"}, "BASE_BACKUP REL_OIDS '1';",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', REL_OIDS '1');"},
      {"the import's options", {{.label = "imp", .wal = true}, "16384", {}}, "BASE_BACKUP LABEL 'imp' WAL REL_OIDS '16384';",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', LABEL 'imp', REL_OIDS '16384', WAL);"},
  };
  // Each case's what text is attached to a failure to name the case.
  for (const Case& c : cases) {
    EXPECT_EQ(c.options.to_sql_options(0), c.legacy) << c.what;
    EXPECT_EQ(c.options.to_sql_options(149999), c.legacy) << c.what;
    EXPECT_EQ(c.options.to_sql_options(150000), c.current) << c.what;
    EXPECT_EQ(c.options.to_sql_options(150010), c.current) << c.what;
  }
  // The plain options' own to_sql_options takes no version and gives the legacy form.
  EXPECT_EQ((BaseBackupOptions{.label = "l", .wal = true}.to_sql_options()), "BASE_BACKUP LABEL 'l' WAL;");
}

// A position row needs recptr and a numeric tli, both non-null. The WAL position stays text, and
// the timeline parses to an unsigned number.
TEST(BaseBackupRowsTest, PositionRows) {
  auto info = BaseBackupInfo::try_from_row(row_of({"recptr", "tli"}, {"0/2000028", "1"}));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->wal(), "0/2000028");
  EXPECT_EQ(info->timeline_id(), 1u);

  // Each of these is refused: a non-numeric or NULL timeline, a NULL position, a missing tli
  // column, and a tablespace row.
  const SimpleQueryRow not_positions[] = {
      row_of({"recptr", "tli"}, {"0/1", "x"}),
      row_of({"recptr", "tli"}, {std::nullopt, "1"}),
      row_of({"recptr", "tli"}, {"0/1", std::nullopt}),
      row_of({"recptr"}, {"0/1"}),
      row_of({"spcoid", "spclocation", "size"}, {std::nullopt, std::nullopt, std::nullopt}),
  };
  for (const SimpleQueryRow& row : not_positions) {
    auto refused = BaseBackupInfo::try_from_row(row);
    ASSERT_FALSE(refused.has_value());
    // All of these are refused with the same kind, unexpected server response.
    EXPECT_EQ(refused.error().kind(), Kind::UnexpectedServerResponse);
  }
}

TEST(BaseBackupRowsTest, TablespaceRows) {
  // All three tablespace columns may be NULL, which gives three empty fields.
  auto main = TablespaceInfo::try_from_row(row_of({"spcoid", "spclocation", "size"}, {std::nullopt, std::nullopt, std::nullopt}));
  ASSERT_TRUE(main.has_value());
  EXPECT_FALSE(main->spcoid.has_value());
  EXPECT_FALSE(main->spclocation.has_value());
  EXPECT_FALSE(main->size.has_value());

  // size parses as a signed number, so -1 is kept.
  auto other = TablespaceInfo::try_from_row(row_of({"spcoid", "spclocation", "size"}, {"16500", "/srv/ts", "-1"}));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->spcoid, 16500u);
  EXPECT_EQ(other->spclocation, "/srv/ts");
  EXPECT_EQ(other->size, -1);

  // A non-numeric oid fails with a parse error that carries the integer parser's message, not with
  // the unexpected-response kind.
  auto bad_oid = TablespaceInfo::try_from_row(row_of({"spcoid", "spclocation", "size"}, {"x1", std::nullopt, std::nullopt}));
  ASSERT_FALSE(bad_oid.has_value());
  EXPECT_EQ(bad_oid.error().to_string(), "error parsing response from server: invalid digit found in string");

  // A position row whose timeline is not a number is no tablespace row either.
  auto lacking = TablespaceInfo::try_from_row(row_of({"recptr", "tli"}, {"0/1", "x"}));
  ASSERT_FALSE(lacking.has_value());
  // This kind differs from the bad oid's parse error above.
  EXPECT_EQ(lacking.error().kind(), Kind::UnexpectedServerResponse);
}

}  // namespace
