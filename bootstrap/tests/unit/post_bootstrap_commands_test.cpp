/*
 * Checks the SQL command list that build_commands produces for the post-bootstrap step, which is
 * run against a share directory of five SQL files. The fixture writes those files, fills in the
 * user name, and calls build_commands through build(), which fails the test on an error result.
 * index_of finds the first command starting with a prefix. The tests pin down four things: the
 * overall order of steps, how file lines become commands, how user names, passwords and paths are
 * quoted, and that a missing file is reported with its full path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bootstrap/params/params.h"
#include "bootstrap/datadir/post_bootstrap.h"
#include "bootstrap/tests/unit/log_capture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::post_bootstrap {
namespace {

using Commands = std::vector<std::string>;

// The five files every share directory must hold; make_share writes each one and the missing-file
// test removes each in turn.
constexpr const char* kSqlFiles[] = {"system_constraints.sql", "system_functions.sql", "system_views.sql",
                                     "snowball_create.sql", "information_schema.sql"};

class CommandsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh share in its own temp directory and the plain user name "orvik", which
  // tests may overwrite before calling build.
  void SetUp() override {
    testing_support::install_logger_and_catalogs();
    make_share(tmp.path());
    opt.username = "orvik";
  }
  static void make_share(const fs::path& dir) {
    fs::create_directories(dir);
    // Each file gets a comment line naming it, then "SELECT 1;", an empty line and "SELECT 2;", so
    // its lines can be recognised among the built commands.
    for (const char* name : kSqlFiles)
      testsupport::write_file(dir / name, std::string("-- ") + name + "\nSELECT 1;\n\nSELECT 2;");
  }
  // An error result fails the current test but still returns an empty list, so the caller's
  // index_of yields -1 and its ASSERT_GE stops it cleanly.
  Commands build(const std::string& password, const fs::path& share) {
    auto r = build_commands(opt, {share, {}}, password);
    EXPECT_TRUE(r.has_value()) << r.error().display();
    return r ? *r : Commands{};
  }
  Commands build(const std::string& password) { return build(password, tmp.path()); }

  testsupport::TempDir tmp{"orvik-post"};
  params::Opt opt;
};

// Returns the position of the first command that starts with prefix, or -1 when none does; the
// signed type lets callers compare -1 against 0 and earlier positions.
std::ptrdiff_t index_of(const Commands& c, std::string_view prefix) {
  auto it = std::find_if(c.begin(), c.end(), [&](const std::string& s) { return s.starts_with(prefix); });
  return it == c.end() ? -1 : it - c.begin();
}

// The statement with the password comes right after the one that keeps the
// server from echoing it when it fails, and the next one undoes that.
TEST_F(CommandsTest, PasswordStatementIsNeverEchoed) {
  const Commands c = build("secret");
  const auto at = index_of(c, "ALTER USER");
  // At least 1 so that the command before it, the SET, exists.
  ASSERT_GE(at, 1);
  const auto i = static_cast<std::size_t>(at);
  EXPECT_EQ(c[i - 1], "SET log_min_error_statement TO PANIC;\n\n");
  EXPECT_EQ(c[i + 1], "RESET log_min_error_statement;\n\n");
  // Only the ALTER USER command itself may contain the password text.
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (k == i) continue;
    EXPECT_EQ(c[k].find("secret"), std::string::npos) << c[k];
  }
}

TEST_F(CommandsTest, StepsInOrder) {
  const Commands c = build("secret");
  const char* order[] = {
      "REVOKE ALL ON pg_authid FROM public;\n\n",
      "SET log_min_error_statement TO PANIC;\n\n",
      "ALTER USER \"orvik\" WITH PASSWORD E'secret';\n\n",
      "RESET log_min_error_statement;\n\n",
      "-- system_constraints.sql",
      "-- system_functions.sql",
      "SELECT pg_stop_making_pinned_objects();\n\n",
      "-- system_views.sql",
      "WITH funcdescs AS (",
      "INSERT INTO pg_collation",
      "SELECT pg_import_system_collations('pg_catalog');\n\n",
      "-- snowball_create.sql",
      "REVOKE ALL PRIVILEGES ON pg_catalog.osched_job, pg_catalog.osched_trigger, pg_catalog.osched_program, "
      "pg_catalog.osched_job_run_status, pg_catalog.osched_schedule FROM PUBLIC;\n\n",
      "CREATE SEQUENCE pg_catalog.osched_job_seq;\n\n",
      "CREATE SEQUENCE pg_catalog.osched_schedule_seq;\n\n",
      "ALTER TABLE pg_catalog.osched_job ADD FOREIGN KEY(program_id)",
      "ALTER TABLE pg_catalog.osched_schedule ADD CHECK(next_fire_statement ~ '^[ -~]*$');\n\n",
      "CREATE VIEW pg_catalog.osched_my_log AS (",
      "GRANT SELECT ON osched_my_log TO PUBLIC;\n\n",
      "CREATE VIEW pg_catalog.osched_my_jobs AS",
      "GRANT SELECT ON osched_my_jobs TO PUBLIC;\n\n",
      "UPDATE pg_class\n",
      "GRANT USAGE ON SCHEMA pg_catalog, public TO PUBLIC;\n\n",
      "REVOKE ALL ON pg_largeobject FROM PUBLIC;\n\n",
      "INSERT INTO pg_init_privs\n\t(objoid, classoid, objsubid, initprivs, privtype)\n\tSELECT oid, (SELECT oid FROM pg_class WHERE relname = 'pg_class')",
      "INSERT INTO pg_init_privs\n\t(objoid, classoid, objsubid, initprivs, privtype)\n\tSELECT pg_class.oid",
      "INSERT INTO pg_init_privs\n\t(objoid, classoid, objsubid, initprivs, privtype)\n\tSELECT oid, (SELECT oid FROM pg_class WHERE relname = 'pg_proc')",
      "INSERT INTO pg_init_privs\n\t(objoid, classoid, objsubid, initprivs, privtype)\n\tSELECT oid, (SELECT oid FROM pg_class WHERE relname = 'pg_foreign_server')",
      "-- information_schema.sql",
      "UPDATE information_schema.sql_implementation_info",
      "COPY information_schema.sql_features",
      "CREATE SEQUENCE pg_catalog.auth_user_lockout_seq;\n\n",
      "ALTER TABLE pg_catalog.orvik_auth_profile_authid ADD FOREIGN KEY(profile_id)",
      "ALTER TABLE pg_catalog.orvik_dbms_admin ADD FOREIGN KEY(user_id)",
      "CREATE SEQUENCE pg_catalog.orvik_db_admin_seq;\n\n",
      "CREATE EXTENSION plpgsql;\n\n",
      "insert into pg_extension(oid, extname, extowner, extnamespace, extrelocatable, extversion) \n"
      "values ((select max(oid::INTEGER)+1 from pg_extension), 'mchar', ",
      "insert into pg_extension(oid, extname, extowner, extnamespace, extrelocatable, extversion) \n"
      "values ((select max(oid::INTEGER)+1 from pg_extension), 'fasttrun', ",
      "ANALYZE;\n\n",
      "VACUUM FREEZE;\n\n",
      "CREATE DATABASE template0 IS_TEMPLATE = true ALLOW_CONNECTIONS = false \n\tOID = 4 \n\tSTRATEGY = file_copy;\n\n",
      "UPDATE pg_database SET datcollversion = NULL WHERE datname = 'template0';\n\n",
      "REVOKE CREATE,TEMPORARY ON DATABASE template1 FROM public;\n\n",
      "COMMENT ON DATABASE template0 IS 'unmodifiable empty database';\n\n",
      "VACUUM pg_database;\n\n",
      "CREATE DATABASE orvik OID = 5 \n\t\tSTRATEGY = file_copy;\n\n",
      "COMMENT ON DATABASE orvik IS 'default administrative connection database';\n\n",
  };
  // Starting at -1 lets the first prefix match at position 0; each later prefix must match
  // strictly after the previous one.
  std::ptrdiff_t last = -1;
  for (const char* prefix : order) {
    const auto at = index_of(c, prefix);
    ASSERT_GE(at, 0) << prefix;
    EXPECT_GT(at, last) << prefix;
    last = at;
  }
  // The last listed prefix must also be the final command, so nothing runs after the default
  // database is commented.
  EXPECT_EQ(static_cast<std::size_t>(last), c.size() - 1);
  // This statement is compared whole, not by prefix, so its exact text and line layout are fixed.
  EXPECT_NE(std::find(c.begin(), c.end(),
                      "UPDATE information_schema.sql_implementation_info\n\tSET character_value = '15.10.0000'\n"
                      "\tWHERE implementation_info_name = 'DBMS VERSION';\n\n"),
            c.end());
}

TEST_F(CommandsTest, FileLinesAreCommandsEndedByAnEmptyLine) {
  // An empty password leaves out the password statements, so the file contents are the only
  // variable part.
  const Commands c = build("");
  const auto at = index_of(c, "-- system_views.sql");
  ASSERT_GE(at, 0);
  const auto i = static_cast<std::size_t>(at);
  // Each line of a file becomes its own command, unchanged and without an added end; the empty
  // line between the statements stays as an empty command.
  EXPECT_EQ(c[i + 1], "SELECT 1;");
  EXPECT_EQ(c[i + 2], "");
  EXPECT_EQ(c[i + 3], "SELECT 2;");  // the file's last statement has no empty line of its own
  // A separate "\n\n" command after the file's lines ends the file's last statement.
  EXPECT_EQ(c[i + 4], "\n\n");
}

// Every built statement is one statement: it ends with ";" and an empty line
// and holds no such end inside.
TEST_F(CommandsTest, StatementsEndOnceWhateverTheNamesHold) {
  // Both names hold a quote, a ";" followed by an empty line, and a backslash; if either were
  // pasted in raw, a command would end early.
  opt.username = "we\"ird ';\n\nDROP \\";
  const Commands c = build("p';\n\nDROP TABLE x; \\");
  for (const auto& cmd : c) {
    // These entries come straight from the share files or are the separators after them, so they
    // lack the ";\n\n" end and are skipped.
    if (cmd.empty() || cmd == "\n\n" || cmd.starts_with("-- ") || cmd.starts_with("SELECT 1") ||
        cmd.starts_with("SELECT 2"))
      continue;
    EXPECT_TRUE(cmd.ends_with(";\n\n")) << cmd;
    // find returns the first match, so a match at size minus 3 means the only ";\n\n" is the one
    // at the end.
    EXPECT_EQ(cmd.find(";\n\n"), cmd.size() - 3) << cmd;
  }
}

TEST_F(CommandsTest, NamesAndPasswordAreQuoted) {
  opt.username = "O'Neil \"the\" \\admin";
  const Commands c = build("it's a \\ \"pass\"");
  // Position 2 follows the REVOKE and the SET. The identifier doubles each double quote and keeps
  // the backslash; the password literal doubles the single quote and the backslash and gets the E
  // prefix.
  EXPECT_EQ(c[2], "ALTER USER \"O'Neil \"\"the\"\" \\admin\" WITH PASSWORD E'it''s a \\\\ \"pass\"';\n\n");

  const auto acl = index_of(c, "UPDATE pg_class\n");
  ASSERT_GE(acl, 0);
  // Here the role name is first quoted as an identifier and then escaped again as a literal body,
  // so O'Neil becomes O''Neil inside the quotes and the backslash is doubled.
  EXPECT_NE(c[static_cast<std::size_t>(acl)].find("(SELECT E'=r/\"O''Neil \"\"the\"\" \\\\admin\"' as acl\n"),
            std::string::npos)
      << c[static_cast<std::size_t>(acl)];

  const auto ext = index_of(c, "insert into pg_extension");
  ASSERT_GE(ext, 0);
  // The owner lookup uses the name as an E literal rather than as an identifier.
  EXPECT_EQ(c[static_cast<std::size_t>(ext)],
            "insert into pg_extension(oid, extname, extowner, extnamespace, extrelocatable, extversion) \n"
            "values ((select max(oid::INTEGER)+1 from pg_extension), 'mchar', \n"
            "(select oid from pg_authid where rolname=E'O''Neil \"the\" \\\\admin'), \n"
            "(select oid from pg_namespace where nspname='pg_catalog'), 't', '2.2');\n\n");
}

TEST_F(CommandsTest, PlainNamesGiveThePlainTexts) {
  const Commands c = build("");
  EXPECT_EQ(index_of(c, "ALTER USER"), -1);  // no password, no statement
  EXPECT_EQ(index_of(c, "SET log_min_error_statement"), -1);
  const auto ext = index_of(c, "insert into pg_extension");
  ASSERT_GE(ext, 0);
  // With no quote or backslash the name becomes a plain literal with no E prefix.
  EXPECT_NE(c[static_cast<std::size_t>(ext)].find("rolname='orvik'), \n"), std::string::npos);
  const auto acl = index_of(c, "UPDATE pg_class\n");
  // The ACL literal keeps its E prefix even for a plain name.
  EXPECT_NE(c[static_cast<std::size_t>(acl)].find("(SELECT E'=r/\"orvik\"' as acl"), std::string::npos);
}

TEST_F(CommandsTest, SharePathInCopyIsQuoted) {
  const fs::path share = tmp.path() / "it's \\share";
  make_share(share);
  const Commands c = build("", share);
  const auto copy = index_of(c, "COPY information_schema.sql_features");
  ASSERT_GE(copy, 0);
  // The expected path escapes only the added directory, so the temp path itself must hold no quote
  // or backslash.
  const std::string escaped = (tmp.path() / "it''s \\\\share" / "sql_features.txt").string();
  EXPECT_EQ(c[static_cast<std::size_t>(copy)],
            "COPY information_schema.sql_features\n\t(feature_id, feature_name, sub_feature_id,\n"
            "\tsub_feature_name, is_supported, comments)\n\tFROM E'" + escaped + "';\n\n");
}

// Each file is removed from its own share in turn. The error names that file's full path, wrapped
// in Unicode isolate marks, along with the operating system's message.
TEST_F(CommandsTest, MissingFileFailsBeforeAnyServerRun) {
  for (const char* name : kSqlFiles) {
    const fs::path share = tmp.path() / (std::string("without-") + name);
    make_share(share);
    fs::remove(share / name);
    auto r = build_commands(opt, {share, {}}, "");
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().display(), "Could not open file \"\u2068" + (share / name).string() +
                                       "\u2069\" for reading: \u2068No such file or directory (os error 2)\u2069");
  }
}

}  // namespace
}  // namespace orvik_bootstrap::post_bootstrap
