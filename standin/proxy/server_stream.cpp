/*
 * Filters what the server sends on one connection. While framed_ is false, bytes pass through
 * unparsed. Otherwise feed cuts whole protocol messages out of pending_ and keeps a partial one
 * for the next call. Once armed, copy-data messages are inspected: a new-archive message starts a
 * fresh tar rewriter when archive faults apply. Archive data is rewritten, counted against the
 * drop and stall limits and framed again. The returned Next tells the relay to go on, stop reading
 * the server, or close.
 */
#include "standin/proxy/server_stream.h"

#include "standin/proxy/protocol.h"

namespace standin_proxy {

namespace {

// Caps the archive data in each outgoing message: 2.5 MiB of rewritten data goes out as 1 MiB, 1
// MiB and 0.5 MiB.
constexpr std::size_t kMaxMessageData = 1 << 20;

}  // namespace

ServerStream::Next ServerStream::feed(std::string_view in, std::string& out, std::vector<std::string>& notes) {
  if (!framed_) {
    out.append(in);
    return Next::Go;
  }
  pending_.append(in);
  std::size_t used = 0;
  Next next = Next::Go;
  // The loop stops once a message returns Hold or Drop; the bytes after that message are dropped
  // from pending_ without being sent.
  while (next == Next::Go && pending_.size() - used >= protocol::kHeader) {
    const std::uint32_t len = protocol::read_u32(pending_.data() + used + 1);
    // A length below 4 cannot cover its own field, and one above kMaxInspected would be buffered
    // without bound. Either case ends the connection.
    if (len < 4 || len > protocol::kMaxInspected) {
      notes.push_back("error server message length " + std::to_string(len));
      return Next::Drop;
    }
    // A header giving length 100 needs 101 bytes from used; with fewer, the rest waits for more
    // input.
    if (pending_.size() - used < 1 + std::size_t{len}) break;
    next = message(std::string_view(pending_).substr(used, 1 + len), out, notes);
    used += 1 + len;
  }
  pending_.erase(0, used);
  return next;
}

ServerStream::Next ServerStream::message(std::string_view msg, std::string& out, std::vector<std::string>& notes) {
  const std::string_view body = msg.substr(protocol::kHeader);
  // Only copy-data with a non-empty body is inspected, so payload[0] below always exists.
  if (!armed_ || msg[0] != 'd' || body.empty()) {
    out.append(msg);
    return Next::Go;
  }
  return copy_data(body, msg, out, notes);
}

ServerStream::Next ServerStream::copy_data(std::string_view payload, std::string_view msg, std::string& out,
                                           std::vector<std::string>& notes) {
  switch (payload[0]) {
    case 'n': {
      // A new archive: tar archives get a rewriter of their own.
      const std::string_view rest = payload.substr(1);
      const std::string name(rest.substr(0, rest.find('\0')));
      // Resetting keeps a non-tar archive from passing through the previous archive's rewriter.
      tar_.reset();
      if (name.ends_with(".tar") && faults_.rewrite_archives()) tar_.emplace(faults_.plan(name == "base.tar"));
      out.append(msg);
      // injected_ limits the extra message to one per stream, sent right after the first archive's
      // start message.
      if (faults_.unknown_message && !injected_) {
        injected_ = true;
        out += protocol::message('d', std::string(1, *faults_.unknown_message) + "stand-in");
        notes.push_back(std::string("unknown_message ") + *faults_.unknown_message);
      }
      return Next::Go;
    }
    case 'd':
      return archive_data(payload.substr(1), out, notes);
    default:
      out.append(msg);
      return Next::Go;
  }
}

ServerStream::Next ServerStream::archive_data(std::string_view data, std::string& out,
                                              std::vector<std::string>& notes) {
  std::string rewritten;
  if (tar_) {
    std::vector<std::string> changes;
    tar_->feed(data, rewritten, changes);
    // What the tar rewriter changed is remembered by the faults too: once per backup.
    for (auto& c : changes) {
      // Clearing these here means archives planned later no longer carry the fault.
      if (c.starts_with("cut_control")) faults_.cut_control.reset();
      if (c.starts_with("bad_tar_header")) faults_.bad_tar_header.reset();
      notes.push_back(std::move(c));
    }
    data = rewritten;
  }
  if (data.empty()) return Next::Go;
  // Limits count bytes after rewriting. With drop_after_bytes 1000, 900 bytes counted and 300 new,
  // part is 100. The client gets the first 106 bytes of a message whose length field says 305.
  if (faults_.drop_after_bytes && archive_bytes_ + data.size() > *faults_.drop_after_bytes) {
    // The message goes out cut short, and the connection with it.
    const std::size_t part = static_cast<std::size_t>(*faults_.drop_after_bytes - archive_bytes_);
    std::string msg = protocol::message('d', "d" + std::string(data));
    out.append(msg.substr(0, protocol::kHeader + 1 + part));
    notes.push_back("drop_after_bytes " + std::to_string(*faults_.drop_after_bytes));
    return Next::Drop;
  }
  // With stall_after_bytes 1000, 900 counted and 300 new, a 100-byte message goes out and the
  // count reaches 1000. When the count already equals the limit, part is 0 and nothing is sent.
  if (faults_.stall_after_bytes && archive_bytes_ + data.size() > *faults_.stall_after_bytes) {
    // What comes before the point goes out as a whole message: the client
    // reads a well-formed stream that falls silent.
    const std::size_t part = static_cast<std::size_t>(*faults_.stall_after_bytes - archive_bytes_);
    if (part > 0) out += protocol::message('d', "d" + std::string(data.substr(0, part)));
    archive_bytes_ += part;
    notes.push_back("stall_after_bytes " + std::to_string(*faults_.stall_after_bytes));
    return Next::Hold;
  }
  archive_bytes_ += data.size();
  // Added entries can make much of a piece: sent on in messages of a bounded size.
  for (std::size_t at = 0; at < data.size(); at += kMaxMessageData)
    out += protocol::message('d', "d" + std::string(data.substr(at, kMaxMessageData)));
  return Next::Go;
}

}  // namespace standin_proxy
