#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bootstrap/driver.h"
#include "bootstrap/install/interrupt.h"

namespace {

constexpr int kInternalFailure = 101;

void report_internal_failure(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "orvik_bootstrap: internal error: %s\n", what);
}

}  // namespace

int main(int argc, char** argv) {
  // Progress titles, "Ok" and the output of child processes keep their order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A write to a child that has gone away is an error to report, not the end of the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Ctrl-C, kill and a closed terminal end the run like a failed step: clean-up, status 255.
  orvik_bootstrap::interrupt::install();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Caught here, outside the driver, so that the clean-up guard has already run.
  try {
    return orvik_bootstrap::driver::run(args);
  } catch (const std::exception& e) {
    report_internal_failure(e.what());
  } catch (...) {
    report_internal_failure("unknown exception");
  }
  return kInternalFailure;
}
