// Ending a connection while its command runs asks the server to cancel the
// command, and waits for that only so long; an idle connection just ends.
#include <gtest/gtest.h>

#include <chrono>

#include "fake_server.h"
#include "pg-client-additions/vantar/cancel.h"
#include "pg-client-additions/vantar/client.h"

namespace vantar_tests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kVersion{{"server_version", "15.10"}};

// What a server answers a cancelled statement.
std::string cancelled() {
  std::string fields;
  for (const char* field : {"SERROR", "C57014", "Mcanceling statement due to user request"})
    fields += std::string(field) + '\0';
  return message('E', fields + '\0') + message('Z', "I");
}

// Sends a query and reads `items` of its answer, then closes the connection;
// how long the close took.
Clock::duration query_then_close(Session& s, int items) {
  auto stream = s.client->simple_query_raw("SELECT pg_sleep(60)");
  EXPECT_TRUE(stream.has_value()) << stream.error().to_string();
  if (!stream) return {};
  for (int i = 0; i < items; ++i) {
    auto item = stream->next();
    EXPECT_TRUE(item.has_value()) << item.error().to_string();
  }
  const auto start = Clock::now();
  s.client->connection().close();
  return Clock::now() - start;
}

TEST(ConnectionCloseTest, CancelsOnlyARunningCommand) {
  struct Case {
    const char* what;
    std::string answer;
    int items;  // read before the close
    OnCancel on_cancel;
    int cancels;
  };
  const Case cases[] = {
      {"idle", message('Z', "I"), 1, {}, 0},
      {"idle in a transaction", message('Z', "T"), 1, {}, 0},
      {"in a failed transaction", message('Z', "E"), 1, {}, 0},
      {"a statement under way", "", 0, {.reply = cancelled()}, 1},
      // libpq hands out a copy result for ever: the close must not wait for the copy's end.
      {"a copy under way", message('H', std::string("\0\0\0", 3)), 1, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server(kVersion, c.answer, c.on_cancel);
    Session s(server);
    ASSERT_TRUE(s.client);
    const auto took = query_then_close(s, c.items);
    EXPECT_EQ(server.cancel_requests(), c.cancels);
    EXPECT_LT(took, 1s);
    EXPECT_TRUE(s.client->connection().is_closed());
  }
}

TEST(ConnectionCloseTest, AServerThatNeverAnswersHoldsTheCloseOnlySoLong) {
  struct Case {
    const char* what;
    OnCancel on_cancel;
  };
  const Case cases[] = {
      {"the request is taken, the statement goes on", {}},
      {"the request's connection stays open", {.close = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server(kVersion, "", c.on_cancel);
    Session s(server);
    ASSERT_TRUE(s.client);
    const auto took = query_then_close(s, 0);
    EXPECT_EQ(server.cancel_requests(), 1);
    EXPECT_GE(took, vantar::cancel::kBound - 100ms);
    EXPECT_LT(took, vantar::cancel::kBound + 1s);
  }
}

}  // namespace
}  // namespace vantar_tests
