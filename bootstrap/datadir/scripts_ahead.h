#pragma once

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bootstrap/error.h"
#include "bootstrap/install/library.h"
#include "bootstrap/params/params.h"

namespace orvik_bootstrap::bootstrap {

// Reads and builds the input of both server runs on a worker thread while the
// directories are made and the probes run, so that neither run waits for its
// input. Each result is taken by the step that starts its server, so a file
// that cannot be read still fails that step, after the steps before it.
//
// The worker works on its own copies and only reads files: it touches neither
// the environment nor the terminal, and it runs with every signal blocked.
class ScriptsAhead {
 public:
  ScriptsAhead(const params::Opt& opt, const library::DataFilePaths& paths, std::string password);
  ScriptsAhead(const ScriptsAhead&) = delete;
  ScriptsAhead& operator=(const ScriptsAhead&) = delete;
  // Waits for the worker, so that nothing outlives a failed run.
  ~ScriptsAhead();

  // The bootstrap script with its tokens replaced (see read_bki_script). Once only.
  Result<std::string> bki_script();
  // The post-bootstrap command list (see build_commands). Once only.
  Result<std::vector<std::string>> post_bootstrap_commands();

 private:
  std::promise<Result<std::string>> bki_promise_;
  std::promise<Result<std::vector<std::string>>> commands_promise_;
  std::future<Result<std::string>> bki_;
  std::future<Result<std::vector<std::string>>> commands_;
  std::thread worker_;
};

}  // namespace orvik_bootstrap::bootstrap
