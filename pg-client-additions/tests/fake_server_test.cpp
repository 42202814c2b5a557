// Answers a real server never gives, from a fake of our own: a copy-both
// response, ReadyForQuery with status 'E' right after a query, a DataRow
// before any RowDescription, and no server_version at all.
#include <gtest/gtest.h>

#include "fake_server.h"
#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/replication_client.h"

namespace vantar_tests {
namespace {

using vantar::error::Kind;
namespace msg = vantar::simple_query_messages;

// Sent as a ParameterStatus during start-up, so the connection can report a server version.
const std::map<std::string, std::string> kVersion{{"server_version", "15.10"}};

// The body is a format byte of 0, a 16-bit column count of 2, then one 16-bit format per column,
// both 0, which is what CopyBothResponseIsAnItem checks.
std::string copy_both_two_columns() {
  return message('W', std::string("\0\0\2\0\0\0\0", 7));
}

// The raw stream passes a copy-both response through as an item of its own instead of failing.
TEST(FakeServerTest, CopyBothResponseIsAnItem) {
  FakeServer server(kVersion, copy_both_two_columns());
  Session s(server);
  ASSERT_TRUE(s.client);
  auto stream = s.client->simple_query_raw("START_REPLICATION");
  ASSERT_TRUE(stream.has_value()) << stream.error().to_string();
  auto item = stream->next();
  ASSERT_TRUE(item.has_value()) << item.error().to_string();
  auto* both = std::get_if<msg::CopyBothResponse>(&*item);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->body.format, 0);
  EXPECT_EQ(both->body.columns, 2);
  EXPECT_EQ(both->body.column_formats, std::string(4, '\0'));
}

// The base-backup stream, given the same response, fails with "Unexpected server response".
TEST(FakeServerTest, CopyBothResponseEndsABaseBackup) {
  FakeServer server(kVersion, copy_both_two_columns());
  Session s(server);
  ASSERT_TRUE(s.client);
  vantar::replication_client::ReplicationClient replication(std::move(*s.client));
  // The server version is passed in as a number, so no version is read from the connection.
  auto stream = replication.base_backup_for_server_version({}, 150010);
  ASSERT_TRUE(stream.has_value()) << stream.error().to_string();
  auto item = stream->next();
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error().to_string(), "Unexpected server response");
}

// The raw stream hands a ReadyForQuery with status 'E' over as an ordinary item; asking for more
// afterwards gives a "connection closed" error.
TEST(FakeServerTest, ReadyForQueryWithErrorStatus) {
  {
    FakeServer server(kVersion, message('Z', "E"));
    Session s(server);
    ASSERT_TRUE(s.client);
    auto stream = s.client->simple_query_raw("SELECT 1");
    ASSERT_TRUE(stream.has_value());
    auto item = stream->next();
    ASSERT_TRUE(item.has_value()) << item.error().to_string();
    ASSERT_TRUE(std::holds_alternative<msg::ReadyForQuery>(*item));
    EXPECT_EQ(std::get<msg::ReadyForQuery>(*item).status, 'E');
    auto after = stream->next();
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().to_string(), "connection closed");
  }
  {
    // The base-backup stream treats the same 'E' status as a ReadyForQueryError.
    FakeServer server(kVersion, message('Z', "E"));
    Session s(server);
    ASSERT_TRUE(s.client);
    vantar::replication_client::ReplicationClient replication(std::move(*s.client));
    auto stream = replication.base_backup_for_server_version({}, 150010);
    ASSERT_TRUE(stream.has_value());
    auto item = stream->next();
    ASSERT_FALSE(item.has_value());
    EXPECT_EQ(item.error().kind(), Kind::ReadyForQueryError);
    EXPECT_EQ(item.error().to_string(), "ReadyForQuery message returned with an error status 'E'");
  }
}

TEST(FakeServerTest, DataRowBeforeRowDescription) {
  // A DataRow with one column of length 1 holding "7", then CommandComplete and an idle
  // ReadyForQuery, with no RowDescription at all.
  const std::string answer =
      message('D', int16_bytes(1) + int32_bytes(1) + "7") + message('C', std::string("SELECT 1\0", 9)) + message('Z', "I");
  FakeServer server(kVersion, answer);
  Session s(server);
  ASSERT_TRUE(s.client);
  auto stream = s.client->simple_query_raw("SELECT 7");
  ASSERT_TRUE(stream.has_value());
  auto item = stream->next();
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error().kind(), Kind::UnexpectedMessage);
  EXPECT_EQ(item.error().to_string(),
            "unexpected message from server: server sent data (\"D\" message) without prior row description (\"T\" "
            "message)");
  // The command still ends with the server's ReadyForQuery.
  auto ready = stream->next();
  // The stream goes on after its error item, so the caller still reaches the end of the command.
  ASSERT_TRUE(ready.has_value()) << ready.error().to_string();
  ASSERT_TRUE(std::holds_alternative<msg::ReadyForQuery>(*ready));
  EXPECT_EQ(std::get<msg::ReadyForQuery>(*ready).status, 'I');
}

TEST(FakeServerTest, ServerVersionAsReported) {
  {
    // No parameters at all: server_version comes back as 0, not as an error.
    FakeServer server({}, "");
    Session s(server);
    ASSERT_TRUE(s.client);
    auto version = s.client->connection().server_version();
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(*version, 0u);
  }
  {
    // A version string with trailing text fails to parse rather than being cut short.
    FakeServer server({{"server_version", "15.4 (x)"}}, "");
    Session s(server);
    ASSERT_TRUE(s.client);
    auto version = s.client->connection().server_version();
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().to_string(), "error parsing response from server: invalid digit found in string");
  }
}

}  // namespace
}  // namespace vantar_tests
