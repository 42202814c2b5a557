// orvik_standin_proxy: a loopback proxy in front of a stand-in server for the
// import tests. It relays every connection to the server's Unix socket, takes
// the orvik server's REL_OIDS and FROM_LSN options out of BASE_BACKUP commands
// (the stock server rejects them), records what clients send, and breaks a base
// backup on request (see faults.h).
//
// The options: see kUsage (orvik_standin_proxy --help).
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <expected>
#include <optional>
#include <thread>

#include "standin/proxy/relay.h"
#include "standin/proxy/unix_socket.h"

namespace {

using namespace standin_proxy;

constexpr int kMaxConnections = 64;

struct Options {
  std::string listen_dir;
  int port = 5432;
  std::string upstream_dir;
  int upstream_port = 5432;
  std::string record_path;
  unsigned lifetime = 3600;
  RelayConfig relay;
  // Print the usage and do nothing else.
  bool help = false;
};

constexpr const char* kUsage =
    "Usage: orvik_standin_proxy --listen DIR --upstream DIR --record FILE [OPTION]...\n"
    "Relays every connection to a stand-in server's Unix socket and takes REL_OIDS and\n"
    "FROM_LSN out of BASE_BACKUP commands, which the stock server refuses.\n"
    "\n"
    "  --listen DIR              directory of the proxy's own socket\n"
    "  --port N                  port of the proxy's own socket (default 5432)\n"
    "  --upstream DIR            socket directory of the server\n"
    "  --upstream-port N         port of the server's socket (default 5432)\n"
    "  --record FILE             what clients send, one line each, appended to FILE\n"
    "  --lifetime SECONDS        end by itself after that long (default 3600)\n"
    "  --idle-timeout SECONDS    close a connection on which nothing moves that long (default 600)\n"
    "  --control FILE            faults read from FILE for each new connection (for the tests)\n"
    "  --fault \"NAME VALUE\"      a fault for every connection; may be repeated (for the tests)\n"
    "  --source-conninfo TEXT    connection string of the server, for the run_before_backup fault\n"
    "  --help                    show this help and exit\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "orvik_standin_proxy: %s\nTry \"orvik_standin_proxy --help\".\n", why.c_str());
  return 2;
}

std::optional<unsigned> number(const std::string& s) {
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::expected<Options, std::string> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help") {
      o.help = true;
      return o;
    }
    if (i + 1 >= argc) return std::unexpected("missing value of " + name);
    const std::string value = argv[++i];
    std::optional<unsigned> n;
    const bool numeric = name == "--port" || name == "--upstream-port" || name == "--lifetime" || name == "--idle-timeout";
    if (numeric && !(n = number(value))) return std::unexpected("not a number: " + name + " " + value);
    if (name == "--listen") o.listen_dir = value;
    else if (name == "--port") o.port = static_cast<int>(*n);
    else if (name == "--upstream") o.upstream_dir = value;
    else if (name == "--upstream-port") o.upstream_port = static_cast<int>(*n);
    else if (name == "--record") o.record_path = value;
    else if (name == "--control") o.relay.control_path = value;
    else if (name == "--source-conninfo") o.relay.source_conninfo = value;
    else if (name == "--lifetime") o.lifetime = *n;
    else if (name == "--idle-timeout") o.relay.idle_timeout = std::chrono::seconds(*n);
    else if (name == "--fault") {
      if (auto r = apply_fault_line(o.relay.default_faults, value); !r) return std::unexpected(r.error());
    } else {
      return std::unexpected("unknown option " + name);
    }
  }
  if (o.listen_dir.empty() || o.upstream_dir.empty() || o.record_path.empty())
    return std::unexpected("--listen, --upstream and --record are required");
  o.relay.upstream_socket = socket_path(o.upstream_dir, o.upstream_port);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) return usage(options.error());
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // A proxy left behind by a test that died ends by itself.
  alarm(options->lifetime);

  Recorder recorder(options->record_path);
  options->relay.recorder = &recorder;
  auto listener = listen_unix(socket_path(options->listen_dir, options->port));
  if (!listener) return usage(listener.error());

  std::atomic<int> active{0};
  std::uint64_t next_id = 0;
  while (true) {
    int fd = ::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::perror("accept");
      // Relays may still run: leave without destructors.
      _exit(1);
    }
    Fd client(fd);
    const std::uint64_t id = ++next_id;
    if (active.load() >= kMaxConnections) {
      recorder.event("error", id, "too many connections");
      continue;
    }
    ++active;
    std::thread([client = std::move(client), id, &options, &active]() mutable {
      relay_connection(std::move(client), id, options->relay);
      --active;
    }).detach();
  }
}
