// The protocol client driven from inside a backend: the server version it
// reads, the simple-query stream, a base backup over a replication
// connection, the rules for connection strings, and remote waits that a
// cancel or statement_timeout must end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "tests/extension/extension_cluster.h"

namespace extension_tests {
namespace {

using testsupport::PgConn;
using testsupport::QueryResult;
using Clock = std::chrono::steady_clock;

// A server that takes connections and never says a word: every wait of the
// client on it lasts until something else ends it.
class SilentPeer {
 public:
  // Binds a server-style socket name in a fresh temp directory so that host=<dir> port=5999
  // reaches it; if bind or listen fails no thread starts and clients simply fail to connect.
  SilentPeer() {
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir_.path() / ".s.PGSQL.5999").string();
    // addr is zeroed and at most size-1 bytes are copied, so the last byte stays a terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 8) != 0) return;
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set before the join so serve ends within one 100 ms poll; the accepted sockets are
  // closed only after the thread has stopped adding to accepted_.
  ~SilentPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : accepted_) close(fd);
    close(listener_);
  }
  std::string conninfo(const std::string& extra = "") const {
    return "host=" + dir_.path().string() + " port=5999 dbname=nothing user=nobody " + extra;
  }
  // count_ is atomic because the serving thread increments it while tests read it.
  int connections() const { return count_; }

 private:
  void serve() {
    // Bounded: the tests that use it last seconds.
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    while (!stop_ && Clock::now() < deadline) {
      pollfd pfd{listener_, POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      // Accepted sockets stay open and are never read or written, so a client waits for a first
      // message that does not come.
      accepted_.push_back(fd);
      ++count_;
    }
  }

  testsupport::TempDir dir_{"orvik-peer"};
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::vector<int> accepted_;
  std::thread thread_;
};

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As root no cluster is built; SetUp then skips each test.
    if (testsupport::running_as_root()) return;
    // A password file the server's libpq would use if it were let: the
    // connections of the extension must never read it.
    password_dir_ = new testsupport::TempDir("orvik-pgpass");
    const auto file = password_dir_->path() / "pgpass";
    // The entry matches any host, port and database for pwuser.
    testsupport::write_file(file, "*:*:*:pwuser:" + std::string(kPassword) + "\n");
    // libpq ignores a password file that group or others can read, so 0600 is what makes this file
    // usable at all.
    chmod(file.c_str(), 0600);
    // PGPASSFILE goes into the environment the cluster's server runs with.
    cluster_ = new ExtensionCluster(ClusterOptions{.env = {{"PGPASSFILE", file.string()}}});
  }
  static void TearDownTestSuite() {
    delete cluster_;
    delete password_dir_;
    cluster_ = nullptr;
    password_dir_ = nullptr;
  }
  void SetUp() override {
    EXTENSION_SKIP_IF_ROOT();
    ASSERT_TRUE(cluster_ && cluster_->ready()) << (cluster_ ? cluster_->failure() : "no cluster");
  }

  static QueryResult run(PgConn& conn, const std::string& sql) { return conn.query(sql, kQueryTimeout); }
  static std::string value(PgConn& conn, const std::string& sql) {
    QueryResult r = run(conn, sql);
    EXPECT_TRUE(r.ok) << sql << ": " << r.error;
    return r.scalar();
  }
  // The message of the error a statement must end with.
  static std::string failure(PgConn& conn, const std::string& sql) {
    QueryResult r = run(conn, sql);
    EXPECT_FALSE(r.ok) << sql;
    if (!r.server_error) return "no server error: " + r.error;
    return r.server_error->primary;
  }

  // Lets the given users log in with their passwords only.
  static void require_passwords(PgConn& admin, const std::vector<std::string>& users) {
    // The new lines go before the existing ones because the first matching line decides; users not
    // listed keep the old rules.
    const auto hba = cluster_->data_dir() / "orvik_hba.conf";
    std::string lines;
    for (const std::string& user : users) lines += "local all " + user + " scram-sha-256\n";
    testsupport::write_file(hba, lines + testsupport::read_file(hba));
    ASSERT_EQ(value(admin, "SELECT pg_reload_conf()"), "t");
    // The postmaster reads the file when it gets the signal; new sessions see it.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      // A password-less login as the first user being refused shows the new rules are in force;
      // polled up to 20 seconds in 100 ms steps.
      PgConn probe(cluster_->conninfo("orvik", users.front()));
      if (!probe.ok()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the server did not take the new orvik_hba.conf";
  }

  static constexpr const char* kPassword = "secret-pw";
  static inline ExtensionCluster* cluster_ = nullptr;
  static inline testsupport::TempDir* password_dir_ = nullptr;
};

TEST_F(ClientTest, ServerVersionIsTheOrvikOne) {
  auto s = cluster_->connect();
  EXPECT_EQ(value(*s, "SHOW server_version"), "15.10");
  // Checks what rt_connect read from the remote server, in numeric form: 15.10 becomes 150010.
  EXPECT_EQ(value(*s, "SELECT rt_connect(" + quote_literal(cluster_->conninfo()) + ")"), "server_version 150010");
}

TEST_F(ClientTest, SimpleQueryStreamItems) {
  auto s = cluster_->connect();
  const std::string conninfo = quote_literal(cluster_->conninfo());
  struct Case {
    const char* sql;
    const char* items;
  };
  const Case cases[] = {
      {"", "CommandComplete 0\nReadyForQuery I\nerror: connection closed\n"},
      {"SELECT 1 AS a, NULL::text AS b, 'x' AS a", "Row a='1' b=NULL a='x'\nCommandComplete 1\nReadyForQuery I\n"
                                                   "error: connection closed\n"},
      {"CREATE TEMP TABLE t(x int); INSERT INTO t VALUES (1), (2); COPY t TO STDOUT; SELECT x FROM t WHERE x > 5",
       "CommandComplete 0\nCommandComplete 2\nCopyOutResponse format 0, 1 columns\nCopyData 1\n\nCopyData 2\n\n"
       "CopyDone\nCommandComplete 2\nCommandComplete 0\nReadyForQuery I\nerror: connection closed\n"},
      {"SELECT 1/0", "error: db error: ERROR: division by zero\nReadyForQuery I\nerror: connection closed\n"},
      {"BEGIN", "CommandComplete 0\nReadyForQuery T\nerror: connection closed\n"},
      {"BEGIN; SELECT 1/0", "CommandComplete 0\nerror: db error: ERROR: division by zero\nReadyForQuery E\n"
                            "error: connection closed\n"},
      {"SELECT 1 AS first; SELECT 2/0 AS second",
       "Row first='1'\nCommandComplete 1\nerror: db error: ERROR: division by zero\nReadyForQuery I\n"
       "error: connection closed\n"},
      // A session the server ends: its last report, then nothing.
      {"SELECT pg_terminate_backend(pg_backend_pid())",
       "Row pg_terminate_backend='t'\nerror: db error: FATAL: terminating connection due to administrator command\n"
       "error: connection closed\n"},
      // libpq would hand out the COPY IN state for ever: the connection goes.
      {"CREATE TEMP TABLE u(x int); COPY u FROM STDIN",
       "CommandComplete 0\nerror: unexpected message from server: unexpected result status PGRES_COPY_IN\n"
       "error: connection closed\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(value(*s, "SELECT rt_client_query(" + conninfo + ", " + quote_literal(c.sql) + ")"), c.items) << c.sql;
}

TEST_F(ClientTest, BaseBackupStreamsInTheServersOrder) {
  auto s = cluster_->connect();
  // BASE_BACKUP is run under both replication modes, each expected to give the same sequence of
  // items.
  for (const char* replication : {"true", "database"}) {
    SCOPED_TRACE(replication);
    const std::string items = value(*s, "SELECT rt_base_backup(" + quote_literal(cluster_->conninfo()) + ", NULL, " +
                                            quote_literal(replication) + ")");
    // The regex pins the order: version, start position, tablespace list, one COPY OUT stream, end
    // position, then the command's completion and the end.
    const std::regex expected(
        "server_version 150010\n"
        "BaseBackupInfo [0-9A-F]+/[0-9A-F]+ tli 1\nCommandComplete 0\n"
        "TablespaceInfo spcoid NULL spclocation NULL size NULL\nCommandComplete 0\n"
        "CopyOutResponse format 0, 0 columns\nCopyData ([0-9]+) pieces ([0-9]+) bytes\nCopyDone\n"
        // The end position's result set, then the command's own completion.
        "BaseBackupInfo [0-9A-F]+/[0-9A-F]+ tli 1\nCommandComplete 0\nCommandComplete 0\nend\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(items, match, expected)) << items;
    // A whole data directory, in many pieces.
    EXPECT_GT(std::stoull(match[1]), 100u) << items;
    EXPECT_GT(std::stoull(match[2]), 1'000'000u) << items;
  }
}

TEST_F(ClientTest, BaseBackupErrorsOfTheServer) {
  auto s = cluster_->connect();
  const std::string conninfo = quote_literal(cluster_->conninfo());
  // The stock server has no relation-restricted backups.
  EXPECT_EQ(value(*s, "SELECT rt_base_backup(" + conninfo + ", '16384')"),
            "server_version 150010\nerror: db error: ERROR: unrecognized base backup option: \"rel_oids\"\n");
}

TEST_F(ClientTest, ReplicationConnectNeedsTheSettingAndSendsNothingWithout) {
  SilentPeer peer;
  auto s = cluster_->connect();
  // NULL, 'off' and '0' must all be refused with the same message.
  for (const char* setting : {"NULL", "'off'", "'0'"}) {
    EXPECT_EQ(failure(*s, "SELECT rt_base_backup(" + quote_literal(peer.conninfo()) + ", NULL, " + setting + ")"),
              "Failed to connect to the server Cannot connect to the server using replication protocol due to invalid "
              "request configuration")
        << setting;
  }
  // Give a connection the time to show up, had one been made.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(peer.connections(), 0);
  EXPECT_EQ(value(*s, "SELECT 1"), "1");
}

// The server's wait sets a backend holds: an epoll descriptor each.
std::size_t wait_sets(const std::string& pid) {
  // Each backend descriptor whose link target is the eventpoll anonymous inode counts once; an
  // unreadable directory gives an empty loop and an unreadable link an empty path, so errors only
  // lower the count.
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ec)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(e.path(), unreadable).string() == "anon_inode:[eventpoll]") ++count;
  }
  return count;
}

// A statement that waits on a remote server ends at statement_timeout with
// the server's own cancel, and the session goes on without a wait set left
// behind by the waits that ended.
TEST_F(ClientTest, StatementTimeoutEndsRemoteWaits) {
  SilentPeer peer;
  auto s = cluster_->connect();
  const std::string pid = value(*s, "SELECT pg_backend_pid()");
  // The count before any remote wait; each case must end at the same number, so a wait set made
  // for a remote wait has to be released when the wait is cancelled.
  const std::size_t sets = wait_sets(pid);
  // Zero would mean /proc gave nothing, which would make the later comparisons meaningless.
  ASSERT_GT(sets, 0u);
  ASSERT_TRUE(run(*s, "SET statement_timeout = '1s'").ok);
  struct Case {
    const char* what;
    std::string sql;
  };
  // The peer never answers, so both connects block in startup; the third reaches the real cluster,
  // where the remote statement sleeps for 30 seconds.
  const Case cases[] = {
      {"connect to a silent server", "SELECT rt_connect(" + quote_literal(peer.conninfo()) + ")"},
      {"a replication connect", "SELECT rt_base_backup(" + quote_literal(peer.conninfo()) + ")"},
      {"a long remote statement",
       "SELECT rt_client_query(" + quote_literal(cluster_->conninfo()) + ", 'SELECT pg_sleep(30)')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Clock::now();
    QueryResult r = run(*s, c.sql);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(r.ok);
    ASSERT_TRUE(r.server_error.has_value()) << r.error;
    EXPECT_EQ(r.server_error->sqlstate, "57014");
    EXPECT_EQ(r.server_error->primary, "canceling statement due to statement timeout");
    // Ten seconds is far below the 30-second remote sleep, so only the one-second timeout can have
    // ended the wait.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(value(*s, "SELECT 1"), "1");
    EXPECT_EQ(wait_sets(pid), sets);
  }
  // Only the first two cases go to the peer; two accepts show both connects reached its socket
  // before they were cancelled.
  EXPECT_GE(peer.connections(), 2);
  const std::string answered =
      value(*s, "SELECT rt_client_query(" + quote_literal(cluster_->conninfo()) + ", 'SELECT 1')");
  // A remote query after the cancelled waits must still work on the same session.
  EXPECT_TRUE(answered.starts_with("Row ?column?='1'\nCommandComplete 1\nReadyForQuery I\n")) << answered;
  EXPECT_EQ(wait_sets(pid), sets);
}

TEST_F(ClientTest, ConnectTimeoutOfTheString) {
  SilentPeer peer;
  auto s = cluster_->connect();
  const auto start = Clock::now();
  // connect_timeout from the string alone ends the wait, without statement_timeout; the peer
  // accepts but never answers.
  EXPECT_EQ(failure(*s, "SELECT rt_connect(" + quote_literal(peer.conninfo("connect_timeout=2")) + ")"),
            "Failed to connect to the server timeout waiting for server");
  const auto took = Clock::now() - start;
  // The lower bound of 1900 ms leaves slack under two seconds of clock error, and shows the wait
  // was not cut short.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(ClientTest, CancelEndsARemoteWait) {
  SilentPeer peer;
  auto waiting = cluster_->connect();
  auto admin = cluster_->connect();
  const std::string pid = value(*waiting, "SELECT pg_backend_pid()");

  QueryResult outcome;
  Clock::time_point ended;
  // The statement blocks, so it runs on its own thread; outcome and ended are read only after the
  // join.
  std::thread call([&] {
    outcome = waiting->query("SELECT rt_connect(" + quote_literal(peer.conninfo()) + ")", std::chrono::seconds(60));
    ended = Clock::now();
  });
  // Until the backend sits in the extension's wait.
  std::string wait_event;
  // Polls up to 200 times at 50 ms for the waiting backend to report wait type "Extension", so the
  // cancel lands in the remote wait rather than before the statement starts.
  for (int i = 0; i < 200 && wait_event != "Extension"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wait_event = value(*admin, "SELECT wait_event_type FROM pg_stat_activity WHERE pid = " + pid);
  }
  EXPECT_EQ(wait_event, "Extension");
  const auto cancelled = Clock::now();
  EXPECT_EQ(value(*admin, "SELECT pg_cancel_backend(" + pid + ")"), "t");
  call.join();

  ASSERT_FALSE(outcome.ok);
  ASSERT_TRUE(outcome.server_error.has_value()) << outcome.error;
  EXPECT_EQ(outcome.server_error->sqlstate, "57014");
  EXPECT_EQ(outcome.server_error->primary, "canceling statement due to user request");
  // The wait must end within five seconds of the cancel being sent.
  EXPECT_LT(ended - cancelled, std::chrono::seconds(5));
  EXPECT_EQ(value(*waiting, "SELECT 1"), "1");
}

TEST_F(ClientTest, ConnectionStringRules) {
  auto s = cluster_->connect();
  const std::string base = cluster_->conninfo();
  struct Case {
    std::string extra;
    std::string message;
  };
  // Each listed option is refused by name; replication is refused in any value because the client
  // sets that itself.
  const std::string refused = "Failed to connect to the server invalid connection string: option `";
  const Case cases[] = {
      {"passfile=/tmp/pgpass", refused + "passfile` is not allowed"},
      {"service=main", refused + "service` is not allowed"},
      {"sslcert=/tmp/c", refused + "sslcert` is not allowed"},
      {"sslkey=/tmp/k", refused + "sslkey` is not allowed"},
      {"sslrootcert=/tmp/r", refused + "sslrootcert` is not allowed"},
      {"sslcrl=/tmp/l", refused + "sslcrl` is not allowed"},
      {"sslpassword=x", refused + "sslpassword` is not allowed"},
      {"gsslib=gssapi", refused + "gsslib` is not allowed"},
      {"krbsrvname=x", refused + "krbsrvname` is not allowed"},
      {"gssencmode=require", refused + "gssencmode` is not allowed"},
      {"sslmode=require",
       "Failed to connect to the server invalid connection string: sslmode `require` asks for TLS, which these "
       "connections do not use"},
      {"sslmode=verify-full",
       "Failed to connect to the server invalid connection string: sslmode `verify-full` asks for TLS, which these "
       "connections do not use"},
      // The replication setting is the program's own.
      {"replication=database", refused + "replication` is not allowed"},
      {"replication=true", refused + "replication` is not allowed"},
      {"replication=off", refused + "replication` is not allowed"},
  };
  // Each case appends one option to a working base string, so the refusal can come only from that
  // option.
  for (const Case& c : cases)
    EXPECT_EQ(failure(*s, "SELECT rt_connect(" + quote_literal(base + " " + c.extra) + ")"), c.message) << c.extra;
  // Weaker TLS wishes are met without TLS.
  EXPECT_EQ(value(*s, "SELECT rt_connect(" + quote_literal(base + " sslmode=prefer") + ")"), "server_version 150010");
}

TEST_F(ClientTest, PasswordFileIsNeverRead) {
  auto admin = cluster_->connect();
  // The role's password is what the scram-sha-256 line set up by require_passwords will check.
  ASSERT_TRUE(run(*admin, std::string("CREATE ROLE pwuser LOGIN PASSWORD '") + kPassword + "'").ok);
  require_passwords(*admin, {"pwuser"});
  const std::string conninfo = cluster_->conninfo("orvik", "pwuser");
  // The test's own libpq, with the server's password file, gets in.
  EXPECT_TRUE(PgConn(conninfo + " passfile=" + (password_dir_->path() / "pgpass").string()).ok());

  // With the password file not read and no password in the string, the server's password request
  // finds none.
  const std::string message = failure(*admin, "SELECT rt_connect(" + quote_literal(conninfo) + ")");
  EXPECT_NE(message.find("Failed to connect to the server error connecting to server: "), std::string::npos) << message;
  EXPECT_NE(message.find("no password supplied"), std::string::npos) << message;
  // The same string with the password given succeeds, so the earlier failure came only from the
  // missing password.
  EXPECT_EQ(value(*admin, "SELECT rt_connect(" + quote_literal(conninfo + " password=" + kPassword) + ")"),
            "server_version 150010");
}

TEST_F(ClientTest, CallerWhoIsNotASuperuserNeedsAPasswordTheServerUses) {
  auto admin = cluster_->connect();
  ASSERT_TRUE(run(*admin, std::string("CREATE ROLE plain LOGIN PASSWORD '") + kPassword + "'").ok);
  ASSERT_TRUE(run(*admin, std::string("CREATE ROLE pwuser LOGIN PASSWORD '") + kPassword + "'").ok);
  // plain connects under the cluster's existing rules, since require_passwords below lists only
  // pwuser.
  auto plain = cluster_->connect("orvik", "plain");
  ASSERT_TRUE(plain->ok()) << plain->error();
  require_passwords(*admin, {"pwuser"});

  const std::string trusted = cluster_->conninfo();  // the superuser logs in without a password
  // A non-superuser's string without a password is refused before any password exchange.
  EXPECT_EQ(failure(*plain, "SELECT rt_connect(" + quote_literal(trusted) + ")"),
            "Failed to connect to the server invalid configuration: a caller who is not a superuser must give the "
            "password in the connection string");
  // A password in the string is not enough: a server that lets the login in without asking for it
  // is refused for a non-superuser.
  EXPECT_EQ(failure(*plain, "SELECT rt_connect(" + quote_literal(trusted + " password=whatever") + ")"),
            "Failed to connect to the server authentication error: the server did not ask for the password, and a "
            "caller who is not a superuser may connect only with a password");
  // pwuser's login asks for the password, so the non-superuser caller may connect with it.
  const std::string with_password = cluster_->conninfo("orvik", "pwuser") + " password=" + kPassword;
  EXPECT_EQ(value(*plain, "SELECT rt_connect(" + quote_literal(with_password) + ")"), "server_version 150010");
  // A superuser may connect as the server lets it.
  EXPECT_EQ(value(*admin, "SELECT rt_connect(" + quote_literal(trusted) + ")"), "server_version 150010");
}

}  // namespace
}  // namespace extension_tests
