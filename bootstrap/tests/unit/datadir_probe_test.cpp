#include <gtest/gtest.h>

#include <vector>

#include "bootstrap/datadir/probes.h"
#include "bootstrap/tests/unit/log_capture.h"

namespace orvik_bootstrap::bootstrap {
namespace {

// A machine that accepts up to a number of connections and of buffer pages;
// it records every trial it was asked for.
struct Machine {
  int max_connections;
  int max_pages;
  std::vector<std::pair<int, int>> trials;
  Trial trial() {
    return [this](int n, int b) -> Result<TrialOutcome> {
      trials.emplace_back(n, b);
      TrialOutcome t;
      t.exit_code = (n <= max_connections && b <= max_pages) ? 0 : 1;
      t.err = "refused";
      return t;
    };
  }
};

TEST(Probes, ChoicesForMachines) {
  testing_support::install_logger_and_catalogs();
  struct Case {
    int connections, pages;
    int chosen, accepted;
    const char* buffers;
    std::size_t trials;
  };
  const Case cases[] = {
      {1000, 1 << 20, 100, 1000, "128MB", 2},  // accepts everything: 16384 pages at once
      {100, 1535, 100, 1000, "8000kB", 9},     // 16384..1536 fail, stops at the accepted 1000 pages
      {45, 8192, 40, 400, "64MB", 5},          // 100 and 50 fail, 40 passes; 16384 fails, 8192 passes
      {0, 0, 20, 0, "400kB", 5 + 19},          // nothing accepted: all 19 buffer trials run
      {30, 300, 30, 300, "2400kB", 4 + 15},    // 30 connections; buffers stop at the accepted 300 pages
  };
  for (const auto& c : cases) {
    Machine m{c.connections, c.pages, {}};
    auto conn = probe_max_connections(m.trial(), false);
    ASSERT_TRUE(conn.has_value());
    EXPECT_EQ(conn->count, c.chosen);
    EXPECT_EQ(conn->accepted_pages, c.accepted);
    auto buffers = probe_shared_buffers(m.trial(), *conn, false);
    ASSERT_TRUE(buffers.has_value());
    EXPECT_EQ(*buffers, c.buffers) << c.connections << "/" << c.pages;
    EXPECT_EQ(m.trials.size(), c.trials) << c.connections << "/" << c.pages;
    for (auto [n, b] : m.trials) EXPECT_TRUE(n == c.chosen || b == 10 * n);
  }
}

TEST(Probes, ErrorEndsTheProbeAndDebugShowsRefusals) {
  testing_support::install_logger_and_catalogs();
  int calls = 0;
  Trial failing = [&](int, int) -> Result<TrialOutcome> {
    ++calls;
    return std::unexpected(BootstrapError(error::IoError::from_errno(2)));
  };
  EXPECT_FALSE(probe_max_connections(failing, false).has_value());
  EXPECT_EQ(calls, 1);

  Machine m{40, 400, {}};
  std::string out = testing_support::captured_stdout([&] { (void)probe_max_connections(m.trial(), true); });
  EXPECT_NE(out.find("max_connections=100 shared_buffers=1000: exit status 1"), std::string::npos) << out;
  EXPECT_NE(out.find("stderr: refused"), std::string::npos) << out;
  EXPECT_EQ(out.find("max_connections=40"), std::string::npos) << out;  // the accepted trial is not shown
}

TEST(Probes, SharedBufferTexts) {
  struct Case { int pages; const char* text; };
  const Case cases[] = {{0, "400kB"}, {16384, "128MB"}, {1536, "12MB"}, {1000, "8000kB"}, {50, "400kB"}, {128, "1MB"}};
  for (const auto& c : cases) EXPECT_EQ(shared_buffers_text(c.pages), c.text) << c.pages;
}

}  // namespace
}  // namespace orvik_bootstrap::bootstrap
