// The relay's command line, run as a program: --help answers with every option
// and starts nothing; a mistake says what is wrong and where the help is. Then
// how a running relay ends and what it tells on its standard error.
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <thread>

#include "standin/proxy/unix_socket.h"
#include "tests/support/process.h"

namespace standin_proxy {
namespace {

testsupport::RunResult proxy(std::vector<std::string> args) {
  args.insert(args.begin(), ORVIK_STANDIN_PROXY);
  return testsupport::run({.argv = args, .timeout = std::chrono::seconds(30)});
}

TEST(ProxyCommandLine, HelpListsEveryOptionAndStartsNothing) {
  testsupport::TempDir dir("orvik-proxy-help");
  const std::string record = (dir.path() / "record").string();
  // Alone, and after options that would start a relay: the help wins, nothing listens.
  for (const auto& args : {std::vector<std::string>{"--help"},
                           {"--listen", dir.path().string(), "--upstream", dir.path().string(), "--record", record,
                            "--help"}}) {
    const auto r = proxy(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("Usage: orvik_standin_proxy ")) << r.out;
    for (const char* option : {"--listen DIR", "--port N", "--upstream DIR", "--upstream-port N", "--record FILE",
                               "--lifetime SECONDS", "--idle-timeout SECONDS", "--control FILE", "--fault",
                               "--source-conninfo TEXT", "--help"}) {
      EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option << "\n" << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".s.PGSQL.5432"));
    EXPECT_FALSE(std::filesystem::exists(record));
  }
}

TEST(ProxyCommandLine, MistakesNameTheProblemAndTheHelp) {
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  };
  const Case cases[] = {
      {{"--listen"}, "missing value of --listen"},
      {{"--port", "x"}, "not a number: --port x"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"--listen", "/tmp", "-h"}, "unknown option -h"},
      {{"--listen", "/tmp"}, "--listen, --upstream and --record are required"},
      // A value that looks like --help is the value of the option before it.
      {{"--record", "--help"}, "--listen, --upstream and --record are required"},
  };
  for (const auto& c : cases) {
    const auto r = proxy(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.problem;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("orvik_standin_proxy: ") + c.problem +
                         "\nTry \"orvik_standin_proxy --help\".\n");
  }
}

// A relay started in `dir` (its socket and record there) in front of `upstream`.
testsupport::StartedChild start_relay(const std::filesystem::path& dir, const std::filesystem::path& upstream,
                                      const std::string& lifetime) {
  return testsupport::start({.argv = {ORVIK_STANDIN_PROXY, "--listen", dir.string(), "--upstream", upstream.string(),
                                      "--record", (dir / "record").string(), "--lifetime", lifetime},
                             .timeout = std::chrono::seconds(30)});
}

bool wait_for(const std::filesystem::path& path) {
  for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return std::filesystem::exists(path);
}

TEST(ProxyRun, EndsCleanlyWhenItsLifetimeIsOver) {
  testsupport::TempDir dir("orvik-proxy-lifetime");
  auto relay = start_relay(dir.path(), dir.path(), "1");
  ASSERT_TRUE(wait_for(dir.path() / ".s.PGSQL.5432"));
  const auto r = relay.finish();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "orvik_standin_proxy: lifetime of 1 seconds over, ending\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".s.PGSQL.5432"));
}

TEST(ProxyRun, AConnectionThatCannotReachTheServerIsReportedOnStderrAndInTheRecord) {
  testsupport::TempDir dir("orvik-proxy-error");
  testsupport::TempDir upstream("orvik-proxy-no-server");
  auto relay = start_relay(dir.path(), upstream.path(), "3");
  ASSERT_TRUE(wait_for(dir.path() / ".s.PGSQL.5432"));
  {
    auto client = connect_unix(socket_path(dir.path().string(), 5432));
    ASSERT_TRUE(client) << client.error();
    // The relay closes the connection once the server cannot be reached.
    pollfd closed{client->get(), POLLIN, 0};
    ASSERT_EQ(::poll(&closed, 1, 10'000), 1);
    char byte;
    EXPECT_EQ(::recv(client->get(), &byte, 1, 0), 0);
  }
  const auto r = relay.finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string error = "connect " + socket_path(upstream.path().string(), 5432) + ": No such file or directory";
  EXPECT_EQ(r.err, "orvik_standin_proxy: connection 1: " + error +
                       "\norvik_standin_proxy: lifetime of 3 seconds over, ending\n");
  EXPECT_NE(testsupport::read_file(dir.path() / "record").find("error 1 " + error + "\n"), std::string::npos)
      << testsupport::read_file(dir.path() / "record");
}

}  // namespace
}  // namespace standin_proxy
