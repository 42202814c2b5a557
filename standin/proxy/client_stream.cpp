/*
 * Splits the client-to-server byte stream into ClientEvents. Before start-up, packets carry only a
 * 4-byte length followed by a code. SSL and GSS encryption requests yield DenyEncryption and leave
 * the stream unstarted, while a cancel request or a normal start-up packet marks it started. After
 * that, Query and Parse messages are held whole up to a limit; other messages are emitted with
 * just their header, and their bodies are forwarded in Forward chunks counted down by
 * passthrough_. A bad length emits Fatal and stops the stream for good.
 */
#include "standin/proxy/client_stream.h"

#include <algorithm>

#include "standin/proxy/protocol.h"

namespace standin_proxy {

namespace {

constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssEncRequest = 80877104;
constexpr std::uint32_t kCancelRequest = 80877102;
// The server's own limit for a start-up packet.
constexpr std::uint32_t kMaxStartupPacket = 10000;

}  // namespace

void ClientStream::startup_packet(std::vector<ClientEvent>& out) {
  // The request code sits right after the 4-byte length.
  const std::uint32_t code = protocol::read_u32(pending_.data() + 4);
  if (code == kSslRequest || code == kGssEncRequest) {
    // started_ stays false, so after the refusal the client's next packet is read again as a
    // start-up packet.
    out.push_back({ClientEvent::Kind::DenyEncryption, {}, 0});
  } else if (code == kCancelRequest) {
    out.push_back({ClientEvent::Kind::Forward, pending_, 0});
    started_ = true;
  } else {
    out.push_back({ClientEvent::Kind::Startup, pending_, 0});
    started_ = true;
  }
  pending_.clear();
}

void ClientStream::complete(std::vector<ClientEvent>& out) {
  if (!started_) {
    startup_packet(out);
  } else if (pending_[0] == 'Q') {
    out.push_back({ClientEvent::Kind::Query, pending_, 'Q'});
  } else {
    out.push_back({ClientEvent::Kind::Parse, pending_, 'P'});
  }
  pending_.clear();
}

void ClientStream::feed(std::string_view in, std::vector<ClientEvent>& out) {
  while (!failed_) {
    if (passthrough_ > 0) {
      if (in.empty()) return;
      // The remaining body is passed on in whatever pieces arrive, taking no more than is still
      // owed, and is never buffered.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(passthrough_, in.size()));
      out.push_back({ClientEvent::Kind::Forward, std::string(in.substr(0, n)), 0});
      passthrough_ -= n;
      in.remove_prefix(n);
      continue;
    }
    // The header first; then the body of what is held whole, or the body streams through.
    const std::size_t header = started_ ? protocol::kHeader : 4;
    std::size_t want = header;
    if (pending_.size() >= header) {
      const std::uint32_t len = protocol::read_u32(pending_.data() + header - 4);
      // Start-up packets, Query and Parse are held whole; every other message streams through.
      const bool held = !started_ || pending_[0] == 'Q' || pending_[0] == 'P';
      const std::uint32_t limit = started_ ? protocol::kMaxInspected : kMaxStartupPacket;
      // The length counts its own four bytes, and a start-up packet also needs its 4-byte code,
      // hence the minimums of 4 and 8. The size limit applies only to held messages.
      if (len < (started_ ? 4u : 8u) || (held && len > limit)) {
        failed_ = true;
        out.push_back({ClientEvent::Kind::Fatal, "client message length " + std::to_string(len), 0});
        return;
      }
      if (!held) {
        const char type = pending_[0];
        out.push_back({ClientEvent::Kind::Message, std::move(pending_), type});
        pending_.clear();
        // The body is whatever the length covers beyond its own four bytes.
        passthrough_ = len - 4;
        continue;
      }
      // For a start-up packet the header is 4 bytes, so a length of 8 gives want 8: the whole
      // packet.
      want = header - 4 + len;
      if (pending_.size() >= want) {
        complete(out);
        continue;
      }
    }
    if (in.empty()) return;
    // Only enough bytes to finish the current header or message are taken, so the rest of the
    // input goes round the loop again.
    const std::size_t n = std::min(in.size(), want - pending_.size());
    pending_.append(in.substr(0, n));
    in.remove_prefix(n);
  }
}

std::vector<std::string> startup_parameters(std::string_view packet) {
  std::vector<std::string> out;
  // The name=value pairs start after the 4-byte length and the 4-byte code.
  if (packet.size() < 8) return out;
  std::string_view rest = packet.substr(8);
  // An empty name, meaning the terminating NUL, ends the list; a pair cut short also ends it.
  while (!rest.empty() && rest.front() != '\0') {
    const std::size_t name_end = rest.find('\0');
    if (name_end == std::string_view::npos) break;
    const std::string_view name = rest.substr(0, name_end);
    rest.remove_prefix(name_end + 1);
    const std::size_t value_end = rest.find('\0');
    if (value_end == std::string_view::npos) break;
    out.push_back(std::string(name) + "=" + std::string(rest.substr(0, value_end)));
    rest.remove_prefix(value_end + 1);
  }
  return out;
}

std::string query_text(std::string_view message) {
  // Whatever follows the header, up to the first NUL, is the query; a message shorter than the
  // header gives empty text.
  std::string_view body = message.substr(std::min(message.size(), protocol::kHeader));
  return std::string(body.substr(0, body.find('\0')));
}

std::string parse_query(std::string_view message) {
  std::string_view body = message.substr(std::min(message.size(), protocol::kHeader));
  // A Parse body begins with the NUL-terminated statement name, and the query follows it; without
  // that NUL the result is empty.
  const std::size_t name_end = body.find('\0');
  if (name_end == std::string_view::npos) return {};
  body.remove_prefix(name_end + 1);
  return std::string(body.substr(0, body.find('\0')));
}

}  // namespace standin_proxy
