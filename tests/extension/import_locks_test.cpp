// partial_import against other sessions of the importing server: the listed
// tables and their dependents stay locked from the lookup to the end of the
// transaction, and what committed while the import waited for its locks is
// what it imports into. And against sessions of the source: from the check to
// the end of the backup the listed tables' definitions cannot change there,
// and what no lock holds is checked again once the backup has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "hand_over_record.h"
#include "import_fixture.h"

namespace extension_tests {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The rows of the source's tables before a change, and the row a change adds.
constexpr const char* kRowsBefore = "kept on the source";
constexpr const char* kRowAfter = "written after the check";

class ImportLocks : public ImportTest {
 protected:
  // Holds up the base backup of the connections the proxy accepts from now
  // on: before relaying the command it runs a statement on the source that
  // waits for an advisory lock held here, until release().
  void hold_backups() {
    holder_ = pair().source().connect();
    ASSERT_TRUE(holder_->query("SELECT pg_advisory_lock(4242)", kQueryTimeout).ok);
    pair().proxy().set_faults({.run_before_backup = {"SELECT pg_advisory_xact_lock(4242)"}});
  }
  // The holder's session ends, and its lock with it.
  void release() { holder_.reset(); }
  bool backup_held() {
    return wait_until(pair().source(), "SELECT count(*) > 0 FROM pg_locks WHERE locktype = 'advisory' AND NOT granted");
  }
  // Some session waits for a lock on the relation.
  bool lock_awaited(const std::string& oid) { return lock_awaited(pair().target(), oid); }
  bool lock_awaited(const ExtensionCluster& cluster, const std::string& oid) {
    return wait_until(cluster, "SELECT count(*) > 0 FROM pg_locks WHERE relation = " + oid + " AND NOT granted");
  }

  // Whether `sql` answers "t" within 30 seconds.
  bool wait_until(const ExtensionCluster& cluster, const std::string& sql) {
    auto conn = cluster.connect();
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms))
      if (conn->query(sql, kQueryTimeout).scalar() == "t") return true;
    return false;
  }

  // While `held` (an import held up at its backup) runs, `statement` in
  // `other` waits for a lock on the relation `oid`; once the hold ends, both
  // go through.
  void expect_waits_behind(std::future<testsupport::QueryResult>& held, testsupport::PgConn& other,
                           const std::string& statement, const std::string& oid) {
    expect_waits_behind(held, other, statement, pair().target(), oid);
  }
  // The same with `other` a session of `cluster`, and `oid` its relation.
  void expect_waits_behind(std::future<testsupport::QueryResult>& held, testsupport::PgConn& other,
                           const std::string& statement, const ExtensionCluster& cluster, const std::string& oid) {
    auto waiting = std::async(std::launch::async, [&] { return other.query(statement, kImportTimeout); });
    EXPECT_TRUE(lock_awaited(cluster, oid));
    EXPECT_TRUE(pending(waiting));
    EXPECT_TRUE(pending(held));
    release();
    auto first = held.get();
    EXPECT_TRUE(first.ok) << first.error;
    auto second = waiting.get();
    EXPECT_TRUE(second.ok) << second.error;
  }

  // The tables of the source changes: one each, with rows on the source.
  bool make_changed_tables() {
    const std::string rows = "SELECT g, '" + std::string(kRowsBefore) + "' FROM generate_series(1, 50) g";
    return on_both({"CREATE TABLE r11 (id int CONSTRAINT r11_id_check CHECK (id >= 0), body text)",
                    "CREATE TABLE r12 (id int, body text)",
                    "CREATE FUNCTION twice(int) RETURNS int LANGUAGE sql IMMUTABLE RETURN $1 * 2",
                    "CREATE TABLE r13 (id int, body text)", "CREATE INDEX r13_twice ON r13 (twice(id))"}) &&
           on_source({"INSERT INTO r11 " + rows, "INSERT INTO r12 " + rows, "INSERT INTO r13 " + rows});
  }

  // The main file that the last import received for the target's `table`, whole.
  std::string received_main_file(const std::string& table) {
    const fs::path data = pair().target().data_dir();
    const std::string relfilenode = value(pair().target(), "SELECT pg_relation_filenode('" + table + "')");
    for (const auto& f : temp_relation_files(data)) {
      auto name = parse_temp_file_name(f.filename().string());
      if (name && std::to_string(name->relfilenode) == relfilenode && name->suffix.empty())
        return testsupport::read_file(data / f);
    }
    return "";
  }

  static bool pending(const std::future<testsupport::QueryResult>& f) {
    return f.wait_for(0s) == std::future_status::timeout;
  }

  // The hand-over's local relations are the target's relations of `table` as they are now.
  void expect_hand_over_names_current(const HandOver& h, const std::string& table) {
    auto now = imported_relations(pair().target(), table);
    ASSERT_TRUE(now) << now.error();
    std::set<std::pair<std::uint32_t, std::uint32_t>> expected, handed;
    for (const auto& r : *now) expected.insert({r.oid, r.relfilenode});
    for (const auto& l : h.local) handed.insert({l.oid, l.node.relfilenode});
    EXPECT_EQ(handed, expected);
  }

  // A table on both clusters, with rows on the source; its OID on the target.
  std::string table_with_rows(const std::string& name) {
    EXPECT_TRUE(on_both({"CREATE TABLE " + name + " (id int PRIMARY KEY, body text)"}));
    EXPECT_TRUE(on_source({"INSERT INTO " + name + " SELECT g, md5(g::text) FROM generate_series(1, 100) g"}));
    return oid_of(name);
  }

  std::string oid_of(const std::string& table) {
    return value(pair().target(), "SELECT " + quote_literal(table) + "::pg_catalog.regclass::pg_catalog.oid");
  }

 private:
  std::unique_ptr<testsupport::PgConn> holder_;
};

// Ends the hold before the futures of a test wait for their statements.
struct ReleaseAtExit {
  std::function<void()> release;
  ~ReleaseAtExit() { release(); }
};

TEST_F(ImportLocks, DropTableWaitsForTheImport) {
  const std::string oid = table_with_rows("victim");
  hold_backups();
  if (HasFatalFailure()) return;
  auto dropper = pair().target().connect();

  auto importing = std::async(std::launch::async, [&] { return import({"victim"}); });
  ReleaseAtExit at_exit{[&] { release(); }};
  ASSERT_TRUE(backup_held());
  pair().proxy().set_faults({});
  expect_waits_behind(importing, *dropper, "DROP TABLE victim", oid);
  const auto calls = pair().hand_overs();
  ASSERT_EQ(calls.size(), 1u);
  std::string table;
  for (const auto& l : calls[0].local)
    if (l.owner_oid == 0) table = std::to_string(l.oid);
  EXPECT_EQ(table, oid);
}

TEST_F(ImportLocks, TwoImportsOfOneTableTakeTurns) {
  const std::string oid = table_with_rows("shared");
  hold_backups();
  if (HasFatalFailure()) return;
  auto second = pair().target().connect();
  const std::string statement = pair().import_statement({"shared"});

  auto first = std::async(std::launch::async, [&] { return import({"shared"}); });
  ReleaseAtExit at_exit{[&] { release(); }};
  ASSERT_TRUE(backup_held());
  pair().proxy().set_faults({});

  {
    SCOPED_TRACE("with lock_timeout the second fails before it asks the source");
    const auto startups = pair().proxy().record().texts("startup").size();
    ASSERT_TRUE(second->query("SET lock_timeout = '200ms'", kQueryTimeout).ok);
    auto r = second->query(statement, kImportTimeout);
    ASSERT_TRUE(r.server_error) << (r.ok ? "the second import went through" : r.error);
    EXPECT_EQ(r.server_error->sqlstate, "55P03");
    EXPECT_EQ(r.server_error->primary, "canceling statement due to lock timeout");
    EXPECT_EQ(pair().proxy().record().texts("startup").size(), startups);
    EXPECT_EQ(second->query("SELECT 6 * 7", kQueryTimeout).scalar(), "42");
  }
  {
    SCOPED_TRACE("without, it runs once the first is done");
    ASSERT_TRUE(second->query("RESET lock_timeout", kQueryTimeout).ok);
    expect_waits_behind(first, *second, statement, oid);
  }
  EXPECT_EQ(pair().hand_overs().size(), 2u);
}

TEST_F(ImportLocks, WhatCommitsWhileTheImportWaitsIsWhatItImportsInto) {
  ASSERT_TRUE(on_both({"CREATE TABLE t (id int PRIMARY KEY, body text)"}));
  ASSERT_TRUE(on_source({"CREATE INDEX t_body ON t (body)",
                         "INSERT INTO t SELECT g, md5(g::text) FROM generate_series(1, 100) g"}));
  const std::string oid = oid_of("t");
  struct Case {
    std::string change;
    std::string message;  // empty: the import goes through
  };
  const std::vector<Case> cases = {
      // Unseen, the index would keep pointing into the table's old rows.
      {"CREATE INDEX t_body ON t (body)", ""},
      {"TRUNCATE t", ""},
      {"DROP TABLE t", "table \"public\".\"t\" was dropped in another session while the import waited for its lock"},
  };
  std::size_t passed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    auto other = pair().target().connect();
    ASSERT_TRUE(other->query("BEGIN", kQueryTimeout).ok);
    ASSERT_TRUE(other->query(c.change, kQueryTimeout).ok);
    auto importing = std::async(std::launch::async, [&] { return import({"t"}); });
    EXPECT_TRUE(lock_awaited(oid));
    EXPECT_TRUE(pending(importing));
    ASSERT_TRUE(other->query("COMMIT", kQueryTimeout).ok);
    auto r = importing.get();
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      const auto calls = pair().hand_overs();
      ASSERT_EQ(calls.size(), ++passed);
      expect_hand_over_names_current(calls.back(), "t");
    } else {
      ASSERT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
      EXPECT_EQ(r.server_error->primary, c.message);
    }
    expect_session_works();
  }
  EXPECT_EQ(pair().hand_overs().size(), 2u);
}

// Two imports of the same tables, listed in opposite orders, that wait behind
// one transaction and are released together: both go through, one after the
// other, instead of one ending in a deadlock.
TEST_F(ImportLocks, ImportsListingTheSameTablesInOppositeOrdersTakeTurns) {
  const std::string a = table_with_rows("a");
  const std::string b = table_with_rows("b");
  auto holder = pair().target().connect();
  ASSERT_TRUE(holder->query("BEGIN", kQueryTimeout).ok);
  ASSERT_TRUE(holder->query("LOCK TABLE a, b IN ACCESS EXCLUSIVE MODE", kQueryTimeout).ok);
  auto second = pair().target().connect();
  const std::string reversed = pair().import_statement({"b", "a"});

  auto forward = std::async(std::launch::async, [&] { return import({"a", "b"}); });
  auto backward = std::async(std::launch::async, [&] { return second->query(reversed, kImportTimeout); });
  ReleaseAtExit at_exit{[&] { holder.reset(); }};
  ASSERT_TRUE(wait_until(pair().target(), "SELECT count(*) = 2 FROM pg_locks WHERE relation IN (" + a + ", " + b +
                                              ") AND NOT granted"));
  ASSERT_TRUE(holder->query("COMMIT", kQueryTimeout).ok);
  for (auto* f : {&forward, &backward}) {
    auto r = f->get();
    EXPECT_TRUE(r.ok) << (r.server_error ? r.server_error->sqlstate + " " : "") << r.error;
  }
  EXPECT_EQ(pair().hand_overs().size(), 2u);
  expect_session_works();
}

// Statements sent to the source just before the backup starts, from the
// check's side of the window: a change that needs a stronger lock than the
// import holds waits for it (here until its lock_timeout), one that needs
// none is refused once the backup has ended. Never does the import hand over
// files that disagree with the target's definitions.
TEST_F(ImportLocks, ChangesOnTheSourceWaitForTheImportOrAreRefused) {
  ASSERT_TRUE(make_changed_tables());
  const std::string row = std::string(", '") + kRowAfter + "'";
  struct Case {
    std::string table;
    std::string change;
    std::string refusal;  // empty: the change waits and times out
  };
  const auto twice = [](const std::string& factor) {
    return "public.twice(integer) returns integer, language sql, immutable, called on null input, source '', body "
           "RETURN ($1 * " + factor + ")";
  };
  const std::vector<Case> cases = {
      {"r11", "ALTER TABLE r11 DROP CONSTRAINT r11_id_check; INSERT INTO r11 VALUES (-5" + row + ")", ""},
      {"r12", "ALTER TABLE r12 ADD COLUMN x int; INSERT INTO r12 VALUES (51" + row + ", 3)", ""},
      {"r13", "TRUNCATE r13", ""},
      // No lock keeps a function from being replaced.
      {"r13",
       "CREATE OR REPLACE FUNCTION twice(int) RETURNS int LANGUAGE sql IMMUTABLE RETURN $1 * 3; "
       "INSERT INTO r13 VALUES (51" + row + ")",
       "Table public.r13 cannot be imported: index public.r13_twice uses function public.twice, whose definition "
       "differs on the two servers.\nRemote server:\n" + twice("3") + "\nLocal server:\n" + twice("2")},
  };
  const fs::path data = pair().target().data_dir();
  std::size_t passed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string sql = c.refusal.empty() ? "SET lock_timeout = '2s'; " + c.change : c.change;
    pair().proxy().set_faults({.run_before_backup = {sql}});
    const auto errors = pair().proxy().record().texts("error").size();
    auto r = import({c.table});
    pair().proxy().set_faults({});
    const auto noted = pair().proxy().record().texts("error");
    if (c.refusal.empty()) {
      EXPECT_TRUE(r.ok) << r.error;
      if (r.ok) ++passed;
      if (noted.size() == errors + 1)
        EXPECT_NE(noted.back().find("canceling statement due to lock timeout"), std::string::npos) << noted.back();
      else
        ADD_FAILURE() << "the change did not wait for the import";
      EXPECT_EQ(pair().hand_overs().size(), passed);
      const std::string received = received_main_file(c.table);
      EXPECT_NE(received.find(kRowsBefore), std::string::npos);
      EXPECT_EQ(received.find(kRowAfter), std::string::npos);
    } else {
      EXPECT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
      if (r.server_error) {
        EXPECT_EQ(r.server_error->primary, c.refusal);
      }
      EXPECT_EQ(noted.size(), errors);
      EXPECT_EQ(pair().hand_overs().size(), passed);
      EXPECT_EQ(scratch_dirs(data), std::vector<fs::path>{});
    }
    expect_session_works();
  }
  // The changes that waited were rolled back with their lock_timeout.
  EXPECT_EQ(value(pair().source(), "SELECT count(*) FROM pg_constraint WHERE conname = 'r11_id_check'"), "1");
  EXPECT_EQ(value(pair().source(), "SELECT count(*) FROM pg_attribute WHERE attrelid = 'r12'::regclass AND "
                                   "attname = 'x'"),
            "0");
}

// A change sent while the import is held up just before its backup still
// waits when the backup has ended and the definitions were compared again:
// it runs once the import is done, and its row is not in the received file.
TEST_F(ImportLocks, AnAlterOnTheSourceWaitsUntilTheBackupHasEnded) {
  ASSERT_TRUE(make_changed_tables());
  const std::string source_oid = value(pair().source(), "SELECT 'r11'::regclass::oid");
  hold_backups();
  if (HasFatalFailure()) return;
  auto importing = std::async(std::launch::async, [&] { return import({"r11"}); });
  ReleaseAtExit at_exit{[&] { release(); }};
  ASSERT_TRUE(backup_held());
  pair().proxy().set_faults({});

  auto alterer = pair().source().connect();
  expect_waits_behind(importing, *alterer,
                      "ALTER TABLE r11 DROP CONSTRAINT r11_id_check; INSERT INTO r11 VALUES (-5, '" +
                          std::string(kRowAfter) + "')",
                      pair().source(), source_oid);
  EXPECT_EQ(value(pair().source(), "SELECT count(*) FROM r11 WHERE id < 0"), "1");
  const std::string received = received_main_file("r11");
  EXPECT_NE(received.find(kRowsBefore), std::string::npos);
  EXPECT_EQ(received.find(kRowAfter), std::string::npos);
  EXPECT_EQ(pair().hand_overs().size(), 1u);
}

// Nothing in the second comparison ends the transaction that holds the
// source's tables: a column added to the second listed table while the
// backup is held up waits until the whole import is done, instead of going
// through once the first table has been compared again and making the
// import refuse the second.
TEST_F(ImportLocks, TheHoldOnTheSourceLastsUntilTheImportEnds) {
  table_with_rows("first_listed");
  table_with_rows("second_listed");
  const std::string source_oid = value(pair().source(), "SELECT 'second_listed'::regclass::oid");
  hold_backups();
  if (HasFatalFailure()) return;
  auto importing = std::async(std::launch::async, [&] { return import({"first_listed", "second_listed"}); });
  ReleaseAtExit at_exit{[&] { release(); }};
  ASSERT_TRUE(backup_held());
  pair().proxy().set_faults({});

  auto alterer = pair().source().connect();
  expect_waits_behind(importing, *alterer, "ALTER TABLE second_listed ADD COLUMN extra int", pair().source(),
                      source_oid);
  EXPECT_EQ(pair().hand_overs().size(), 1u);
  EXPECT_EQ(value(pair().source(), "SELECT count(*) FROM pg_attribute WHERE attrelid = 'second_listed'::regclass "
                                   "AND attname = 'extra'"),
            "1");
  const std::string log = pair().source().server_log();
  EXPECT_EQ(log.find("there is already a transaction in progress"), std::string::npos);
  EXPECT_EQ(log.find("there is no transaction in progress"), std::string::npos);
}

}  // namespace
}  // namespace extension_tests
