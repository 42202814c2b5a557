/*
 * Tests ScriptsAhead, which builds the bootstrap script and the post-bootstrap commands from data
 * files before the steps that use them. The fixture writes a small bki file and five SQL files
 * into a temporary directory. Each test constructs ScriptsAhead from the options, those paths and
 * a third string, then reads both results. The tests check three things: construction leaves the
 * calling thread's signal mask unchanged, the results match direct substitution and
 * post_bootstrap::build_commands, and a missing file fails only the result that reads it.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <filesystem>

#include "bootstrap/datadir/bki.h"
#include "bootstrap/datadir/post_bootstrap.h"
#include "bootstrap/datadir/scripts_ahead.h"
#include "bootstrap/params/params.h"
#include "bootstrap/tests/unit/log_capture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::bootstrap {
namespace {

class ScriptsAheadTest : public ::testing::Test {
 protected:
  // Also called once per case by EachResultKeepsItsOwnError, which rewrites every file in the same
  // directory so the next case starts complete.
  void SetUp() override {
    testing_support::install_logger_and_catalogs();
    // The apostrophe checks quoting in the bki substitution: the expected script shows O'Neil
    // written as 'O''Neil', with the inner quote doubled.
    opt.username = "O'Neil";
    // The placeholders POSTGRES and NAMEDATALEN are what the expected script shows replaced, by
    // the quoted user name and by 64.
    testsupport::write_file(tmp.path() / "postgres.bki", "# PostgreSQL 15\ninsert ( 10 POSTGRES NAMEDATALEN )\n");
    for (const char* name : {"system_constraints.sql", "system_functions.sql", "system_views.sql",
                             "snowball_create.sql", "information_schema.sql"})
      testsupport::write_file(tmp.path() / name, std::string("-- ") + name + "\nSELECT 1;\n");
  }
  // The data files are looked up directly under the temporary directory; the second member stays
  // empty.
  library::DataFilePaths paths() const { return {tmp.path(), {}}; }

  testsupport::TempDir tmp{"orvik-ahead"};
  params::Opt opt;
};

// Passing a null new set reads the thread's mask without changing it; each signal from 1 to NSIG-1
// that is in the mask is listed.
std::vector<int> blocked_signals() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  std::vector<int> blocked;
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&mask, s) == 1) blocked.push_back(s);
  return blocked;
}

TEST_F(ScriptsAheadTest, GivesWhatTheStepsWouldReadAndKeepsTheCallersSignalMask) {
  const auto before = blocked_signals();
  ScriptsAhead ahead(opt, paths(), "it's");
  EXPECT_EQ(blocked_signals(), before);

  auto script = ahead.bki_script();
  ASSERT_TRUE(script.has_value()) << script.error().display();
  EXPECT_EQ(*script, "# PostgreSQL 15\ninsert ( 10 'O''Neil' 64 )\n");
  auto commands = ahead.post_bootstrap_commands();
  ASSERT_TRUE(commands.has_value()) << commands.error().display();
  // A direct build_commands call with the same inputs must give identical text, so preparing the
  // commands early changes nothing in them.
  EXPECT_EQ(*commands, *post_bootstrap::build_commands(opt, paths(), "it's"));
}

// A failure stays with its own result: the other input is still prepared.
TEST_F(ScriptsAheadTest, EachResultKeepsItsOwnError) {
  struct Case {
    const char* missing;
    bool script_ok;
    bool commands_ok;
  };
  // Removing the bki file must fail only the script; removing a SQL file must fail only the
  // commands.
  for (const Case& c : {Case{"postgres.bki", false, true}, Case{"system_views.sql", true, false}}) {
    // Restores the file deleted by the previous case and resets the options, since the fixture ran
    // SetUp only once for the whole test.
    SetUp();
    fs::remove(tmp.path() / c.missing);
    ScriptsAhead ahead(opt, paths(), "");
    auto script = ahead.bki_script();
    auto commands = ahead.post_bootstrap_commands();
    EXPECT_EQ(script.has_value(), c.script_ok) << c.missing;
    EXPECT_EQ(commands.has_value(), c.commands_ok) << c.missing;
    // The result expected to fail is the one whose error is examined.
    const auto& error = c.script_ok ? commands.error() : script.error();
    EXPECT_TRUE(error.is<error::IOError>());
    EXPECT_EQ(error.display(), "Could not open file \"\u2068" + (tmp.path() / c.missing).string() +
                                   "\u2069\" for reading: \u2068No such file or directory (os error 2)\u2069");
  }
}

}  // namespace
}  // namespace orvik_bootstrap::bootstrap
