#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cluster.h"
#include "tests/support/process.h"

namespace extension_tests {

// The server refuses to run as root; so does a cluster made for it.
#define EXTENSION_SKIP_IF_ROOT()                                                     \
  do {                                                                              \
    if (testsupport::running_as_root()) GTEST_SKIP() << "the server refuses root"; \
  } while (0)

struct ClusterOptions {
  // More arguments of orvik_bootstrap, e.g. "--allow-group-access".
  std::vector<std::string> bootstrap_args;
  // Preloaded after the stand-in additions (orvik_standin), e.g. "relgraft_test"
  // for its security-label provider.
  std::vector<std::string> preload;
  // Created in the database "orvik" once the server runs.
  std::vector<std::string> extensions{"relgraft", "relgraft_test"};
  // Extra lines for orvik.conf.
  std::vector<std::string> settings;
  // Changes to the server's environment (absent: removed).
  std::map<std::string, std::optional<std::string>> env;
  // Changes to orvik_bootstrap's environment, e.g. TZ, which names the
  // cluster's time zone.
  std::map<std::string, std::optional<std::string>> bootstrap_env;
  // More options on the server's command line, e.g. "-b" (binary-upgrade mode).
  std::string server_options;
};

// A cluster made by the staged orvik_bootstrap in a temporary directory,
// served by the stand-in server on a private Unix socket with the stand-in
// additions preloaded, the extensions created. The server is always stopped
// when the object goes, and the directory removed.
class ExtensionCluster {
 public:
  explicit ExtensionCluster(const ClusterOptions& options = {});
  ~ExtensionCluster();
  ExtensionCluster(const ExtensionCluster&) = delete;
  ExtensionCluster& operator=(const ExtensionCluster&) = delete;

  bool ready() const { return failure_.empty(); }
  // Why the cluster is not ready, with what the programs wrote.
  const std::string& failure() const { return failure_; }

  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Where the server's Unix socket is (port 5432); empty when it did not start.
  std::filesystem::path socket_dir() const;
  // The bootstrap superuser: the user the tests run as.
  static std::string superuser();
  std::string conninfo(const std::string& dbname = "orvik", const std::string& user = superuser()) const;
  // A new session (a new server process) that collects its notices.
  std::unique_ptr<testsupport::PgConn> connect(const std::string& dbname = "orvik",
                                               const std::string& user = superuser()) const;
  // What the server wrote to its log (its standard error included).
  std::string server_log() const;

  // Stops the server in a mode of orvik_ctl ("fast", ...) and waits until it
  // is down; start() serves the cluster again on the same socket. Each says
  // whether it worked.
  bool stop(const std::string& mode);
  bool start();

 private:
  testsupport::TempDir dir_{"orvik-ext"};
  std::filesystem::path data_dir_;
  std::unique_ptr<testsupport::RunningServer> server_;
  std::string failure_;
};

// An SQL string literal (standard_conforming_strings is on).
std::string quote_literal(const std::string& text);

// Queries are bounded: a backend that hangs fails the test instead.
inline constexpr std::chrono::seconds kQueryTimeout{30};

}  // namespace extension_tests
