#include "backup_proxy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/cluster.h"

namespace fs = std::filesystem;

namespace extension_tests {

namespace {

// The name libpq uses for port 5432, which is the port conninfo() gives.
constexpr const char* kSocketName = ".s.PGSQL.5432";

fs::path record_path(const fs::path& dir) { return dir / "record"; }
fs::path control_path(const fs::path& dir) { return dir / "faults"; }
fs::path log_path(const fs::path& dir) { return dir / "proxy.log"; }

// A probe: a connection is opened and closed at once, and only a successful connect counts. A path
// too long for sun_path never succeeds.
bool can_connect(const fs::path& socket) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Undoes the escaping of record texts: \n, \r, \t and \xHH. Any other escaped character stands for
// itself, and a lone trailing backslash is kept. For example, a\x41b becomes aAb, and \x with
// fewer than two characters after it yields x.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

// Exits, or is killed, within a few seconds.
void end_process(pid_t pid) {
  ::kill(pid, SIGTERM);
  // Up to 50 polls 100 ms apart, about five seconds, before SIGKILL. waitpid also reaps the child.
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

std::vector<std::string> ProxyRecord::texts(std::string_view kind) const {
  // Texts of the events of one kind, in record order.
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.kind == kind) out.push_back(e.text);
  return out;
}

BackupProxy::BackupProxy(const fs::path& upstream_dir, std::string source_conninfo) {
  const fs::path dir = dir_.path();
  // The arguments and argv are built before the fork, so the child only opens, duplicates
  // descriptors, execs and exits, without allocating.
  std::vector<std::string> args = {ORVIK_STANDIN_PROXY, "--listen",   dir.string(),
                                   "--upstream",        upstream_dir.string(), "--record",
                                   record_path(dir).string(), "--control", control_path(dir).string(),
                                   "--source-conninfo", source_conninfo, "--lifetime", "3600"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = log_path(dir).string();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    failure_ = std::string("fork: ") + std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    // The proxy goes with the test process, whatever ends it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, the signal would never come, so the child
    // checks for that and exits.
    if (::getppid() != parent) ::_exit(1);
    // stdout and stderr both go to proxy.log, which log() reads back for failure messages.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Polls every 20 ms for up to 20 seconds. A child that has already exited is reaped and pid_ is
  // cleared. On a timeout pid_ stays set, so stop() still ends the process.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!can_connect(dir / kSocketName)) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "the proxy ended at start:\n" + this->log();
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      failure_ = "the proxy did not listen in time:\n" + this->log();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

BackupProxy::~BackupProxy() { stop(); }

void BackupProxy::stop() {
  if (pid_ > 0) end_process(pid_);
  // With pid_ at -1, a second stop, or the destructor after a stop, does nothing.
  pid_ = -1;
}

std::string BackupProxy::conninfo(const std::string& user, const std::string& dbname) const {
  // The host is the directory, which libpq treats as a socket directory when it is an absolute
  // path; port 5432 names the socket file inside it.
  return "host=" + testsupport::conninfo_value(dir_.path().string()) + " port=5432 user=" +
         testsupport::conninfo_value(user) + " dbname=" + testsupport::conninfo_value(dbname);
}

void BackupProxy::set_faults(const ProxyFaults& faults) {
  // Renamed into place: a connection accepted meanwhile reads the old set or the new one.
  const fs::path tmp = control_path(dir_.path()).string() + ".new";
  testsupport::write_file(tmp, standin_proxy::control_text(faults));
  fs::rename(tmp, control_path(dir_.path()));
}

ProxyRecord BackupProxy::record() const {
  ProxyRecord record;
  std::istringstream in(testsupport::read_file(record_path(dir_.path())));
  // Each line is "<kind> <number> <escaped text>", and a line with fewer than two spaces is
  // skipped. For example, kind 7 a\tb gives kind "kind", number 7 and the text a, tab, b.
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    record.events.push_back({line.substr(0, first), std::stoull(line.substr(first + 1, second - first - 1)),
                             unescape(std::string_view(line).substr(second + 1))});
  }
  return record;
}

std::string BackupProxy::log() const { return testsupport::read_file(log_path(dir_.path())); }

}  // namespace extension_tests
