// orvik_standin_proxy: a loopback proxy in front of a stand-in server for the
// import tests. It relays every connection to the server's Unix socket, takes
// the orvik server's REL_OIDS and FROM_LSN options out of BASE_BACKUP commands
// (the stock server rejects them), records what clients send, and breaks a base
// backup on request (see faults.h).
//
// The options: see kUsage (orvik_standin_proxy --help).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <expected>
#include <optional>
#include <set>
#include <thread>

#include "standin/proxy/relay.h"
#include "standin/proxy/unix_socket.h"

namespace {

using namespace standin_proxy;

// At most this many relay threads run at once. A connection accepted past that gets no thread and
// is recorded as an error under its own id.
constexpr int kMaxConnections = 64;

// Parsed command line; relay is the part every connection thread reads by reference, and its
// upstream_socket is filled only after parsing.
struct Options {
  std::string listen_dir;
  int port = 5432;
  std::string upstream_dir;
  int upstream_port = 5432;
  std::string record_path;
  // Seconds before the proxy ends by itself; 0 means it never does (see Lifetime).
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
    "  --lifetime SECONDS        end by itself after that long, 0 never (default 3600)\n"
    "  --idle-timeout SECONDS    close a connection on which nothing moves that long (default 600)\n"
    "  --control FILE            faults read from FILE for each new connection (for the tests)\n"
    "  --fault \"NAME VALUE\"      a fault for every connection; may be repeated (for the tests)\n"
    "  --source-conninfo TEXT    connection string of the server, for the run_before_backup fault\n"
    "  --help                    show this help and exit\n";

// Reports a bad command line or a failed listen on standard error; main returns the 2 as the exit
// status.
int usage(const std::string& why) {
  std::fprintf(stderr, "orvik_standin_proxy: %s\nTry \"orvik_standin_proxy --help\".\n", why.c_str());
  return 2;
}

// Every option except --help takes the next argument as its value; a name outside this set is
// refused.
const std::set<std::string> kValueOptions = {"--listen", "--port",    "--upstream",     "--upstream-port",
                                              "--record", "--control", "--fault",        "--source-conninfo",
                                              "--lifetime", "--idle-timeout"};

// Parses the whole string as an unsigned decimal. Empty text, trailing characters, a sign or
// overflow give nullopt, so "80x" and "-1" are both refused.
std::optional<unsigned> number(const std::string& s) {
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Options are read left to right, and a repeated option overwrites the earlier value. The
// exception is --fault, where each line is applied onto default_faults in turn. --help stops
// parsing where it stands: options before it are still checked, those after it are not, and
// neither is the required-option check.
std::expected<Options, std::string> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help") {
      o.help = true;
      return o;
    }
    if (!kValueOptions.contains(name)) return std::unexpected("unknown option " + name);
    if (i + 1 >= argc) return std::unexpected("missing value of " + name);
    const std::string value = argv[++i];
    std::optional<unsigned> n;
    const bool numeric = name == "--port" || name == "--upstream-port" || name == "--lifetime" || name == "--idle-timeout";
    // n is set only for the four numeric options, the only branches that dereference it.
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
      // A malformed fault line stops parsing with apply_fault_line's error.
      if (auto r = apply_fault_line(o.relay.default_faults, value); !r) return std::unexpected(r.error());
    }
  }
  if (o.listen_dir.empty() || o.upstream_dir.empty() || o.record_path.empty())
    return std::unexpected("--listen, --upstream and --record are required");
  // Built only here because --upstream-port may come after --upstream.
  o.relay.upstream_socket = socket_path(o.upstream_dir, o.upstream_port);
  return o;
}

// The time left to run, as a poll timeout in milliseconds; none once it is over.
// A lifetime of 0 never ends.
class Lifetime {
 public:
  explicit Lifetime(unsigned seconds)
      : seconds_(seconds), end_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}

  // The wait is capped at 60000 ms, so the accept loop wakes at least once a minute to check the
  // lifetime. Rounding up keeps a fraction of a millisecond from becoming a zero timeout. With 90
  // s left the result is 60000; with 250 ms left it is 250; once the time is over it is nullopt.
  std::optional<int> remaining() const {
    constexpr std::chrono::milliseconds kLongestWait{60'000};
    if (seconds_ == 0) return static_cast<int>(kLongestWait.count());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    return static_cast<int>(std::min(left, kLongestWait).count());
  }

 private:
  unsigned seconds_;
  std::chrono::steady_clock::time_point end_;
};

// perror prints what followed by errno's text; the exit status is 1.
[[noreturn]] void fail(const char* what) {
  std::perror(what);
  // Relays may still run: leave without destructors.
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) return usage(options.error());
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // With SIGPIPE ignored, writing to a peer that has closed returns an error to that relay instead
  // of killing the whole proxy.
  std::signal(SIGPIPE, SIG_IGN);

  // One recorder serves every relay thread through the pointer in RelayConfig; its mutex keeps
  // their lines apart.
  Recorder recorder(options->record_path);
  options->relay.recorder = &recorder;
  const std::string socket = socket_path(options->listen_dir, options->port);
  auto listener = listen_unix(socket);
  if (!listener) return usage(listener.error());
  // A proxy left behind by a test that died ends by itself.
  const Lifetime lifetime(options->lifetime);

  // Counts running relay threads. It is atomic because each thread lowers it on its own when its
  // relay returns.
  std::atomic<int> active{0};
  std::uint64_t next_id = 0;
  while (true) {
    // Checked before every poll, so the end of the lifetime is noticed within a minute even with
    // no clients.
    const auto wait = lifetime.remaining();
    if (!wait) {
      std::fprintf(stderr, "orvik_standin_proxy: lifetime of %u seconds over, ending\n", options->lifetime);
      ::unlink(socket.c_str());
      // Relays may still run: leave without destructors.
      _exit(0);
    }
    pollfd ready{listener->get(), POLLIN, 0};
    const int n = ::poll(&ready, 1, *wait);
    if (n < 0 && errno != EINTR) fail("poll");
    // A timeout or an EINTR goes back to check the lifetime again.
    if (n <= 0) continue;
    int fd = ::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // ECONNABORTED means the client left before it was accepted; only that connection is
      // skipped.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      fail("accept");
    }
    Fd client(fd);
    // Ids start at 1 and are given to refused connections too, so each record line names a
    // distinct connection.
    const std::uint64_t id = ++next_id;
    // Only this thread checks and raises the count, and threads only lower it, so it never passes
    // kMaxConnections.
    if (active.load() >= kMaxConnections) {
      recorder.event("error", id, "too many connections");
      continue;
    }
    ++active;
    // The thread owns the client socket. options and active are captured by reference; they stay
    // valid because main never leaves the loop and ends only through _exit.
    std::thread([client = std::move(client), id, &options, &active]() mutable {
      relay_connection(std::move(client), id, options->relay);
      --active;
    }).detach();
  }
}
