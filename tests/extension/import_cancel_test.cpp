// A cancel request ends an import promptly, whether the backend waits for the
// source or is busy receiving a large table, leaves nothing of what it wrote,
// and the session goes on. A call that ends also cancels the statement it
// was running on the source.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "import_fixture.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class ImportCancel : public ImportTest {
 protected:
  // Starts the import of `table` in the test's session, waits until `started`
  // says it is under way, cancels it and gives its result with the time the
  // cancel took.
  template <class Started>
  std::pair<testsupport::QueryResult, Clock::duration> cancel_import(const std::string& table, Started started) {
    const std::string pid = session().query("SELECT pg_backend_pid()", kQueryTimeout).scalar();
    auto running = std::async(std::launch::async, [&] { return import({table}); });
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!started() && Clock::now() < deadline &&
           running.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout) {
    }
    const auto cancelled_at = Clock::now();
    EXPECT_EQ(value(pair().target(), "SELECT pg_cancel_backend(" + pid + ")"), "t");
    auto result = running.get();
    return {result, Clock::now() - cancelled_at};
  }

  void expect_cancelled(const testsupport::QueryResult& r, Clock::duration took) {
    ASSERT_TRUE(r.server_error) << (r.ok ? "the import ended before the cancel" : r.error);
    EXPECT_EQ(r.server_error->sqlstate, "57014");
    EXPECT_EQ(r.server_error->primary, "canceling statement due to user request");
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(pair().hand_overs().size(), hand_overs_);
    expect_session_works();
    // The files an earlier import handed over are the server's; the cancelled one's are gone.
    const fs::path data = pair().target().data_dir();
    EXPECT_EQ(temp_relation_files(data), temp_files_);
    EXPECT_EQ(scratch_dirs(data), std::vector<fs::path>{});
  }

  std::size_t hand_overs_ = 0;
  std::vector<fs::path> temp_files_;
};

TEST_F(ImportCancel, CancelEndsTheImportPromptly) {
  ASSERT_TRUE(on_both({"CREATE TABLE quiet (a int)",
                       "CREATE TABLE big (id int, pad text) WITH (autovacuum_enabled = off)"}));
  {
    SCOPED_TRACE("waiting for a source that does not answer");
    pair().proxy().set_faults({.run_before_backup = {"SELECT pg_sleep(60)"}});
    auto [r, took] = cancel_import("quiet", [&] {
      for (const auto& q : pair().proxy().record().texts("query"))
        if (q.starts_with("BASE_BACKUP")) return true;
      return false;
    });
    expect_cancelled(r, took);
    pair().proxy().set_faults({});
  }
  {
    SCOPED_TRACE("comparing definitions, held up by a lock on the source");
    ASSERT_TRUE(on_both({"CREATE MATERIALIZED VIEW mv AS SELECT 1 AS a"}));
    const std::string mv = value(pair().source(), "SELECT oid FROM pg_class WHERE relname = 'mv'");
    auto holder = pair().source().connect();
    ASSERT_TRUE(holder->query("BEGIN", kQueryTimeout).ok);
    auto locked = holder->query("REFRESH MATERIALIZED VIEW mv", kQueryTimeout);
    ASSERT_TRUE(locked.ok) << locked.error;
    ASSERT_TRUE(session().query("SET search_path = pg_catalog, public", kQueryTimeout).ok);
    auto [r, took] = cancel_import("mv", [&] {
      return value(pair().source(), "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = " + mv) != "0";
    });
    expect_cancelled(r, took);
    EXPECT_EQ(session().query("SHOW search_path", kQueryTimeout).scalar(), "pg_catalog, public");
    // The source's statement ends with the call, not when the holder lets go.
    expect_source_sessions_end("query LIKE '%pg_get_viewdef%'");
    ASSERT_TRUE(holder->query("COMMIT", kQueryTimeout).ok);
    // The verification's catalog access is whole again.
    auto again = import({"mv"});
    EXPECT_TRUE(again.ok) << again.error;
    ASSERT_TRUE(session().query("RESET search_path", kQueryTimeout).ok);
    hand_overs_ = pair().hand_overs().size();
    EXPECT_EQ(hand_overs_, 1u);
    temp_files_ = temp_relation_files(pair().target().data_dir());
    EXPECT_EQ(session().query("SELECT table_script('mv'::regclass) IS NOT NULL", kQueryTimeout).scalar(), "t");
  }
  {
    SCOPED_TRACE("receiving a large table");
    // About 300 MB: eight rows a page.
    ASSERT_TRUE(on_source({"INSERT INTO big SELECT g, repeat(md5(g::text), 28) FROM generate_series(1, 300000) g"}));
    ASSERT_TRUE(pair().checkpoint_source().ok);
    ASSERT_GT(std::stoll(value(pair().source(), "SELECT pg_relation_size('big')")), 250ll << 20);
    const fs::path data = pair().target().data_dir();
    const fs::path dir = data / fs::path(value(pair().target(), "SELECT pg_relation_filepath('big')")).parent_path();
    const std::string suffix = "_" + value(pair().target(), "SELECT pg_relation_filenode('big')");
    // Under way once the table's file has begun to arrive.
    const std::string backup_sessions =
        "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'walsender' AND query LIKE 'BASE_BACKUP%'";
    std::string streaming;
    auto [r, took] = cancel_import("big", [&] {
      for (const auto& f : temp_relation_files(data))
        if (f.parent_path() == dir.lexically_relative(data) && f.filename().string().ends_with(suffix) &&
            fs::file_size(data / f) > 0) {
          streaming = value(pair().source(), backup_sessions);
          return true;
        }
      return false;
    });
    EXPECT_EQ(streaming, "1");
    expect_cancelled(r, took);
    // The backup the source was sending ends with the import's connection.
    expect_source_sessions_end("backend_type = 'walsender' AND query LIKE 'BASE_BACKUP%'");
  }
  // The next import in the session goes through.
  auto r = import({"quiet"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(pair().hand_overs().size(), 2u);
}

// A call that ends while its statement waits on the source for a lock, by
// the session's statement_timeout, by a cancel or by the session's end,
// cancels that statement there: it does not wait on, holding the import's
// locks, until the holder lets go.
TEST_F(ImportCancel, AnEndedCallCancelsItsStatementOnTheSource) {
  ASSERT_TRUE(on_both({"CREATE TABLE blk (a int)"}));
  const std::string blk = value(pair().source(), "SELECT 'blk'::regclass::oid");
  const std::string awaited = "SELECT count(*) FROM pg_locks WHERE NOT granted AND relation = " + blk;
  struct Case {
    const char* setting;
    const char* ending;  // run on the target with the importing backend's pid
    const char* message;
  };
  const Case cases[] = {
      {"SET statement_timeout = '3s'", "", "canceling statement due to statement timeout"},
      {"SELECT", "SELECT pg_cancel_backend(", "canceling statement due to user request"},
      // A FATAL exit: nothing unwinds, the backend's exit path cancels.
      {"SELECT", "SELECT pg_terminate_backend(", "terminating connection due to administrator command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto importer = pair().target().connect();
    const std::string pid = importer->query("SELECT pg_backend_pid()", kQueryTimeout).scalar();
    ASSERT_TRUE(importer->query(c.setting, kQueryTimeout).ok);
    std::future<testsupport::QueryResult> running;
    // The holder goes before the import's future is waited for: a failed
    // assertion ends the hold first.
    auto holder = pair().source().connect();
    ASSERT_TRUE(holder->query("BEGIN", kQueryTimeout).ok);
    ASSERT_TRUE(holder->query("LOCK blk IN ACCESS EXCLUSIVE MODE", kQueryTimeout).ok);
    const std::string statement = pair().import_statement({"blk"});
    running = std::async(std::launch::async, [&] { return importer->query(statement, kImportTimeout); });
    bool waiting = false;
    for (const auto deadline = Clock::now() + std::chrono::seconds(30);
         !(waiting = value(pair().source(), awaited) != "0") && Clock::now() < deadline &&
         running.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout;) {
    }
    EXPECT_TRUE(waiting) << "the import did not wait for the lock on the source";
    if (*c.ending) {
      EXPECT_EQ(value(pair().target(), c.ending + pid + ")"), "t");
    }
    auto r = running.get();
    ASSERT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
    EXPECT_EQ(r.server_error->primary, c.message);
    std::string left;
    for (const auto shortly = Clock::now() + std::chrono::seconds(3); Clock::now() < shortly;
         std::this_thread::sleep_for(std::chrono::milliseconds(50)))
      if ((left = value(pair().source(), awaited)) == "0") break;
    EXPECT_EQ(left, "0") << "statements of the import still wait on the source";
    if (r.server_error->sqlstate == "57014") {
      EXPECT_EQ(importer->query("SELECT 6 * 7", kQueryTimeout).scalar(), "42");
    }
    ASSERT_TRUE(holder->query("COMMIT", kQueryTimeout).ok);
  }
  EXPECT_EQ(temp_relation_files(pair().target().data_dir()), std::vector<fs::path>{});
  auto r = import({"blk"});
  EXPECT_TRUE(r.ok) << r.error;
  expect_session_works();
}

}  // namespace
}  // namespace extension_tests
