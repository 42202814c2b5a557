// A database whose encoding is not UTF8 keeps its text in that encoding, and
// so must the extension read and write it: through the server's conversion,
// or names, constants and scripts come out as other characters. A SQL_ASCII
// database keeps bytes of no stated encoding: those that are UTF-8 are
// compared as they are, others end the call.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "../support/scoped_env.h"
#include "import_fixture.h"

namespace extension_tests {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

class ImportEncodings : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    // The test's own sessions write and read UTF-8 whatever their database's
    // encoding; the servers, started before, do not see it.
    env_.set("PGCLIENTENCODING", "UTF8");
  }

  // A database of this name and encoding on both clusters; the target's has the extension.
  bool make(const std::string& name, const std::string& encoding) {
    const std::string create =
        "CREATE DATABASE " + name + " TEMPLATE template0 ENCODING '" + encoding + "' LC_COLLATE 'C' LC_CTYPE 'C'";
    return run_all(pair().source(), {create}) && run_all(pair().target(), {create}) &&
           run_all(pair().target(), {"CREATE EXTENSION relgraft"}, name);
  }

  // Imports one table of database `db`: the error's text and detail, or none when it went through.
  std::optional<testsupport::ServerMessage> refusal(const std::string& table, const std::string& db) {
    auto r = import({table}, db);
    if (r.ok) return std::nullopt;
    if (!r.server_error) {
      ADD_FAILURE() << r.error;
      return testsupport::ServerMessage{};
    }
    return r.server_error;
  }

 private:
  testsupport::ScopedEnv env_;
};

TEST_F(ImportEncodings, Latin1TextIsComparedAsItsCharacters) {
  ASSERT_TRUE(make("lat", "LATIN1"));
  const std::vector<std::string> same = {
      "CREATE TABLE \"tàble\" (\"naïve\" text DEFAULT 'café' CHECK (\"naïve\" <> 'ü'), n int)",
      "CREATE INDEX \"ìdx\" ON \"tàble\" (n) WHERE \"naïve\" <> 'ß'",
      "COMMENT ON TABLE \"tàble\" IS 'Grüße'",
  };
  std::vector<std::string> source = same;
  source.push_back("INSERT INTO \"tàble\" SELECT 'Grüße ' || g, g FROM generate_series(1, 200) g");
  ASSERT_TRUE(run_all(pair().source(), source, "lat"));
  ASSERT_TRUE(run_all(pair().target(), same, "lat"));
  auto refused = refusal("\"tàble\"", "lat");
  EXPECT_FALSE(refused) << refused->primary;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  // The connection string is text of the database too.
  auto named = pair().target().connect("lat")->query(
      "SELECT partial_import(" + quote_literal(pair().import_conninfo("lat") + " application_name='Grüße'") +
          ", ARRAY['\"tàble\"'])",
      kImportTimeout);
  EXPECT_TRUE(named.ok) << named.error;
  EXPECT_EQ(pair().hand_overs().size(), 2u);

  // Different characters are refused, shown as they are.
  ASSERT_TRUE(run_all(pair().source(), {"CREATE TABLE chk (s text CONSTRAINT chk_s CHECK (s <> 'é'))"}, "lat"));
  ASSERT_TRUE(run_all(pair().target(), {"CREATE TABLE chk (s text CONSTRAINT chk_s CHECK (s <> 'è'))"}, "lat"));
  refused = refusal("chk", "lat");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->primary,
            "Remote and local tables public.chk has different definition.\nRemote definition:\n"
            "CREATE TABLE public.chk (\n    s text,\n    CONSTRAINT chk_s CHECK ((s <> 'é'::text))\n);\n\nbut local:\n"
            "CREATE TABLE public.chk (\n    s text,\n    CONSTRAINT chk_s CHECK ((s <> 'è'::text))\n);\n");

  // A column's description, and an index's definitions in the detail.
  ASSERT_TRUE(run_all(pair().source(), {"CREATE TABLE col (\"ä\" text DEFAULT 'Ä')",
                                        "CREATE TABLE ix (s text)", "CREATE INDEX \"ïx\" ON ix (s) WHERE s > 'ñ'"},
                      "lat"));
  ASSERT_TRUE(run_all(pair().target(), {"CREATE TABLE col (\"ä\" text DEFAULT 'Ö')",
                                        "CREATE TABLE ix (s text)", "CREATE INDEX \"ïx\" ON ix (s) WHERE s > 'ó'"},
                      "lat"));
  refused = refusal("col", "lat");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->primary, "Attributes in remote and local tables public.col not match at index: 1\nRemote "
                              "definition:\n\"ä\" text\n\nbut local:\n\"ä\" text\n\nWhat differs: default (remote "
                              "'Ä'::text, local 'Ö'::text).");
  refused = refusal("ix", "lat");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->primary, "Mismatch local and remote definition for index: public.\"ïx\" when verification table: "
                              "public.ix");
  EXPECT_EQ(refused->detail, "Remote definition:\nCREATE INDEX \"ïx\" ON public.ix USING btree (s) WHERE (s > 'ñ'::text);\n"
                             "\nbut local:\nCREATE INDEX \"ïx\" ON public.ix USING btree (s) WHERE (s > 'ó'::text);\n");
  EXPECT_EQ(pair().hand_overs().size(), 2u);
}

// A default conversion made in a schema that a search_path puts in front of
// pg_catalog, on either side, changes no text that is compared or scripted:
// the caller's own path, the connection string's options and the source
// database's setting alike.
TEST_F(ImportEncodings, ConversionsInFrontOfPgCatalogChangeNothing) {
  ASSERT_TRUE(make("lat", "LATIN1"));
  const std::vector<std::string> planted = {
      "CREATE SCHEMA evil",
      "CREATE FUNCTION evil.skewed(integer, integer, cstring, internal, integer, boolean) RETURNS integer "
      "LANGUAGE C STRICT AS 'relgraft_test', 'rt_skewed_latin1_to_utf8'",
      "CREATE DEFAULT CONVERSION evil.skewed FOR 'LATIN1' TO 'UTF8' FROM evil.skewed"};
  const std::string same = "CREATE TABLE same_e (s text CONSTRAINT same_c CHECK (s <> 'é'))";
  ASSERT_TRUE(run_all(pair().source(), planted, "lat") && run_all(pair().target(), planted, "lat"));
  ASSERT_TRUE(run_all(pair().source(), {same, "CREATE TABLE diff_e (s text CONSTRAINT diff_c CHECK (s <> 'é'))"},
                      "lat"));
  ASSERT_TRUE(run_all(pair().target(), {same, "CREATE TABLE diff_e (s text CONSTRAINT diff_c CHECK (s <> 'è'))"},
                      "lat"));
  auto session = pair().target().connect("lat");
  ASSERT_TRUE(session->query("SET search_path = evil, pg_catalog, public").ok);
  // The planted conversion is the one that the path finds.
  EXPECT_EQ(session->query("SELECT convert_from(convert_to('é', 'UTF8'), 'UTF8')").scalar(), "è");

  const auto import = [&](const std::string& table, const std::string& options) {
    std::string conninfo = pair().import_conninfo("lat");
    if (!options.empty()) conninfo += " options='" + options + "'";
    return session->query("SELECT partial_import(" + quote_literal(conninfo) + ", ARRAY[" + quote_literal(table) + "])",
                          kImportTimeout);
  };
  const std::string refused = "Remote and local tables public.diff_e has different definition.";
  for (const std::string options : {"", "-c search_path=evil,pg_catalog"}) {
    SCOPED_TRACE(options);
    auto r = import("diff_e", options);
    ASSERT_TRUE(r.server_error) << r.error;
    EXPECT_TRUE(r.server_error->primary.starts_with(refused)) << r.server_error->primary;
    EXPECT_TRUE(import("same_e", options).ok);
  }
  ASSERT_TRUE(run_all(pair().source(), {"ALTER DATABASE lat SET search_path = evil, pg_catalog"}));
  auto r = import("diff_e", "");
  ASSERT_TRUE(r.server_error) << r.error;
  EXPECT_TRUE(r.server_error->primary.starts_with(refused)) << r.server_error->primary;
  EXPECT_TRUE(import("same_e", "").ok);
  EXPECT_EQ(pair().hand_overs().size(), 3u);

  const std::string script = session->query("SELECT table_script('same_e'::regclass)").scalar();
  EXPECT_NE(script.find("CHECK ((s <> 'é'::text))"), std::string::npos) << script;
}

TEST_F(ImportEncodings, Latin1ScriptsWriteTheCharactersAndReplayAlike) {
  ASSERT_TRUE(make("lat_a", "LATIN1"));
  ASSERT_TRUE(run_all(pair().target(), {"CREATE DATABASE lat_b TEMPLATE lat_a"}));
  ASSERT_TRUE(run_all(pair().target(),
                      {"CREATE TABLE \"tàble\" (\"naïve\" text DEFAULT 'café' CHECK (\"naïve\" <> 'ü'), n int)",
                       "CREATE INDEX \"ìdx\" ON \"tàble\" (n) WHERE \"naïve\" <> 'ß'",
                       "COMMENT ON COLUMN \"tàble\".n IS 'Zähler'"},
                      "lat_a"));
  const std::string sql = "SELECT table_script('\"tàble\"'::regclass)";
  const std::string script = value(pair().target(), sql, "lat_a");
  EXPECT_NE(script.find("DEFAULT 'café'::text"), std::string::npos) << script;
  EXPECT_NE(script.find("CHECK ((\"naïve\" <> 'ü'::text))"), std::string::npos) << script;
  EXPECT_NE(script.find("'Zähler'"), std::string::npos) << script;
  EXPECT_EQ(script.find(kReplacement), std::string::npos) << script;

  auto replay = pair().target().connect("lat_b");
  ASSERT_TRUE(replay->ok()) << replay->error();
  auto replayed = replay->query(script);
  ASSERT_TRUE(replayed.ok) << replayed.error;
  // Only the columns' version stamps, which each new table takes from the log, differ.
  const std::regex stamp("pg_attver=[0-9]+");
  EXPECT_EQ(std::regex_replace(value(pair().target(), sql, "lat_b"), stamp, "pg_attver=N"),
            std::regex_replace(script, stamp, "pg_attver=N"));
  EXPECT_EQ(value(pair().target(), "SELECT count(*) FROM pg_constraint WHERE conname = 'tàble_naïve_check'", "lat_b"),
            "1");
}

// In SQL_ASCII, bytes that are UTF-8 go through as they are; others end the
// call, naming the table, wherever they are.
TEST_F(ImportEncodings, SqlAsciiBytesThatAreNotUtf8AreNeverCompared) {
  ASSERT_TRUE(make("raw", "SQL_ASCII"));
  struct Case {
    std::string table;
    std::vector<std::string> source;
    std::vector<std::string> target;
    std::string message;  // "" when it goes through
  };
  const std::string prefix = " cannot be imported: text of its definition";
  // Both servers show as many bytes as the first announces: in a constant,
  // the quote and the colon after it.
  const std::string invalid = "invalid byte sequence for encoding \"UTF8\": 0xe9 0x27 0x3a";
  const std::vector<Case> cases = {
      {"plain", {"CREATE TABLE plain (s text DEFAULT 'x' CHECK (s <> 'y'))"},
       {"CREATE TABLE plain (s text DEFAULT 'x' CHECK (s <> 'y'))"}, ""},
      {"utf8", {"CREATE TABLE utf8 (s text DEFAULT 'café')"}, {"CREATE TABLE utf8 (s text DEFAULT 'café')"}, ""},
      // The target's byte read as U+FFFD would match the source's constant.
      {"lossy",
       {"CREATE TABLE lossy (s text CHECK (s <> E'\\xEF\\xBF\\xBD'))", "INSERT INTO lossy VALUES (E'\\xE9')"},
       {"CREATE TABLE lossy (s text CHECK (s <> E'\\xE9'))"},
       "Table public.lossy" + prefix + " cannot be converted: " + invalid},
      {"on_source", {"CREATE TABLE on_source (s text CHECK (s <> E'\\xE9'))"},
       {"CREATE TABLE on_source (s text CHECK (s <> E'\\xEF\\xBF\\xBD'))"},
       "Table public.on_source" + prefix + " on the source cannot be converted: " + invalid},
      {"both_sides", {"CREATE TABLE both_sides (s text DEFAULT E'caf\\xE9')"},
       {"CREATE TABLE both_sides (s text DEFAULT E'caf\\xE9')"},
       "Table public.both_sides" + prefix + " cannot be converted: " + invalid},
  };
  std::size_t passed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(run_all(pair().source(), c.source, "raw") && run_all(pair().target(), c.target, "raw"));
    auto refused = refusal(c.table, "raw");
    if (c.message.empty()) {
      EXPECT_FALSE(refused) << refused->primary;
      passed += !refused;
    } else {
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->primary, c.message);
    }
    EXPECT_EQ(pair().hand_overs().size(), passed);
  }

  // A name that is not UTF-8: the relation is named by its OID. The byte
  // goes in through an escape, which a UTF8 client's text cannot carry.
  const std::string create = "DO $$ BEGIN EXECUTE 'CREATE TABLE \"' || E'n\\xE9' || '\" (s text)'; END $$";
  ASSERT_TRUE(run_all(pair().source(), {create}, "raw") && run_all(pair().target(), {create}, "raw"));
  const std::string oid = value(pair().target(), "SELECT oid FROM pg_class WHERE relname = E'n\\xE9'", "raw");
  auto named = pair().target().connect("raw")->query(
      "SELECT partial_import(" + quote_literal(pair().import_conninfo("raw")) + ", ARRAY[E'\"n\\xE9\"'])",
      kImportTimeout);
  ASSERT_TRUE(named.server_error) << named.error;
  EXPECT_EQ(named.server_error->primary, "Relation with OID " + oid + prefix +
                                             " cannot be converted: invalid byte sequence for encoding \"UTF8\": 0xe9");
  EXPECT_EQ(pair().hand_overs().size(), passed);

  // table_script refuses as well: replaced, the bytes would make another table.
  const std::string script = "SELECT table_script('lossy'::regclass)";
  auto scripted = pair().target().connect("raw")->query(script);
  ASSERT_TRUE(scripted.server_error) << scripted.error;
  EXPECT_EQ(scripted.server_error->primary,
            "Relation public.lossy cannot be scripted: text of its definition cannot be converted: " + invalid);
  EXPECT_EQ(passed, 2u);
}

// What the lookup and the foreign-key check read of a listed table's
// dependents and referencing keys names the listed table.
TEST_F(ImportEncodings, SqlAsciiRefusalsNameTheListedTable) {
  ASSERT_TRUE(make("raw", "SQL_ASCII"));
  const std::string e9 = "' || E'\\xE9' || '";
  const auto with_byte = [](const std::string& sql) { return "DO $$ BEGIN EXECUTE " + sql + "; END $$"; };
  const std::string invalid =
      " cannot be imported: text of its definition cannot be converted: invalid byte sequence for encoding \"UTF8\": "
      "0xe9";
  ASSERT_TRUE(run_all(pair().source(), {"CREATE TABLE ixn (a int)", "CREATE TABLE sqn (a int)",
                                        "CREATE TABLE fkn (a int PRIMARY KEY)"},
                      "raw"));
  ASSERT_TRUE(run_all(pair().target(),
                      {"CREATE TABLE ixn (a int)", with_byte("'CREATE INDEX \"i" + e9 + "\" ON ixn (a)'"),
                       "CREATE TABLE sqn (a int)", with_byte("'CREATE SEQUENCE \"s" + e9 + "\" OWNED BY sqn.a'"),
                       "CREATE TABLE fkn (a int PRIMARY KEY)",
                       with_byte("'CREATE TABLE fkref (b int CONSTRAINT \"f" + e9 + "\" REFERENCES fkn (a))'")},
                      "raw"));
  for (const std::string table : {"ixn", "sqn"}) {
    SCOPED_TRACE(table);
    auto refused = refusal(table, "raw");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->primary, "Table \"public\".\"" + table + "\"" + invalid);
  }
  auto refused = refusal("fkn", "raw");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->primary, "Table public.fkn" + invalid);
  EXPECT_EQ(pair().hand_overs().size(), 0u);
  expect_session_works();
}

}  // namespace
}  // namespace extension_tests
