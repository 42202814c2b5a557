// A backend that ends in the middle of an import without unwinding it (its
// session terminated, its client gone, the server shut down) leaves nothing of
// what the import wrote: no relation file under a temporary name, no scratch
// directory.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "backup_stream_client.h"
#include "import_fixture.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using RawConn = std::unique_ptr<PGconn, ConnCloser>;

class ImportExit : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // About 9 MB, with its free-space and visibility maps made before the
    // probe: the archive keeps the layout the probe saw.
    ASSERT_TRUE(on_both({"CREATE TABLE big (id int, pad text) WITH (autovacuum_enabled = off)"}));
    ASSERT_TRUE(on_source({"INSERT INTO big SELECT g, repeat(md5(g::text), 4) FROM generate_series(1, 60000) g",
                           "VACUUM big"}));
    ASSERT_TRUE(pair().checkpoint_source().ok);
    stall_at_ = half_way_through_big();
  }

  // Where the source's archive is half way through the big table's file.
  std::uint64_t half_way_through_big() {
    auto probe = run_base_backup(pair().import_conninfo(), "BASE_BACKUP (LABEL 'probe')");
    EXPECT_TRUE(probe.completed) << probe.error;
    const std::string path = value(pair().source(), "SELECT pg_relation_filepath('big')");
    std::uint64_t offset = 0;
    for (const auto& e : probe.entries) {
      if (e.archive != probe.entries.front().archive || !e.size) break;
      if (e.path == path) return offset + 512 + *e.size / 2;
      offset += 512 + (*e.size + 511) / 512 * 512;
    }
    ADD_FAILURE() << path << " is not in the first archive";
    return 0;
  }

  // A session of its own on the target; `setting` is run first when given.
  RawConn connect(const std::string& setting = "") {
    RawConn conn(PQconnectdb(pair().target().conninfo().c_str()));
    EXPECT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    if (!setting.empty()) PQclear(PQexec(conn.get(), setting.c_str()));
    return conn;
  }

  static std::string backend_pid(PGconn* conn) {
    PGresult* r = PQexec(conn, "SELECT pg_backend_pid()");
    const std::string pid = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return pid;
  }

  // Sends the import of big on `conn` without waiting for it, and waits
  // until the proxy holds the stream half way through the table's file, which
  // has begun to arrive under its temporary name.
  bool start_held_import(PGconn* conn) {
    const auto stalls = [&] {
      const auto noted = pair().proxy().record().texts("fault");
      return std::count(noted.begin(), noted.end(), "stall_after_bytes " + std::to_string(stall_at_));
    };
    const auto before = stalls();
    pair().proxy().set_faults({.stall_after_bytes = stall_at_});
    if (PQsendQuery(conn, pair().import_statement({"big"}).c_str()) != 1) {
      ADD_FAILURE() << PQerrorMessage(conn);
      return false;
    }
    const fs::path data = pair().target().data_dir();
    const std::string big = "_" + value(pair().target(), "SELECT pg_relation_filenode('big')");
    for (const auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
      if (stalls() == before || scratch_dirs(data).empty()) continue;
      for (const auto& f : temp_relation_files(data)) {
        std::error_code ec;
        if (f.filename().string().ends_with(big) && fs::file_size(data / f, ec) > 0) {
          pair().proxy().set_faults({});
          return true;
        }
      }
    }
    ADD_FAILURE() << "the import was not held in the middle of the stream";
    return false;
  }

  // Until no session of the target has the pid, at most 30 seconds.
  bool backend_gone(const std::string& pid) {
    const std::string sql = "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms))
      if (value(pair().target(), sql) == "0") return true;
    return false;
  }

  void expect_nothing_left() {
    const fs::path data = pair().target().data_dir();
    EXPECT_EQ(temp_relation_files(data), std::vector<fs::path>{});
    EXPECT_EQ(scratch_dirs(data), std::vector<fs::path>{});
    EXPECT_TRUE(pair().hand_overs().empty());
  }

  std::uint64_t stall_at_ = 0;
};

TEST_F(ImportExit, ABackendEndedMidStreamLeavesNothingBehind) {
  ASSERT_GT(stall_at_, 0u);
  {
    SCOPED_TRACE("terminated");
    RawConn conn = connect();
    const std::string pid = backend_pid(conn.get());
    ASSERT_TRUE(start_held_import(conn.get()));
    // Waits until the backend has exited.
    EXPECT_EQ(value(pair().target(), "SELECT pg_terminate_backend(" + pid + ", 30000)"), "t");
    expect_nothing_left();
  }
  {
    SCOPED_TRACE("the client gone");
    RawConn conn = connect("SET client_connection_check_interval = '500ms'");
    const std::string pid = backend_pid(conn.get());
    ASSERT_TRUE(start_held_import(conn.get()));
    conn.reset();
    EXPECT_TRUE(backend_gone(pid));
    EXPECT_NE(pair().target().server_log().find("connection to client lost"), std::string::npos);
    expect_nothing_left();
  }
  {
    SCOPED_TRACE("a fast shutdown");
    RawConn conn = connect();
    ASSERT_TRUE(start_held_import(conn.get()));
    ASSERT_TRUE(pair().target().stop("fast")) << pair().target().server_log();
    // Before the start-up's own clean-up of temporary relation files.
    expect_nothing_left();
    ASSERT_TRUE(pair().target().start()) << pair().target().server_log();
    expect_nothing_left();
  }
  // The source's backups of those imports have ended, and a new import goes through.
  expect_source_sessions_end("backend_type = 'walsender' AND query LIKE 'BASE_BACKUP%'");
  auto r = pair().target().connect()->query(pair().import_statement({"big"}), kImportTimeout);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(pair().hand_overs().size(), 1u);
}

}  // namespace
}  // namespace extension_tests
