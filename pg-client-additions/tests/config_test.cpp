// Connection strings: the replication setting, the keys a connection inside a
// server may use, and the refusals that come before anything is sent.
#include <gtest/gtest.h>

#include "pg-client-additions/vantar/client.h"
#include "pg-client-additions/vantar/config.h"
#include "pg-client-additions/vantar/wait.h"

namespace {

using vantar::config::Config;
using vantar::config::ReplicationParameter;
using vantar::error::Kind;

// Fails the test on any wait: nothing may be sent.
class NoWaiter final : public vantar::Waiter {
 public:
  // Counts the calls to wait; RefusalsComeBeforeAnythingIsSent expects it to stay at zero after
  // both refused connects.
  int calls = 0;
  // Returning TimedOut at once means a connect that did reach a wait would fail at once rather
  // than block, so the test cannot hang; the count is what shows it happened.
  Result wait(int, bool, bool, Deadline) override {
    ++calls;
    return Result::TimedOut;
  }
};

// The accepted spellings differ from the canonical ones only in letter case, while the refused
// ones below include padded text and a lone "t", so there is no trimming and no prefix matching.
TEST(ReplicationParameterTest, ValuesAreComparedAfterLowerCasing) {
  struct Case {
    const char* text;
    ReplicationParameter::Value value;
  };
  const Case cases[] = {
      {"1", ReplicationParameter::True},      {"on", ReplicationParameter::True},
      {"yes", ReplicationParameter::True},    {"true", ReplicationParameter::True},
      {"TRUE", ReplicationParameter::True},   {"Yes", ReplicationParameter::True},
      {"0", ReplicationParameter::False},     {"off", ReplicationParameter::False},
      {"OFF", ReplicationParameter::False},   {"no", ReplicationParameter::False},
      {"false", ReplicationParameter::False}, {"database", ReplicationParameter::Database},
      {"DataBase", ReplicationParameter::Database},
  };
  for (const Case& c : cases) {
    auto parsed = ReplicationParameter::from_str(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->value(), c.value) << c.text;
  }
  // Each bad value, the empty one included, fails with the same ConfigParse message naming the
  // option.
  for (const char* bad : {"2", "", " true", "true ", "replication", "t"}) {
    auto parsed = ReplicationParameter::from_str(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().kind(), Kind::ConfigParse);
    EXPECT_EQ(parsed.error().to_string(), "invalid connection string: invalid value for option `replication`");
  }
  // as_str always gives the lower-case canonical word, whatever spelling was parsed.
  EXPECT_STREQ(ReplicationParameter(ReplicationParameter::True).as_str(), "true");
  EXPECT_STREQ(ReplicationParameter(ReplicationParameter::False).as_str(), "false");
  EXPECT_STREQ(ReplicationParameter(ReplicationParameter::Database).as_str(), "database");
  // A default-constructed parameter is not enabled.
  EXPECT_FALSE(ReplicationParameter().is_enabled());
}

// The replication setting is the program's: a string cannot turn an
// ordinary connection into a replication one, whatever the value.
TEST(ConfigTest, ReplicationKeyIsRefusedInBothForms) {
  // Even harmless values such as false or 0, and the invalid 2, get the "not allowed" message
  // rather than "invalid value", so the key is refused before its value is looked at; the URL
  // query form is refused the same way.
  for (const char* conninfo :
       {"host=h replication=false", "host=h replication=0", "host=h replication=TRUE", "host=h replication=1",
        "host=h replication=DataBase", "host=h replication=2", "postgresql://u@h:5433/db?replication=database",
        "postgres://h/db?replication=on"}) {
    auto config = Config::parse(conninfo);
    ASSERT_FALSE(config.has_value()) << conninfo;
    EXPECT_EQ(config.error().kind(), Kind::ConfigParse) << conninfo;
    EXPECT_EQ(config.error().to_string(), "invalid connection string: option `replication` is not allowed")
        << conninfo;
  }
  // Replication can still be turned on by the program: replication() changes the parsed config in
  // place and returns something whose get_replication reads back Database, after which
  // is_replication is true.
  auto config = Config::parse("host=h");
  ASSERT_TRUE(config.has_value());
  EXPECT_FALSE(config->is_replication());
  EXPECT_EQ(config->replication(ReplicationParameter::Database).get_replication().value(),
            ReplicationParameter::Database);
  EXPECT_TRUE(config->is_replication());
}

// Every key a connection to another host needs is accepted together in one key=value string, and
// in URL form with the password in the authority part.
TEST(ConfigTest, AcceptsTheKeysOfARemoteConnection) {
  auto config = Config::parse(
      "host=h hostaddr=127.0.0.1 port=5433 dbname=d user=u password=secret connect_timeout=7 "
      "application_name=a options='-c work_mem=64MB' keepalives=1 keepalives_idle=10 keepalives_interval=5 "
      "keepalives_count=3 target_session_attrs=any sslmode=prefer");
  ASSERT_TRUE(config.has_value()) << config.error().to_string();
  EXPECT_TRUE(config->has_password());
  EXPECT_EQ(config->connect_timeout(), 7);

  auto url = Config::parse("postgresql://u:secret@h:5433/d?application_name=x&sslmode=disable");
  ASSERT_TRUE(url.has_value()) << url.error().to_string();
  EXPECT_TRUE(url->has_password());
  // A password given as an empty quoted string counts as no password.
  EXPECT_FALSE(Config::parse("host=h password=''")->has_password());
}

// Each refused key is named in its own message, so the key built into the expected text must match
// the one in the string.
TEST(ConfigTest, RefusesKeysThatReachFilesOrChangeTheSession) {
  const char* refused[] = {"passfile",       "service",     "sslcert",      "sslkey",       "sslrootcert",
                           "sslcrl",         "sslcrldir",   "sslpassword",  "sslsni",       "sslcompression",
                           "krbsrvname",     "gsslib",      "gssencmode",   "requirepeer",  "client_encoding",
                           "channel_binding", "ssl_min_protocol_version", "fallback_application_name",
                           "tcp_user_timeout"};
  for (const char* key : refused) {
    const std::string conninfo = std::string("host=h ") + key + "=x";
    auto config = Config::parse(conninfo);
    ASSERT_FALSE(config.has_value()) << key;
    EXPECT_EQ(config.error().kind(), Kind::ConfigParse) << key;
    EXPECT_EQ(config.error().to_string(), std::string("invalid connection string: option `") + key + "` is not allowed");
  }
  // The URL query form is refused with the same message as the key=value form.
  auto url = Config::parse("postgresql://h/db?passfile=/tmp/x");
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error().to_string(), "invalid connection string: option `passfile` is not allowed");

  // An unknown key gets a different message, with the name in double quotes rather than
  // backquotes.
  auto unknown = Config::parse("host=h nosuchkey=1");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().to_string(), "invalid connection string: invalid connection option \"nosuchkey\"");

  // An unterminated quote is still a ConfigParse failure.
  auto malformed = Config::parse("host='h");
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error().kind(), Kind::ConfigParse);
}

// Modes that may fall back to a plain connection are accepted; those that need TLS get their own
// message, and an unknown mode gets the generic invalid-value message.
TEST(ConfigTest, TlsIsNeverAskedForAndNeverDowngraded) {
  for (const char* mode : {"disable", "allow", "prefer"})
    EXPECT_TRUE(Config::parse(std::string("host=h sslmode=") + mode).has_value()) << mode;
  for (const char* mode : {"require", "verify-ca", "verify-full"}) {
    auto config = Config::parse(std::string("host=h sslmode=") + mode);
    ASSERT_FALSE(config.has_value()) << mode;
    EXPECT_EQ(config.error().to_string(), std::string("invalid connection string: sslmode `") + mode +
                                              "` asks for TLS, which these connections do not use");
  }
  auto bogus = Config::parse("host=h sslmode=sometimes");
  ASSERT_FALSE(bogus.has_value());
  EXPECT_EQ(bogus.error().to_string(), "invalid connection string: invalid value for option `sslmode`");
}

// Parsed values are whole seconds: "1" comes back as 2, while 0, a negative number and an empty
// quoted string all come back as 0.
TEST(ConfigTest, ConnectTimeoutAsLibpqReadsIt) {
  struct Case {
    const char* value;
    int seconds;
  };
  for (const Case& c : {Case{"10", 10}, Case{"1", 2}, Case{"2", 2}, Case{"0", 0}, Case{"-5", 0}, Case{"''", 0}}) {
    auto config = Config::parse(std::string("host=h connect_timeout=") + c.value);
    ASSERT_TRUE(config.has_value()) << c.value;
    EXPECT_EQ(config->connect_timeout(), c.seconds) << c.value;
  }
  // Text that is not a bare integer is refused, whether it is letters, a unit suffix or a leading
  // space inside quotes.
  for (const char* bad : {"ten", "10s", "' 10'"}) {
    auto config = Config::parse(std::string("host=h connect_timeout=") + bad);
    ASSERT_FALSE(config.has_value()) << bad;
    EXPECT_EQ(config.error().to_string(), "invalid connection string: invalid value for option `connect_timeout`");
  }
}

// The host is a socket directory that does not exist, but the assertions need no connection
// attempt at all: both failures come from the config and policy, and the waiter count proves
// nothing waited on I/O.
TEST(ConfigTest, RefusalsComeBeforeAnythingIsSent) {
  NoWaiter waiter;
  auto plain = Config::parse("host=/nonexistent/dir dbname=d");
  ASSERT_TRUE(plain.has_value());
  // A config without replication set cannot open a replication connection.
  auto replication = plain->connect_replication(waiter, {});
  ASSERT_FALSE(replication.has_value());
  EXPECT_EQ(replication.error().kind(), Kind::ReplicaParameterOff);
  EXPECT_EQ(replication.error().to_string(),
            "Cannot connect to the server using replication protocol due to invalid request configuration");

  // With require_password set, a config that has no password is refused with Kind::Config rather
  // than ConfigParse.
  auto no_password = plain->connect(waiter, vantar::config::Policy{.require_password = true});
  ASSERT_FALSE(no_password.has_value());
  EXPECT_EQ(no_password.error().kind(), Kind::Config);
  EXPECT_EQ(no_password.error().to_string(),
            "invalid configuration: a caller who is not a superuser must give the password in the connection string");
  EXPECT_EQ(waiter.calls, 0);
}

}  // namespace
