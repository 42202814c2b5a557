/*
 * Relays one client connection to the upstream Unix socket. relay_connection reads that
 * connection's faults, connects upstream and runs a Connection until either side ends. Connection
 * polls both sockets. Client bytes go through ClientStream, whose events are recorded and
 * forwarded, except that a BASE_BACKUP query is rewritten. Server bytes go through ServerStream,
 * which starts to apply the faults once that rewrite arms it. Each Connection keeps its own copy
 * of the faults, so clearing one touches no other connection.
 */
#include "standin/proxy/relay.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "standin/proxy/base_backup_command.h"
#include "standin/proxy/client_stream.h"
#include "standin/proxy/protocol.h"
#include "standin/proxy/server_stream.h"
#include "standin/proxy/source_sql.h"
#include "standin/proxy/unix_socket.h"

namespace standin_proxy {

namespace {

constexpr std::size_t kReadSize = 1 << 16;
constexpr std::chrono::seconds kSendTimeout{120};
constexpr std::chrono::seconds kSourceStatementTimeout{120};

class Connection {
 public:
  Connection(Fd client, Fd server, std::uint64_t id, const RelayConfig& config, const Faults& faults)
      : client_(std::move(client)),
        server_(std::move(server)),
        id_(id),
        config_(config),
        faults_(faults),
        from_server_(faults) {}

  // poll waits at most one second, so the idle timeout is checked even when nothing arrives. Any
  // readiness, including a hang-up, resets the idle clock.
  void run() {
    set_send_timeout(client_.get(), kSendTimeout);
    set_send_timeout(server_.get(), kSendTimeout);
    auto last_traffic = std::chrono::steady_clock::now();
    std::string buf(kReadSize, '\0');
    while (true) {
      // A held server is no longer read: poll passes over a negative descriptor.
      pollfd fds[2] = {{client_.get(), POLLIN, 0}, {held_ ? -1 : server_.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, 1000);
      if (n < 0 && errno != EINTR) return note("error", "poll failed");
      if (n <= 0) {
        if (std::chrono::steady_clock::now() - last_traffic > config_.idle_timeout)
          return note("error", "idle connection closed");
        continue;
      }
      last_traffic = std::chrono::steady_clock::now();
      // The client is served before the server in each round. A false result from either ends
      // run() and with it the relay.
      if (fds[0].revents && !from_client(buf)) return;
      if (fds[1].revents && !from_server(buf)) return;
    }
  }

  void note(std::string_view kind, std::string_view text) { config_.recorder->event(kind, id_, text); }

 private:
  // Retries only on EINTR. A result of 0 (peer closed) or below 0 makes both callers end the
  // connection.
  static ssize_t read_some(int fd, std::string& buf) {
    ssize_t r;
    do r = ::recv(fd, buf.data(), buf.size(), 0);
    while (r < 0 && errno == EINTR);
    return r;
  }

  // Bytes are gathered into to_server and written once at the end, so several messages from one
  // read go out together. Order is kept because the gathered bytes are flushed before an
  // encryption refusal and before a rewritten query.
  bool from_client(std::string& buf) {
    const ssize_t r = read_some(client_.get(), buf);
    if (r <= 0) return false;
    std::vector<ClientEvent> events;
    client_stream_.feed(std::string_view(buf.data(), static_cast<std::size_t>(r)), events);
    std::string to_server;
    for (auto& e : events) {
      switch (e.kind) {
        case ClientEvent::Kind::Forward: to_server += e.data; break;
        // The bytes gathered so far reach the server first. Then the client alone gets 'N',
        // refusing encryption; the request itself is never sent on.
        case ClientEvent::Kind::DenyEncryption:
          if (!write_all(server_.get(), to_server) || !write_all(client_.get(), "N")) return false;
          to_server.clear();
          break;
        case ClientEvent::Kind::Startup:
          for (const auto& p : startup_parameters(e.data)) note("startup", p);
          to_server += e.data;
          break;
        case ClientEvent::Kind::Message:
          note("message", std::string(1, e.type));
          to_server += e.data;
          break;
        case ClientEvent::Kind::Parse:
          note("parse", parse_query(e.data));
          to_server += e.data;
          break;
        case ClientEvent::Kind::Query:
          // Statements run before a backup must not wait behind bytes held here.
          if (!write_all(server_.get(), to_server)) return false;
          // The earlier bytes were flushed just above, so to_server can be replaced by this
          // query's message.
          to_server = query(e.data);
          break;
        case ClientEvent::Kind::Fatal: note("error", e.data); return false;
      }
    }
    return write_all(server_.get(), to_server);
  }

  // The Query message to send on in place of `message`.
  std::string query(const std::string& message) {
    const std::string text = query_text(message);
    note("query", text);
    auto backup = rewrite_base_backup(text);
    if (!backup) return message;
    for (const auto& o : backup->removed) note("removed", o.name + " " + o.value);
    if (backup->command != text) note("sent", backup->command);
    for (const auto& sql : faults_.run_before_backup) {
      auto r = run_on_source(config_.source_conninfo, sql, kSourceStatementTimeout);
      note(r ? "fault" : "error", r ? "run_before_backup " + sql : "run_before_backup " + sql + ": " + r.error());
    }
    faults_.run_before_backup.clear();
    from_server_.arm();
    // The Query body is the command text ended by a NUL byte.
    return protocol::message('Q', backup->command + '\0');
  }

  bool from_server(std::string& buf) {
    const ssize_t r = read_some(server_.get(), buf);
    if (r <= 0) return false;
    std::string out;
    std::vector<std::string> notes;
    auto next = from_server_.feed(std::string_view(buf.data(), static_cast<std::size_t>(r)), out, notes);
    for (const auto& n : notes) {
      if (n.starts_with("error ")) note("error", std::string_view(n).substr(6));
      else note("fault", n);
    }
    // Hold takes the server out of poll. Later server bytes then stay unread until the client
    // leaves or the idle timeout closes the connection.
    held_ = next == ServerStream::Next::Hold;
    // On Drop, the cut-short output still reaches the client first; the false result then ends the
    // connection.
    return write_all(client_.get(), out) && next != ServerStream::Next::Drop;
  }

  Fd client_;
  Fd server_;
  std::uint64_t id_;
  const RelayConfig& config_;
  Faults faults_;
  ClientStream client_stream_;
  ServerStream from_server_;
  bool held_ = false;
};

}  // namespace

// Faults are read again for each connection, so a test can change the control file between
// connections. A bad control file or a failed upstream connect records one error and no connect or
// close events.
void relay_connection(Fd client, std::uint64_t id, const RelayConfig& config) {
  Recorder& rec = *config.recorder;
  auto faults = read_faults(config.default_faults, config.control_path);
  if (!faults) return rec.event("error", id, faults.error());
  auto server = connect_unix(config.upstream_socket);
  if (!server) return rec.event("error", id, server.error());
  rec.event("connect", id, "");
  Connection(std::move(client), std::move(*server), id, config, *faults).run();
  rec.event("close", id, "");
}

}  // namespace standin_proxy
