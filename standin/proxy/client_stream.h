#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin_proxy {

// One step of what the client sent, in order.
struct ClientEvent {
  enum class Kind {
    Forward,         // data: bytes to pass to the server as they are
    DenyEncryption,  // an SSLRequest or GSSENCRequest: answer 'N', pass nothing
    Startup,         // data: the start-up packet (pass it on)
    Message,         // type: a message whose header is in data and whose body follows as Forward
    Query,           // data: the whole simple Query message (the relay decides what to send)
    Parse,           // data: the whole Parse message (pass it on)
    Fatal,           // data: why the stream cannot be relayed
  } kind;
  std::string data;
  char type = 0;
};

// The client-to-server direction of one connection, split into its messages:
// the start-up packet without a type byte, then typed messages. Bodies of
// messages that are not looked at stream through without being held.
class ClientStream {
 public:
  void feed(std::string_view in, std::vector<ClientEvent>& out);

 private:
  void startup_packet(std::vector<ClientEvent>& out);
  // Hands over the held message that pending_ now holds whole.
  void complete(std::vector<ClientEvent>& out);

  bool started_ = false;
  bool failed_ = false;
  std::string pending_;
  std::uint64_t passthrough_ = 0;
};

// The fields of a start-up packet, "name=value" each; empty for other packets.
std::vector<std::string> startup_parameters(std::string_view packet);
// The text of a Query message.
std::string query_text(std::string_view message);
// The text of a Parse message's query.
std::string parse_query(std::string_view message);

}  // namespace standin_proxy
