// The relay's command line, run as a program: --help answers with every option
// and starts nothing; a mistake says what is wrong and where the help is.
#include <gtest/gtest.h>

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
      {{"--bogus", "1"}, "unknown option --bogus"},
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

}  // namespace
}  // namespace standin_proxy
