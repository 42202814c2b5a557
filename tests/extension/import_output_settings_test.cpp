// partial_import where the two sides print constants under output settings
// that are not the defaults, or not the same on both: set in each server's
// configuration, on the role, in the connection string's options or by the
// caller's own SET, or given to each cluster by the time zone it was made
// in. Definitions that differ in a constant are refused even where those
// settings would print them alike; definitions that are the same go through
// even where they would print them differently; the caller's session keeps
// its settings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "import_fixture.h"

namespace extension_tests {
namespace {

// The settings that each route gives a side: lossy ones (float digits cut,
// a zone abbreviation that Shanghai and Chicago share, date fields in either
// order, every name quoted, backslashes doubled) and ones that print a
// value in another form, not the same on both.
struct Setting {
  std::string name;
  std::string value;
};
const std::vector<Setting> kSourceSettings = {
    {"extra_float_digits", "-15"},  {"DateStyle", "SQL, DMY"},         {"TimeZone", "Asia/Shanghai"},
    {"IntervalStyle", "iso_8601"},  {"quote_all_identifiers", "on"},   {"bytea_output", "escape"},
    {"lc_monetary", "de_DE.UTF-8"},
};
const std::vector<Setting> kTargetSettings = {
    {"extra_float_digits", "-15"},    {"DateStyle", "SQL, MDY"},      {"TimeZone", "America/Chicago"},
    {"IntervalStyle", "sql_standard"}, {"quote_all_identifiers", "on"}, {"standard_conforming_strings", "off"},
};

// A constant of one type, and what it prints as under the pinned settings.
struct Constant {
  std::string literal;
  std::string printed;
};

// One kind of constant: the same value on both sides, and a pair of values
// that differ. Under the settings above the pair prints alike on both
// sides, but for the interval, bytea and money, whose outputs lose nothing.
struct Kind {
  std::string name;
  std::string type;
  Constant same;
  Constant source;
  Constant target;
};
const std::vector<Kind> kKinds = {
    // The source cuts its digits: 0.14 prints as 0.1.
    {"float_s", "float8", {"'0.14'", "'0.14'"}, {"'0.14'", "'0.14'"}, {"'0.1'", "'0.1'"}},
    // The target cuts its digits.
    {"float_t", "float8", {"'0.1'", "'0.1'"}, {"'0.1'", "'0.1'"}, {"'0.14'", "'0.14'"}},
    // 00:00 CST in Shanghai and in Chicago, dates written day first and month first.
    {"tstz",
     "timestamptz",
     {"'2024-01-01 00:00:00+08'", "'2023-12-31 16:00:00+00'"},
     {"'2024-02-01 00:00:00+08'", "'2024-01-31 16:00:00+00'"},
     {"'2024-01-02 00:00:00-06'", "'2024-01-02 06:00:00+00'"}},
    // 01/02/2024 day first and month first.
    {"date", "date", {"'2024-02-01'", "'2024-02-01'"}, {"'2024-02-01'", "'2024-02-01'"},
     {"'2024-01-02'", "'2024-01-02'"}},
    {"ival",
     "interval",
     {"'1 day 02:00:00'", "'1 day 02:00:00'"},
     {"'1 day 02:00:00'", "'1 day 02:00:00'"},
     {"'1 day 03:00:00'", "'1 day 03:00:00'"}},
    // Without standard_conforming_strings one backslash prints as two.
    {"text", "text", {"'a\\b'", "'a\\b'"}, {"'a\\\\b'", "'a\\\\b'"}, {"'a\\b'", "'a\\b'"}},
    {"bytea", "bytea", {"'\\x00ff'", "'\\x00ff'"}, {"'\\x00ff'", "'\\x00ff'"}, {"'\\x00fe'", "'\\x00fe'"}},
    {"money", "money", {"'1.50'", "'$1.50'"}, {"'1.50'", "'$1.50'"}, {"'1.51'", "'$1.51'"}},
};

// A report's message shows every backslash of its text doubled; the detail
// shows it as it is.
std::string in_message(const Constant& c) {
  std::string out;
  for (char ch : c.printed) {
    if (ch == '\\') out += ch;
    out += ch;
  }
  return out;
}

enum class Place { IndexPredicate, Check, Default };
const Place kPlaces[] = {Place::IndexPredicate, Place::Check, Place::Default};

std::string place_name(Place place) {
  switch (place) {
    case Place::IndexPredicate:
      return "idx";
    case Place::Check:
      return "chk";
    case Place::Default:
      return "def";
  }
  return "";
}

std::string table_name(const Kind& kind, Place place, bool same) {
  return kind.name + "_" + place_name(place) + (same ? "_same" : "_diff");
}

// The statements that make the table with the constant in its place.
std::vector<std::string> make_table(const Kind& kind, Place place, bool same, const std::string& literal) {
  const std::string table = table_name(kind, place, same);
  const std::string constant = literal + "::" + kind.type;
  switch (place) {
    case Place::IndexPredicate:
      return {"CREATE TABLE " + table + " (id int, v " + kind.type + ")",
              "CREATE INDEX " + table + "_v ON " + table + " (id) WHERE v <> " + constant};
    case Place::Check:
      return {"CREATE TABLE " + table + " (id int, v " + kind.type + " CHECK (v <> " + constant + "))"};
    case Place::Default:
      return {"CREATE TABLE " + table + " (id int, v " + kind.type + " DEFAULT " + constant + ")"};
  }
  return {};
}

// How the settings reach the sides.
enum class Route { Configuration, Role, Options, CallerSet };

struct RouteCase {
  const char* name;
  Route route;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// What the caller's session shows for the settings it may have changed.
std::vector<std::string> shown(testsupport::PgConn& session) {
  std::vector<std::string> values;
  for (const char* name : {"extra_float_digits", "TimeZone", "DateStyle", "IntervalStyle",
                           "standard_conforming_strings", "quote_all_identifiers", "search_path"})
    values.push_back(session.query(std::string("SHOW ") + name, kQueryTimeout).scalar());
  return values;
}

class ImportOutputSettings : public ImportTest, public ::testing::WithParamInterface<RouteCase> {
 protected:
  // Applies the route's settings; the caller's session to import from.
  std::unique_ptr<testsupport::PgConn> apply(Route route) {
    switch (route) {
      case Route::Configuration:
      case Route::Role: {
        const bool configuration = route == Route::Configuration;
        const std::string set = configuration ? "ALTER SYSTEM SET " : "ALTER ROLE CURRENT_USER SET ";
        for (const auto& [cluster, settings] :
             {std::pair{&pair().source(), &kSourceSettings}, std::pair{&pair().target(), &kTargetSettings}}) {
          std::vector<std::string> statements;
          for (const Setting& s : *settings) statements.push_back(set + s.name + " = " + quote_literal(s.value));
          if (configuration) statements.push_back("SELECT pg_reload_conf()");
          EXPECT_TRUE(run_all(*cluster, statements));
          if (configuration) wait_for_reload(*cluster);
        }
        break;
      }
      case Route::Options: {
        std::string options;
        for (const Setting& s : kSourceSettings) {
          std::string value = s.value;
          std::erase(value, ' ');
          options += (options.empty() ? "-c " : " -c ") + s.name + "=" + value;
        }
        conninfo_ = pair().import_conninfo() + " options=" + testsupport::conninfo_value(options);
        break;
      }
      case Route::CallerSet:
        break;
    }
    auto caller = pair().target().connect();
    if (route == Route::CallerSet)
      for (const Setting& s : kTargetSettings) {
        auto r = caller->query("SET " + s.name + " = " + quote_literal(s.value), kQueryTimeout);
        EXPECT_TRUE(r.ok) << r.error;
      }
    return caller;
  }

  // New sessions see the configuration once the server has read it again.
  static void wait_for_reload(const ExtensionCluster& cluster) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      if (cluster.connect()->query("SHOW extra_float_digits", kQueryTimeout).scalar() == "-15") return;
    ADD_FAILURE() << "the server did not take the new configuration";
  }

  testsupport::QueryResult import_from(testsupport::PgConn& caller, const std::vector<std::string>& tables) {
    if (conninfo_.empty()) return caller.query(pair().import_statement(tables), kImportTimeout);
    std::string array;
    for (const auto& t : tables) array += (array.empty() ? "" : ", ") + quote_literal(t);
    return caller.query("SELECT partial_import(" + quote_literal(conninfo_) + ", ARRAY[" + array + "]::text[])",
                        kImportTimeout);
  }

 private:
  std::string conninfo_;
};

TEST_P(ImportOutputSettings, ConstantsAreComparedAsTheyAreWhateverTheSettings) {
  std::vector<std::string> source;
  std::vector<std::string> target;
  std::vector<std::string> same_tables;
  for (const Kind& kind : kKinds)
    for (Place place : kPlaces) {
      for (auto& s : make_table(kind, place, true, kind.same.literal)) source.push_back(s);
      for (auto& s : make_table(kind, place, true, kind.same.literal)) target.push_back(s);
      for (auto& s : make_table(kind, place, false, kind.source.literal)) source.push_back(s);
      for (auto& s : make_table(kind, place, false, kind.target.literal)) target.push_back(s);
      same_tables.push_back(table_name(kind, place, true));
      source.push_back("INSERT INTO " + same_tables.back() + " (id) VALUES (1), (2)");
    }
  ASSERT_TRUE(on_source(source));
  ASSERT_TRUE(on_target(target));
  auto caller = apply(GetParam().route);
  const std::vector<std::string> before = shown(*caller);

  for (const Kind& kind : kKinds)
    for (Place place : kPlaces) {
      const std::string table = table_name(kind, place, false);
      SCOPED_TRACE(table);
      auto r = import_from(*caller, {table});
      ASSERT_TRUE(r.server_error.has_value()) << (r.ok ? "the import went through" : r.error);
      const std::string& message = r.server_error->primary;
      switch (place) {
        case Place::IndexPredicate: {
          EXPECT_EQ(message, "Mismatch local and remote definition for index: public." + table +
                                 "_v when verification table: public." + table);
          // Both definitions, as compared, with the constants printed in full.
          const std::string& detail = r.server_error->detail;
          const auto remote_at = detail.find("Remote definition:\n");
          const auto remote_constant = detail.find(kind.source.printed + "::", remote_at);
          const auto local_at = detail.find("\nbut local:\n", remote_constant);
          const auto local_constant = detail.find(kind.target.printed + "::", local_at);
          EXPECT_EQ(remote_at, 0u) << detail;
          EXPECT_NE(local_constant, std::string::npos) << detail;
          EXPECT_NE(detail.find("CREATE INDEX " + table + "_v ON public." + table), std::string::npos) << detail;
          break;
        }
        case Place::Check:
          EXPECT_TRUE(message.starts_with("Remote and local tables public." + table + " has different definition."))
              << message;
          EXPECT_NE(message.find(in_message(kind.source)), std::string::npos) << message;
          EXPECT_NE(message.find(in_message(kind.target)), std::string::npos) << message;
          break;
        case Place::Default:
          EXPECT_TRUE(message.starts_with("Attributes in remote and local tables public." + table +
                                          " not match at index: 2"))
              << message;
          EXPECT_NE(message.find(in_message(kind.source)), std::string::npos) << message;
          EXPECT_NE(message.find(in_message(kind.target)), std::string::npos) << message;
          break;
      }
      EXPECT_EQ(shown(*caller), before);
    }
  EXPECT_TRUE(pair().hand_overs().empty());

  auto r = import_from(*caller, same_tables);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.scalar(), "0");
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  EXPECT_EQ(shown(*caller), before);
}

INSTANTIATE_TEST_SUITE_P(Routes, ImportOutputSettings,
                         ::testing::Values(RouteCase{"ServerConfiguration", Route::Configuration},
                                           RouteCase{"RoleSettings", Route::Role},
                                           RouteCase{"ConnectionOptions", Route::Options},
                                           RouteCase{"CallersSet", Route::CallerSet}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two clusters made in different time zones print the same timestamptz
// constant at different hours; nobody has set anything.
class ImportAcrossTimeZones : public ImportTest {
 protected:
  ImportPairOptions pair_options() const override {
    ImportPairOptions options;
    options.source.bootstrap_env["TZ"] = "UTC";
    options.target.bootstrap_env["TZ"] = "Asia/Tokyo";
    return options;
  }
};

TEST_F(ImportAcrossTimeZones, TheSameConstantIsTheSameDefinition) {
  ASSERT_EQ(value(pair().source(), "SHOW TimeZone"), "UTC");
  ASSERT_EQ(value(pair().target(), "SHOW TimeZone"), "Asia/Tokyo");
  const std::string at = "'2024-01-01 09:00:00+09'::timestamptz";
  ASSERT_TRUE(on_both({"CREATE TABLE stamped (id int, at timestamptz DEFAULT " + at + " CHECK (at >= " + at + "))",
                       "CREATE INDEX stamped_late ON stamped (id) WHERE at > " + at}));
  ASSERT_TRUE(on_source({"INSERT INTO stamped (id) VALUES (1)"}));
  ASSERT_TRUE(on_source({"CREATE TABLE other (id int, at timestamptz CHECK (at >= '2024-01-01 09:00:00+09'))"}));
  ASSERT_TRUE(on_target({"CREATE TABLE other (id int, at timestamptz CHECK (at >= '2024-01-01 09:00:00+08'))"}));

  auto r = import({"stamped"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  auto refused = import({"other"});
  ASSERT_TRUE(refused.server_error.has_value()) << (refused.ok ? "the import went through" : refused.error);
  EXPECT_TRUE(refused.server_error->primary.starts_with("Remote and local tables public.other has different definition."))
      << refused.server_error->primary;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  EXPECT_EQ(session().query("SHOW TimeZone", kQueryTimeout).scalar(), "Asia/Tokyo");
}

}  // namespace
}  // namespace extension_tests
