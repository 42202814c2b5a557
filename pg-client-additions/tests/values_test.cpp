// Values of the client that need no server: error texts, server versions and
// command-tag counts.
#include <gtest/gtest.h>

#include "pg-client-additions/vantar/connection.h"
#include "pg-client-additions/vantar/error.h"
#include "pg-client-additions/vantar/simple_query.h"

namespace {

using vantar::Error;
using vantar::error::Kind;

// Each case pairs an error with the exact text its to_string must give: an error built from a kind
// alone gives only the kind's text, while the named constructors add their own index, column name
// or cause.
TEST(ErrorTest, DisplayTextsOfEveryKind) {
  struct Case {
    Error error;
    const char* text;
  };
  const Case cases[] = {
      {Error(Kind::Io), "error communicating with the server"},
      {Error(Kind::UnexpectedMessage), "unexpected message from server"},
      {Error(Kind::Tls), "error performing TLS handshake"},
      {Error::to_sql(2), "error serializing parameter 2"},
      {Error::from_sql(7, "a Postgres value was `NULL`"), "error deserializing column 7: a Postgres value was `NULL`"},
      {Error::column("relname"), "invalid column `relname`"},
      {Error(Kind::Closed), "connection closed"},
      {Error::db({"ERROR", "42P01", "relation \"x\" does not exist", {}, {}}),
       "db error: ERROR: relation \"x\" does not exist"},
      {Error(Kind::Parse), "error parsing response from server"},
      {Error(Kind::Encode), "error encoding message to server"},
      {Error(Kind::Authentication), "authentication error"},
      {Error(Kind::ConfigParse), "invalid connection string"},
      {Error(Kind::Config), "invalid configuration"},
      {Error(Kind::RowCount), "query returned an unexpected number of rows"},
      {Error(Kind::Connect), "error connecting to server"},
      {Error::replica_parameter_off(),
       "Cannot connect to the server using replication protocol due to invalid request configuration"},
      {Error::unexpected_server_response(), "Unexpected server response"},
      {Error::ready_for_query_error(), "ReadyForQuery message returned with an error status 'E'"},
      {Error(Kind::Timeout), "timeout waiting for server"},
  };
  // The table is held at 19 entries, so adding or removing a case means changing this count along
  // with it.
  ASSERT_EQ(std::size(cases), 19u);
  for (const Case& c : cases) EXPECT_EQ(c.error.to_string(), c.text);

  // Detail and hint each go on a line of their own, prefixed "DETAIL: " and "HINT: ", after
  // "severity: message"; the case above, with {} in both places, shows those lines are left out.
  const Error full = Error::db({"FATAL", "28000", "no entry", "the detail", "the hint"});
  EXPECT_EQ(full.to_string(), "db error: FATAL: no entry\nDETAIL: the detail\nHINT: the hint");
  // Checked for null first, so a failure stops the test instead of dereferencing a null pointer.
  ASSERT_NE(full.as_db_error(), nullptr);
  EXPECT_EQ(full.as_db_error()->code, "28000");
  // A kind given with a cause appends ": " and the cause to the kind's text.
  EXPECT_EQ(Error(Kind::Connect, "could not connect").to_string(), "error connecting to server: could not connect");
}

TEST(ServerVersionTest, StrictParse) {
  struct Case {
    const char* text;
    std::uint32_t version;
  };
  const Case cases[] = {
      {"15", 150000},     {"15.10", 150010}, {"9.6.24", 90624}, {"15.10.3.7", 151003},
      {"+15.+4", 150004},
  };
  for (const Case& c : cases) {
    auto v = vantar::connection::parse_server_version(c.text);
    // The error text is streamed into the failure message so a broken case shows why it did not
    // parse.
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(*v, c.version) << c.text;
  }
  struct Failure {
    const char* text;
    const char* message;
  };
  // Any part that is empty or holds anything but digits after an optional '+' fails with kind
  // Parse and the integer parser's text; "15." fails on the empty part after the dot, and
  // "4294967296" is one past the largest 32-bit unsigned value.
  const Failure failures[] = {
      {"15beta1", "error parsing response from server: invalid digit found in string"},
      {"15.", "error parsing response from server: cannot parse integer from empty string"},
      {"15.4 (x)", "error parsing response from server: invalid digit found in string"},
      {"", "error parsing response from server: cannot parse integer from empty string"},
      {"-15", "error parsing response from server: invalid digit found in string"},
      {"+", "error parsing response from server: invalid digit found in string"},
      {"4294967296", "error parsing response from server: number too large to fit in target type"},
  };
  for (const Failure& f : failures) {
    auto v = vantar::connection::parse_server_version(f.text);
    ASSERT_FALSE(v.has_value()) << f.text;
    EXPECT_EQ(v.error().kind(), Kind::Parse);
    EXPECT_EQ(v.error().to_string(), f.message) << f.text;
  }
  // Parts after the third are not read, and the arithmetic wraps.
  EXPECT_EQ(*vantar::connection::parse_server_version("1.2.3.not a number"), 10203u);
  // 429497 * 10000 exceeds 32 bits and wraps, rather than failing; the expected value is the same
  // unsigned product, wrapped the same way.
  EXPECT_EQ(*vantar::connection::parse_server_version("429497"), 429497u * 10000u);
}

// The count is the last word when it reads as an unsigned 64-bit number, else 0: "CREATE TABLE",
// "", "UPDATE -1" and a value one past the 64-bit maximum all give 0, while a leading '+' is
// accepted, as in "MOVE +7".
TEST(CommandTagTest, CountIsTheLastWordWhenItIsANumber) {
  struct Case {
    const char* tag;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"INSERT 0 5", 5}, {"SELECT 3", 3},     {"CREATE TABLE", 0},    {"SELECT", 0},
      {"", 0},           {"COPY 18446744073709551615", 18446744073709551615ull},
      {"COPY 18446744073709551616", 0},       {"UPDATE -1", 0},       {"MOVE +7", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(vantar::simple_query::command_tag_count(c.tag), c.count) << c.tag;
}

}  // namespace
