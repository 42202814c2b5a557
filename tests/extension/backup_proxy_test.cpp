// orvik_standin_proxy between a client and a real stand-in server: ordinary
// traffic passes and is recorded, BASE_BACKUP loses the orvik server's
// restriction options, and each fault visibly breaks the backup stream.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "backup_stream_client.h"
#include "import_fixture.h"
#include "relation_files.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;

// The REL_OIDS option here is one the stock server rejects; through the proxy it must be stripped
// so that the relayed text equals kPlainBackup, which is what the "sent" events are compared
// against.
constexpr const char* kBackup = "BASE_BACKUP (MANIFEST 'no', TARGET 'client', LABEL 'x', REL_OIDS '16384/1663/16385', WAL);";
constexpr const char* kPlainBackup = "BASE_BACKUP (MANIFEST 'no', TARGET 'client', LABEL 'x', WAL);";

class BackupProxyTest : public ImportPairTest {
 protected:
  // Every test reaches the proxy through this string; the tests contrast it with
  // pair().source().conninfo(), which goes to the server directly.
  std::string proxy_conninfo() { return pair().import_conninfo(); }

  // Runs the statement on a fresh connection straight to the source, bypassing the proxy, so
  // proxied answers can be compared with the server's own; a failed query is a non-fatal test
  // failure and scalar() of that result is still returned.
  std::string source_value(const std::string& sql) {
    auto r = pair().source().connect()->query(sql, kQueryTimeout);
    EXPECT_TRUE(r.ok) << sql << ": " << r.error;
    return r.scalar();
  }

  // A backup through the proxy with the given faults, after a checkpoint.
  BaseBackupRun backup(const ProxyFaults& faults, const std::string& command = kPlainBackup) {
    // Set first: faults reach only connections accepted from now on, and run_base_backup opens a
    // new connection for each run.
    pair().proxy().set_faults(faults);
    EXPECT_TRUE(pair().checkpoint_source().ok);
    return run_base_backup(proxy_conninfo(), command);
  }

  // The record accumulates over every connection of the test, so faults noted by earlier backups
  // stay in this list; callers therefore check membership rather than equality.
  std::vector<std::string> faults_noted() { return pair().proxy().record().texts("fault"); }

};

// Linear search, for record texts where position and duplicates do not matter.
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(BackupProxyTest, OrdinaryTrafficPassesUnchangedAndIsRecorded) {
  testsupport::PgConn conn(proxy_conninfo());
  ASSERT_TRUE(conn.ok()) << conn.error() << pair().proxy().log();
  EXPECT_EQ(conn.query("SELECT 40 + 2", kQueryTimeout).scalar(), "42");
  // A result of about three million characters checks that large replies are relayed intact, not
  // only small ones.
  EXPECT_EQ(conn.query("SELECT length(repeat('x', 3000000))", kQueryTimeout).scalar(), "3000000");
  EXPECT_EQ(conn.query("SELECT md5(repeat('ab', 100000))", kQueryTimeout).scalar(),
            source_value("SELECT md5(repeat('ab', 100000))"));
  // A server error must come back as an error result carrying its SQLSTATE, not as a broken
  // connection.
  auto failed = conn.query("SELECT 1/0", kQueryTimeout);
  ASSERT_TRUE(failed.server_error);
  EXPECT_EQ(failed.server_error->sqlstate, "22012");
  EXPECT_EQ(conn.query("SELECT version()", kQueryTimeout).scalar(), source_value("SELECT version()"));

  // The extended protocol: a prepared statement, bound and executed.
  PGconn* raw = PQconnectdb(proxy_conninfo().c_str());
  ASSERT_EQ(PQstatus(raw), CONNECTION_OK) << PQerrorMessage(raw);
  PQclear(PQprepare(raw, "s1", "SELECT $1::int * 2", 1, nullptr));
  const char* params[] = {"21"};
  PGresult* res = PQexecPrepared(raw, "s1", 1, params, nullptr, nullptr, 0);
  EXPECT_EQ(std::string(PQgetvalue(res, 0, 0)), "42");
  PQclear(res);
  PQfinish(raw);

  // The proxy records the Terminate a moment after it arrives.
  ProxyRecord record = pair().proxy().record();
  // Polls up to 100 times at 50 ms, about five seconds, because PQfinish returns without waiting
  // for the proxy to log the Terminate.
  for (int i = 0; i < 100 && !contains(record.texts("message"), "X"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    record = pair().proxy().record();
  }
  const auto queries = record.texts("query");
  EXPECT_TRUE(contains(queries, "SELECT 40 + 2"));
  EXPECT_TRUE(contains(queries, "SELECT 1/0"));
  // Exactly one Parse was sent on any connection of this test, so the list must hold that one
  // statement and nothing else.
  EXPECT_EQ(record.texts("parse"), std::vector<std::string>{"SELECT $1::int * 2"});
  const auto messages = record.texts("message");
  // Bind, Execute, Sync and Terminate are each seen as "message" events because none of them is a
  // Query, Parse or CopyData.
  for (const char* type : {"B", "E", "S", "X"}) EXPECT_TRUE(contains(messages, type)) << type;
  EXPECT_TRUE(contains(record.texts("startup"), "database=orvik"));
  // No BASE_BACKUP passed, so no option may have been removed.
  EXPECT_TRUE(record.texts("removed").empty());
  EXPECT_TRUE(record.texts("error").empty()) << record.texts("error").front();
}

// The request bytes are written by hand on the proxy's socket, since libpq does not send these
// requests over a Unix socket.
TEST_F(BackupProxyTest, EncryptionRequestsAreDeclined) {
  const std::string path = (pair().proxy().socket_dir() / ".s.PGSQL.5432").string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies the terminating NUL too; the path must fit in sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The ten-second receive timeout turns a proxy that never answers into a failed recv instead of
  // a hung test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // SSLRequest, then GSSENCRequest: each gets 'N'.
  for (const char* request : {"\x00\x00\x00\x08\x04\xd2\x16\x2f", "\x00\x00\x00\x08\x04\xd2\x16\x30"}) {
    // Both requests go over the same socket, so the proxy must answer the first and keep reading
    // for the second.
    ASSERT_EQ(::send(fd, request, 8, MSG_NOSIGNAL), 8);
    char answer = 0;
    ASSERT_EQ(::recv(fd, &answer, 1, 0), 1);
    EXPECT_EQ(answer, 'N');
  }
  ::close(fd);
}

// The same command is run twice: straight to the source to show the stock server rejects REL_OIDS,
// then through the proxy, which must strip it so the backup completes.
TEST_F(BackupProxyTest, BaseBackupRunsOnTheStockServerWithoutTheRestrictionOptions) {
  ASSERT_TRUE(pair().checkpoint_source().ok);
  // The stock server alone refuses the option.
  auto direct = run_base_backup(pair().source().conninfo(), kBackup);
  EXPECT_FALSE(direct.completed);
  EXPECT_NE(direct.error.find("unrecognized base backup option: \"rel_oids\""), std::string::npos) << direct.error;

  auto run = run_base_backup(proxy_conninfo(), kBackup);
  ASSERT_TRUE(run.completed) << run.error << pair().proxy().log();
  // With no extra tablespace the server sends a single archive.
  EXPECT_EQ(run.archives, std::vector<std::string>{"base.tar"});
  EXPECT_GT(run.archive_bytes, 1000000u);
  // pg_control has a fixed 8192-byte size, so this also checks that the walker read its header's
  // size field correctly.
  auto control = run.entry("global/pg_control");
  ASSERT_TRUE(control);
  EXPECT_EQ(control->size, 8192u);
  EXPECT_TRUE(run.entry("PG_VERSION"));
  // Start position, the tablespace row, the stop position.
  ASSERT_EQ(run.rows.size(), 3u);
  EXPECT_LE(*parse_lsn(run.rows[0].substr(0, run.rows[0].find(','))),
            *parse_lsn(run.rows[2].substr(0, run.rows[2].find(','))));

  // FROM_LSN too, and both at once.
  auto from = run_base_backup(proxy_conninfo(), "BASE_BACKUP (LABEL 'y', FROM_LSN '0/1', REL_OIDS '5/1663/1', WAL)");
  EXPECT_TRUE(from.completed) << from.error;

  const ProxyRecord record = pair().proxy().record();
  // Removals are recorded in order across both backups, value unquoted: REL_OIDS
  // '16384/1663/16385' is logged as "REL_OIDS 16384/1663/16385", then FROM_LSN before REL_OIDS in
  // the second command.
  EXPECT_EQ(record.texts("removed"),
            (std::vector<std::string>{"REL_OIDS 16384/1663/16385", "FROM_LSN 0/1", "REL_OIDS 5/1663/1"}));
  // The first relayed text keeps kBackup's trailing semicolon, since it equals kPlainBackup.
  EXPECT_EQ(record.texts("sent"), (std::vector<std::string>{kPlainBackup, "BASE_BACKUP (LABEL 'y', WAL)"}));
  // run_base_backup appended replication=true to the conninfo, and the proxy logs that startup
  // parameter as name=value.
  EXPECT_TRUE(contains(record.texts("startup"), "replication=true"));
  EXPECT_TRUE(record.texts("fault").empty());
}

// Each block runs one backup with one fault; backup() replaces the proxy's faults each time, so a
// block sees only its own fault, checked through the note it leaves.
TEST_F(BackupProxyTest, EachFaultVisiblyBreaksTheBackupStream) {
  {
    SCOPED_TRACE("the connection drops mid-stream");
    // archive_bytes counts only 'd' payloads, without type bytes, so after a drop at 300000 bytes
    // it is expected to stay below that yet above zero.
    auto run = backup({.drop_after_bytes = 300000});
    EXPECT_FALSE(run.completed);
    EXPECT_FALSE(run.error.empty());
    EXPECT_LT(run.archive_bytes, 300000u);
    EXPECT_GT(run.archive_bytes, 0u);
    EXPECT_TRUE(contains(faults_noted(), "drop_after_bytes 300000"));
  }
  {
    SCOPED_TRACE("the control file is cut short");
    // The entry's header must read 100 after the cut, and every later header must still parse, so
    // the stream stays walkable; the note records path, the original 8192 and the new 100.
    auto run = backup({.cut_control = 100});
    ASSERT_TRUE(run.completed) << run.error;
    ASSERT_TRUE(run.entry("global/pg_control"));
    EXPECT_EQ(run.entry("global/pg_control")->size, 100u);
    // The entries after it still read.
    EXPECT_GT(run.entries.size(), 100u);
    // Every entry having a size shows no header became unreadable after the cut.
    EXPECT_TRUE(std::all_of(run.entries.begin(), run.entries.end(), [](auto& e) { return e.size.has_value(); }));
    EXPECT_TRUE(contains(faults_noted(), "cut_control global/pg_control 8192 100"));
  }
  {
    SCOPED_TRACE("a malformed tar header");
    // The value "pg_control" takes effect on the entry global/pg_control, as its note shows; the
    // walker stops at the first unreadable size, so that entry is the last recorded and has no
    // size.
    auto run = backup({.bad_tar_header = "pg_control"});
    ASSERT_TRUE(run.completed) << run.error;
    ASSERT_FALSE(run.entries.empty());
    EXPECT_EQ(run.entries.back().path, "global/pg_control");
    EXPECT_FALSE(run.entries.back().size);
    EXPECT_TRUE(contains(faults_noted(), "bad_tar_header global/pg_control"));
  }
  {
    SCOPED_TRACE("an unknown message type");
    // Reader counts the injected 'z' copy-data message by type and otherwise ignores it, so the
    // backup still completes.
    auto run = backup({.unknown_message = 'z'});
    ASSERT_TRUE(run.completed) << run.error;
    EXPECT_EQ(run.message_types['z'], 1u);
    EXPECT_TRUE(contains(faults_noted(), "unknown_message z"));
  }
  {
    SCOPED_TRACE("a table rewritten between verification and backup");
    // The filenode is read on the source before and after; VACUUM FULL writes the table into a new
    // file, so finding the new filenode in the archive shows the statement ran before the stream
    // was read.
    auto s = pair().source().connect();
    ASSERT_TRUE(s->query("CREATE TABLE t AS SELECT g FROM generate_series(1, 1000) g", kQueryTimeout).ok);
    const std::string before = source_value("SELECT pg_relation_filenode('t')");
    const std::string db = source_value("SELECT oid FROM pg_database WHERE datname = 'orvik'");
    auto run = backup({.run_before_backup = {"VACUUM FULL t"}});
    ASSERT_TRUE(run.completed) << run.error;
    const std::string after = source_value("SELECT pg_relation_filenode('t')");
    EXPECT_NE(before, after);
    EXPECT_TRUE(run.entry("base/" + db + "/" + after)) << "the backup was taken after the statement";
    EXPECT_TRUE(contains(faults_noted(), "run_before_backup VACUUM FULL t"));
  }
  {
    SCOPED_TRACE("cleared faults");
    // Empty faults must give a clean stream again: the full 8192-byte pg_control and no 'z'
    // messages.
    auto run = backup({});
    ASSERT_TRUE(run.completed) << run.error;
    EXPECT_EQ(run.entry("global/pg_control")->size, 8192u);
    EXPECT_EQ(run.message_types.count('z'), 0u);
  }
  EXPECT_TRUE(pair().proxy().record().texts("error").empty()) << pair().proxy().record().texts("error").front();
}

// relation_files lists the fork files of a table in the source's data directory; after the
// checkpoint the main fork on disk is compared with the listed size and CRC-32C.
TEST_F(BackupProxyTest, RelationFilesOfTheSourceAreReadWithTheirChecksums) {
  auto s = pair().source().connect();
  ASSERT_TRUE(s->query("CREATE TABLE r AS SELECT g, repeat('x', 100) AS x FROM generate_series(1, 10000) g",
                       kQueryTimeout).ok);
  // VACUUM creates the free space map and visibility map forks, which the three suffixes below
  // expect.
  ASSERT_TRUE(s->query("VACUUM r", kQueryTimeout).ok);
  ASSERT_TRUE(pair().checkpoint_source().ok);
  auto files = relation_files(pair().source(), "r");
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> suffixes;
  for (const auto& f : files->files) suffixes.push_back(f.suffix);
  // The main fork has the empty suffix and comes first, then _fsm, then _vm.
  EXPECT_EQ(suffixes, (std::vector<std::string>{"", "_fsm", "_vm"}));
  const fs::path main = pair().source().data_dir() / files->path;
  EXPECT_EQ(files->files[0].size, fs::file_size(main));
  EXPECT_EQ(files->files[0].crc32c, crc32c(testsupport::read_file(main)));

  // After the move the relation lives under pg_tblspc/<tablespace oid>/, in a directory whose name
  // starts with PG_15_.
  auto oid = pair().create_tablespace(pair().source(), "far");
  ASSERT_TRUE(oid) << oid.error();
  ASSERT_TRUE(s->query("ALTER TABLE r SET TABLESPACE far", kQueryTimeout).ok);
  files = relation_files(pair().source(), "r");
  ASSERT_TRUE(files) << files.error();
  EXPECT_TRUE(files->path.string().starts_with("pg_tblspc/" + std::to_string(*oid) + "/PG_15_")) << files->path;
  EXPECT_EQ(files->files.size(), 3u);
}

}  // namespace
}  // namespace extension_tests
