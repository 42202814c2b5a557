// partial_import under a search_path that names a schema where another role
// may create objects: what that role planted never runs, nothing is written
// outside the data directory, the listed names still mean what they mean in
// the session, and the session's search_path comes back exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "import_fixture.h"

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

}  // namespace
}  // namespace extension_tests
