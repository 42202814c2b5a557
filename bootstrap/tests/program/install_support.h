#pragma once

// Shared by the program tests of the installation lookup and the stand-in.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/install_dirs.h"
#include "tests/support/process.h"

namespace install_tests {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

#define SKIP_AS_ROOT()                                                                              \
  do {                                                                                              \
    if (testsupport::running_as_root()) GTEST_SKIP() << "the program and the server refuse root"; \
  } while (0)

// An argument as a formatted message shows it: between the isolation marks.
inline std::string isolated(const std::string& text) { return "\u2068" + text + "\u2069"; }

// English messages unless a case asks otherwise.
inline Env english(Env env = {}) {
  env.emplace("LC_ALL", std::nullopt);
  env.emplace("LANG", "C");
  return env;
}

inline testsupport::RunResult run_program(const fs::path& program, const std::vector<std::string>& args,
                                          const fs::path& cwd, const Env& env = english()) {
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run({.argv = argv, .env = env, .cwd = cwd, .timeout = std::chrono::seconds(300)});
}

// An installation of our own: bin/orvik_bootstrap (the staged program) with
// whatever the test puts next to it, and share/ holding the staged files.
class PrivateInstall {
 public:
  // `name`: a directory of that name inside the temporary one holds the installation.
  explicit PrivateInstall(const std::string& name = "") : base_(fs::canonical(root_.path()) / name) {
    fs::create_directories(bin());
    // A hard link is enough: the program directory is the path it was started by.
    std::error_code ec;
    fs::create_hard_link(staged("bin/orvik_bootstrap"), program(), ec);
    if (ec) fs::copy_file(staged("bin/orvik_bootstrap"), program());
    fs::copy(staged("share"), share(), fs::copy_options::recursive);
  }
  fs::path root() const { return base_; }
  fs::path bin() const { return root() / "bin"; }
  fs::path share() const { return root() / "share"; }
  fs::path program() const { return bin() / "orvik_bootstrap"; }
  fs::path server() const { return bin() / "orvik"; }
  void place_fake_server() const {
    fs::copy_file(testsupport::fake_stage_dir() / "bin" / "orvik", server(), fs::copy_options::overwrite_existing);
  }
  // The stand-in server, which runs the real one.
  void place_standin_server() const {
    fs::copy_file(staged("bin/orvik"), server(), fs::copy_options::overwrite_existing);
  }

 private:
  static fs::path staged(const char* what) { return testsupport::stage_dir() / what; }
  testsupport::TempDir root_{"orvik-install"};
  fs::path base_;
};

}  // namespace install_tests
