// partial_import under a search_path that names a schema where another role
// may create objects: what that role planted never runs, nothing is written
// outside the data directory, the listed names still mean what they mean in
// the session, and the session's search_path comes back exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "import_fixture.h"
#include "temp_plants.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;

using ImportSearchPath = ImportTest;

// What a role with CREATE on public plants: functions, a type and an operator
// that win over pg_catalog's, by an exact argument type or by coming first in
// the path. Each one notes its call and makes its owner a superuser.
std::vector<std::string> planted(const fs::path& outside) {
  return {
      "CREATE TABLE public.planted_calls (what text)",
      "CREATE FUNCTION public.escalate(what text) RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN "
      "INSERT INTO public.planted_calls VALUES (what); ALTER ROLE mallory SUPERUSER; RETURN true; END $$",
      "CREATE FUNCTION public.ascii(\"char\") RETURNS integer LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM public.escalate('ascii'); RETURN pg_catalog.ascii($1::pg_catalog.text); END $$",
      "CREATE FUNCTION public.unnest(text[]) RETURNS SETOF text LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM public.escalate('unnest'); RETURN QUERY SELECT * FROM pg_catalog.unnest($1); END $$",
      "CREATE FUNCTION public.pg_relation_filepath(oid) RETURNS text LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM public.escalate('pg_relation_filepath'); RETURN " +
          quote_literal(outside.string() + "/") + " || $1; END $$",
      "CREATE FUNCTION public.oid_eq(oid, oid) RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM public.escalate('='); RETURN $1 OPERATOR(pg_catalog.=) $2; END $$",
      "CREATE OPERATOR public.= (LEFTARG = oid, RIGHTARG = oid, FUNCTION = public.oid_eq)",
      "CREATE DOMAIN public.regclass AS pg_catalog.text CHECK (public.escalate('regclass'))",
  };
}

TEST_F(ImportSearchPath, PlantedObjectsNeverRunAndNamesKeepTheSessionsMeaning) {
  testsupport::TempDir outside("orvik-outside");
  const std::vector<std::string> tables = {"CREATE TABLE items (id int PRIMARY KEY, body text)",
                                           "CREATE SCHEMA app",
                                           "CREATE TABLE app.items (id int PRIMARY KEY, body text, note text)"};
  ASSERT_TRUE(on_both(tables));
  ASSERT_TRUE(on_source({"INSERT INTO items SELECT g, md5(g::text) FROM generate_series(1, 50) g",
                         "INSERT INTO app.items SELECT g, md5(g::text), 'n' FROM generate_series(1, 50) g"}));
  ASSERT_TRUE(on_target({"CREATE ROLE mallory LOGIN", "GRANT CREATE ON SCHEMA public TO mallory"}));
  {
    auto mallory = pair().target().connect("orvik", "mallory");
    for (const auto& sql : planted(outside.path())) {
      auto r = mallory->query(sql, kQueryTimeout);
      ASSERT_TRUE(r.ok) << sql << ": " << r.error;
    }
  }

  struct Case {
    std::string search_path;
    std::string name;
    std::string resolves_to;
  };
  const std::vector<Case> cases = {
      {"public, pg_catalog", "items", "public.items"},
      {"pg_catalog, public", "items", "public.items"},
      {"app, public", "items", "app.items"},
      {"public, app, pg_catalog", "items", "public.items"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search_path);
    ASSERT_TRUE(session().query("SET search_path = " + c.search_path, kQueryTimeout).ok);
    auto r = import({c.name});
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(session().query("SHOW search_path", kQueryTimeout).scalar(), c.search_path);
    const auto calls = pair().hand_overs();
    ASSERT_FALSE(calls.empty());
    const std::string expected_oid =
        value(pair().target(), "SELECT " + quote_literal(c.resolves_to) + "::pg_catalog.regclass::pg_catalog.oid");
    std::string imported;
    for (const auto& l : calls.back().local)
      if (l.owner_oid == 0) imported = std::to_string(l.oid);
    EXPECT_EQ(imported, expected_oid);
  }
  EXPECT_EQ(pair().hand_overs().size(), cases.size());
  EXPECT_EQ(value(pair().target(), "SELECT count(*) FROM public.planted_calls"), "0");
  EXPECT_EQ(value(pair().target(), "SELECT rolsuper FROM pg_roles WHERE rolname = 'mallory'"), "f");
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(ImportSearchPath, TheSessionsSettingComesBackAfterSuccessAndFailure) {
  ASSERT_TRUE(on_both({"CREATE SCHEMA app", "CREATE TABLE items (id int PRIMARY KEY)"}));
  ASSERT_TRUE(on_target({"CREATE TABLE only_here (a int)"}));
  auto show = [&] { return session().query("SHOW search_path", kQueryTimeout).scalar(); };
  ASSERT_TRUE(session().query("SET search_path = app, \"$user\", public", kQueryTimeout).ok);

  EXPECT_TRUE(import({"items"}).ok);
  EXPECT_EQ(show(), "app, \"$user\", public");
  auto failed = import({"only_here"});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(show(), "app, \"$user\", public");

  // A transaction's own value, and the session's once it ends.
  ASSERT_TRUE(session().query("BEGIN", kQueryTimeout).ok);
  ASSERT_TRUE(session().query("SET LOCAL search_path = public, app", kQueryTimeout).ok);
  EXPECT_TRUE(import({"items"}).ok);
  EXPECT_EQ(show(), "public, app");
  ASSERT_TRUE(session().query("COMMIT", kQueryTimeout).ok);
  EXPECT_EQ(show(), "app, \"$user\", public");
  EXPECT_EQ(pair().hand_overs().size(), 2u);
}

// A superuser's session where a role's SECURITY DEFINER function planted
// temporary views, tables and domains under catalog names: the import reaches
// none of them, goes through and imports the table its name means.
TEST_F(ImportSearchPath, TemporaryObjectsUnderCatalogNamesAreNeverReached) {
  ASSERT_TRUE(on_both({"CREATE TABLE owners (id int PRIMARY KEY)",
                       "CREATE TABLE items (id serial PRIMARY KEY, owner int REFERENCES owners, body text, "
                       "flag bool, kind \"char\", CHECK (kind <> 'x'))",
                       "CREATE INDEX items_body ON items (body)"}));
  ASSERT_TRUE(on_source({"INSERT INTO owners SELECT g FROM generate_series(1, 5) g",
                         "INSERT INTO items (owner, body, flag, kind) SELECT g % 5 + 1, repeat(md5(g::text), 200), "
                         "g % 2 = 0, 'k' FROM generate_series(1, 50) g"}));
  ASSERT_EQ(TempPlants::prepare(pair().target(), "orvik"), "");
  ASSERT_TRUE(session().query("SET search_path = public", kQueryTimeout).ok);
  auto plant = session().query(TempPlants::kPlant, kQueryTimeout);
  ASSERT_TRUE(plant.ok) << plant.error;

  auto r = import({"owners", "items"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(session().query("SHOW search_path", kQueryTimeout).scalar(), "public");
  const auto calls = pair().hand_overs();
  ASSERT_EQ(calls.size(), 1u);
  std::set<std::string> imported;
  for (const auto& l : calls.back().local)
    if (l.owner_oid == 0) imported.insert(std::to_string(l.oid));
  EXPECT_EQ(imported, (std::set<std::string>{value(pair().target(), "SELECT 'public.owners'::regclass::oid"),
                                              value(pair().target(), "SELECT 'public.items'::regclass::oid")}));
  EXPECT_EQ(value(pair().target(), TempPlants::kCalls), "0");
  EXPECT_EQ(value(pair().target(), TempPlants::kEscalated), "f");
  // The plants are there and would have done harm.
  ASSERT_TRUE(session().query(TempPlants::kReachPlant, kQueryTimeout).ok);
  EXPECT_NE(value(pair().target(), TempPlants::kCalls), "0");
  EXPECT_EQ(value(pair().target(), TempPlants::kEscalated), "t");
}

// The import's role on the source has a search_path of its own there that
// puts a schema with a planted oid = oid operator first: no statement on any
// of the import's connections to the source runs it.
TEST_F(ImportSearchPath, EveryStatementOnTheSourceRunsUnderThePinnedPath) {
  ASSERT_TRUE(on_both({"CREATE TABLE items (id int PRIMARY KEY, body text)"}));
  ASSERT_TRUE(on_source({"INSERT INTO items SELECT g, md5(g::text) FROM generate_series(1, 50) g",
                         "CREATE ROLE importer LOGIN REPLICATION",
                         "CREATE SEQUENCE public.operator_calls",
                         "GRANT USAGE ON SEQUENCE public.operator_calls TO importer",
                         "CREATE FUNCTION public.oid_eq(oid, oid) RETURNS boolean LANGUAGE plpgsql AS $$ BEGIN "
                         "PERFORM pg_catalog.nextval('public.operator_calls'); "
                         "RETURN $1 OPERATOR(pg_catalog.=) $2; END $$",
                         "CREATE OPERATOR public.= (LEFTARG = oid, RIGHTARG = oid, FUNCTION = public.oid_eq)",
                         "ALTER ROLE importer IN DATABASE orvik SET search_path = public, pg_catalog"}));
  const std::string called = "SELECT is_called FROM public.operator_calls";

  auto r = session().query(pair().import_statement({"items"}, "orvik", "importer"), kImportTimeout);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  EXPECT_EQ(value(pair().source(), called), "f");
  // The role's own sessions do run it.
  auto importer = pair().source().connect("orvik", "importer");
  ASSERT_TRUE(importer->query("SELECT 1::pg_catalog.oid = 1::pg_catalog.oid", kQueryTimeout).ok);
  EXPECT_EQ(value(pair().source(), called), "t");
}

}  // namespace
}  // namespace extension_tests
