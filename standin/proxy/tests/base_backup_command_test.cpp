/*
 * Checks rewrite_base_backup on BASE_BACKUP in both the parenthesized and the bare option syntax:
 * REL_OIDS and FROM_LSN are cut from the command and returned with their values, and everything
 * else stays as sent.
 */
#include "standin/proxy/base_backup_command.h"

#include <gtest/gtest.h>

namespace standin_proxy {
namespace {

struct Case {
  const char* query;
  const char* sent;
  std::vector<RemovedOption> removed;
};

// The fourth case shows an emptied option list vanishing with its parentheses and a lower-case
// name reported in upper case; the eighth shows doubled quotes undone in the returned value.
TEST(BaseBackupCommand, RemovesTheRestrictionOptionsFromBothSyntaxes) {
  const Case cases[] = {
      {"BASE_BACKUP (MANIFEST 'no', TARGET 'client', LABEL 'x', REL_OIDS '16384/1663/16385', WAL);",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client', LABEL 'x', WAL);",
       {{"REL_OIDS", "16384/1663/16385"}}},
      {"BASE_BACKUP (MANIFEST 'no', TARGET 'client', FROM_LSN '0/3000028')",
       "BASE_BACKUP (MANIFEST 'no', TARGET 'client')",
       {{"FROM_LSN", "0/3000028"}}},
      {"BASE_BACKUP (REL_OIDS 'a', FROM_LSN 'b', WAL);", "BASE_BACKUP (WAL);", {{"REL_OIDS", "a"}, {"FROM_LSN", "b"}}},
      {"BASE_BACKUP (rel_oids '5/1663/1:2\\1700/3');", "BASE_BACKUP;", {{"REL_OIDS", "5/1663/1:2\\1700/3"}}},
      {"BASE_BACKUP LABEL 'x' WAL REL_OIDS '16384/1663/16385';", "BASE_BACKUP LABEL 'x' WAL;",
       {{"REL_OIDS", "16384/1663/16385"}}},
      {"BASE_BACKUP LABEL 'x' WAL FROM_LSN '0/1'", "BASE_BACKUP LABEL 'x' WAL", {{"FROM_LSN", "0/1"}}},
      // Option names inside strings are values, not options.
      {"BASE_BACKUP (LABEL 'REL_OIDS ''1''', WAL);", "BASE_BACKUP (LABEL 'REL_OIDS ''1''', WAL);", {}},
      {"BASE_BACKUP LABEL 'it''s' REL_OIDS 'o''k';", "BASE_BACKUP LABEL 'it''s';", {{"REL_OIDS", "o'k"}}},
      {"  base_backup (WAL);", "  base_backup (WAL);", {}},
      // Unterminated: passed on for the server to refuse.
      {"BASE_BACKUP (REL_OIDS '1", "BASE_BACKUP (REL_OIDS '1", {}},
  };
  for (const auto& c : cases) {
    auto r = rewrite_base_backup(c.query);
    ASSERT_TRUE(r) << c.query;
    EXPECT_EQ(r->command, c.sent) << c.query;
    EXPECT_EQ(r->removed, c.removed) << c.query;
  }
}

TEST(BaseBackupCommand, LeavesOtherStatementsAlone) {
  // Only a command whose first word is BASE_BACKUP counts: the word inside a string, a longer
  // word, an empty text and a leading comment all give no rewrite.
  for (const char* q : {"SELECT 'BASE_BACKUP'", "IDENTIFY_SYSTEM", "", "BASE_BACKUPS (WAL)", "/* x */ BASE_BACKUP"})
    EXPECT_FALSE(rewrite_base_backup(q)) << q;
}

}  // namespace
}  // namespace standin_proxy
