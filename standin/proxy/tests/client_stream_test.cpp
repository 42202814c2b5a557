/*
 * Feeds a client stream to ClientStream in pieces of several sizes and checks that the events, and
 * the bytes a relay would forward, do not depend on where the pieces break.
 */
#include "standin/proxy/client_stream.h"

#include <gtest/gtest.h>

#include "standin/proxy/protocol.h"

namespace standin_proxy {
namespace {

std::string packet(std::uint32_t code, std::string_view body) {
  std::string out;
  protocol::append_u32(out, static_cast<std::uint32_t>(8 + body.size()));
  protocol::append_u32(out, code);
  return out + std::string(body);
}

struct Relayed {
  std::string to_server;  // what a relay passes on unchanged
  std::string summary;    // one letter per event, with the text of queries
};

// Rebuilds what a relay would send the server plus a summary; refused encryption and fatal events
// forward nothing, startup adds its parameters, and Query and Parse add their statement text.
Relayed feed_in_pieces(const std::string& stream, std::size_t piece) {
  ClientStream s;
  std::vector<ClientEvent> events;
  for (std::size_t i = 0; i < stream.size(); i += piece) s.feed(std::string_view(stream).substr(i, piece), events);
  Relayed r;
  for (const auto& e : events) {
    switch (e.kind) {
      case ClientEvent::Kind::Forward: r.to_server += e.data; break;
      case ClientEvent::Kind::DenyEncryption: r.summary += "N "; break;
      case ClientEvent::Kind::Startup:
        r.to_server += e.data;
        for (const auto& p : startup_parameters(e.data)) r.summary += p + " ";
        break;
      case ClientEvent::Kind::Message: r.to_server += e.data; r.summary += std::string(1, e.type) + " "; break;
      case ClientEvent::Kind::Query: r.to_server += e.data; r.summary += "Q:" + query_text(e.data) + " "; break;
      case ClientEvent::Kind::Parse: r.to_server += e.data; r.summary += "P:" + parse_query(e.data) + " "; break;
      case ClientEvent::Kind::Fatal: r.summary += "fatal:" + e.data + " "; break;
    }
  }
  return r;
}

TEST(ClientStream, SplitsMessagesWhateverThePiecesAndPassesTheRestUnchanged) {
  // The stream opens with a packet answered by DenyEncryption and not forwarded, so to_server
  // holds only the startup packet and messages; the 70000-byte 'd' message spans many pieces of
  // every size tried.
  const std::string startup = packet(196608, std::string("user\0u\0replication\0true\0\0", 25));
  const std::string messages = protocol::message('Q', std::string("SELECT 1\0", 9)) +
                               protocol::message('P', std::string("s1\0SELECT $1\0\0\0", 15)) +
                               protocol::message('S', "") + protocol::message('d', std::string(70000, 'x')) +
                               protocol::message('c', "") + protocol::message('X', "");
  const std::string stream = packet(80877103, "") + startup + messages;
  const std::string expected = "N user=u replication=true Q:SELECT 1 P:SELECT $1 S d c X ";
  // One-byte pieces split every length field; the whole stream at once puts several messages in
  // one feed.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{512}, stream.size()}) {
    auto r = feed_in_pieces(stream, piece);
    EXPECT_EQ(r.summary, expected) << piece;
    EXPECT_EQ(r.to_server, startup + messages) << piece;
  }
}

TEST(ClientStream, RefusesLengthsThatCannotBe) {
  // A typed message's length counts itself, so 2 is impossible, and one above kMaxInspected is
  // refused too; a startup length of 4 leaves no room for the code.
  EXPECT_EQ(feed_in_pieces(packet(196608, "") + std::string("Q\0\0\0\2", 5), 64).summary, "fatal:client message length 2 ");
  std::string huge = packet(196608, "") + "Q";
  protocol::append_u32(huge, protocol::kMaxInspected + 1);
  EXPECT_EQ(feed_in_pieces(huge, 64).summary, "fatal:client message length " +
                                                  std::to_string(protocol::kMaxInspected + 1) + " ");
  EXPECT_EQ(feed_in_pieces(std::string("\0\0\0\4", 4), 64).summary, "fatal:client message length 4 ");
}

}  // namespace
}  // namespace standin_proxy
