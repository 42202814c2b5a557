/*
 * Builds and runs a throwaway server cluster for the extension tests. The constructor works in
 * steps: it bootstraps the data directory, appends the preload list and settings to orvik.conf,
 * starts the server, then creates each requested extension. On the first failing step it records
 * why in failure_ and returns, leaving later steps undone, so ready() reports false. The accessors
 * fall back to an empty value when no server object was made, and the destructor stops the server
 * if one exists.
 */
#include "extension_cluster.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/install_dirs.h"

namespace fs = std::filesystem;

namespace extension_tests {

// Falls back to a fixed name when the effective user has no password entry.
std::string ExtensionCluster::superuser() {
  const passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "orviktest";
}

// data_dir_ is initialised from dir_, which is declared before it, so the temporary directory
// exists first.
ExtensionCluster::ExtensionCluster(const ClusterOptions& options) : data_dir_(dir_.path() / "data") {
  // Checked before any process starts, so a root run fails at once with no server to stop.
  if (testsupport::running_as_root()) {
    failure_ = "the server refuses to run as root";
    return;
  }
  std::vector<std::string> args = {"-D", data_dir_.string(), "--auth=trust"};
  args.insert(args.end(), options.bootstrap_args.begin(), options.bootstrap_args.end());
  auto boot = testsupport::run_bootstrap(testsupport::stage_dir(), args, options.bootstrap_env);
  if (boot.exit_code != 0) {
    failure_ = "orvik_bootstrap failed (exit " + std::to_string(boot.exit_code) + "):\n" + boot.out + boot.err;
    return;
  }
  {
    std::ofstream conf(data_dir_ / "orvik.conf", std::ios::app);
    std::string preload = "orvik_standin";
    for (const auto& lib : options.preload) preload += "," + lib;
    // Appended after bootstrap's own settings, so this line is read last; orvik_standin always
    // comes first, e.g. preload {"relgraft_test"} gives 'orvik_standin,relgraft_test'.
    conf << "\nshared_preload_libraries = '" << preload << "'\n";
    for (const auto& line : options.settings) conf << line << "\n";
  }
  server_ = std::make_unique<testsupport::RunningServer>(testsupport::stage_dir(), data_dir_, options.env,
                                                         options.server_options);
  if (!server_->started()) {
    failure_ = "the server did not start:\n" + server_->log();
    return;
  }
  // One connection runs every CREATE EXTENSION, in the order listed; a failure message includes
  // the server log.
  testsupport::PgConn conn(conninfo());
  for (const auto& ext : options.extensions) {
    auto r = conn.query("CREATE EXTENSION " + ext, kQueryTimeout);
    if (!r.ok) {
      failure_ = "CREATE EXTENSION " + ext + ": " + r.error + "\n" + server_->log();
      return;
    }
  }
}

ExtensionCluster::~ExtensionCluster() {
  if (server_) server_->stop();
}

std::string ExtensionCluster::conninfo(const std::string& dbname, const std::string& user) const {
  return server_ ? server_->conninfo(user, dbname) : std::string();
}

std::unique_ptr<testsupport::PgConn> ExtensionCluster::connect(const std::string& dbname,
                                                               const std::string& user) const {
  // Notices are collected on every session made here, so tests can read warnings and debug reports
  // afterwards.
  auto conn = std::make_unique<testsupport::PgConn>(conninfo(dbname, user));
  conn->collect_notices();
  return conn;
}

fs::path ExtensionCluster::socket_dir() const { return server_ ? server_->socket_dir() : fs::path(); }

std::string ExtensionCluster::server_log() const { return server_ ? server_->log() : std::string(); }

bool ExtensionCluster::stop(const std::string& mode) { return server_ && server_->stop(mode); }

bool ExtensionCluster::start() { return server_ && server_->start(); }

std::string quote_literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Each single quote is doubled and nothing else is escaped, which depends on
    // standard_conforming_strings: it's becomes 'it''s'.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace extension_tests
