// partial_import against other sessions of the importing server: the listed
// tables and their dependents stay locked from the lookup to the end of the
// transaction, and what committed while the import waited for its locks is
// what it imports into.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "import_fixture.h"

namespace extension_tests {
namespace {

using namespace std::chrono_literals;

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
  bool lock_awaited(const std::string& oid) {
    return wait_until(pair().target(), "SELECT count(*) > 0 FROM pg_locks WHERE relation = " + oid + " AND NOT granted");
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
    auto waiting = std::async(std::launch::async, [&] { return other.query(statement, kImportTimeout); });
    EXPECT_TRUE(lock_awaited(oid));
    EXPECT_TRUE(pending(waiting));
    EXPECT_TRUE(pending(held));
    release();
    auto first = held.get();
    EXPECT_TRUE(first.ok) << first.error;
    auto second = waiting.get();
    EXPECT_TRUE(second.ok) << second.error;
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

}  // namespace
}  // namespace extension_tests
