#include "bootstrap/datadir/scripts_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <exception>
#include <system_error>
#include <utility>

#include "bootstrap/datadir/bki.h"
#include "bootstrap/datadir/post_bootstrap.h"

namespace orvik_bootstrap::bootstrap {

namespace {

template <typename T, typename F>
void fulfil(std::promise<T>& promise, F&& make) {
  try {
    promise.set_value(make());
  } catch (...) {
    // Rethrown to the taker, where the main thread reports it as before.
    promise.set_exception(std::current_exception());
  }
}

// Blocks every signal in the calling thread while it lives; a thread started
// meanwhile keeps the blocked mask, so the handlers run on the main thread only.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

ScriptsAhead::ScriptsAhead(const params::Opt& opt, const library::DataFilePaths& paths, std::string password)
    : bki_(bki_promise_.get_future()), commands_(commands_promise_.get_future()) {
  auto work = [this, opt, paths, password = std::move(password)] {
    fulfil(bki_promise_, [&] { return read_bki_script(opt, paths); });
    fulfil(commands_promise_, [&] { return post_bootstrap::build_commands(opt, paths, password); });
  };
  try {
    AllSignalsBlocked blocked;
    worker_ = std::thread(work);
  } catch (const std::system_error&) {
    // No thread to be had: the same work, here and now.
    work();
  }
}

ScriptsAhead::~ScriptsAhead() {
  if (worker_.joinable()) worker_.join();
}

Result<std::string> ScriptsAhead::bki_script() { return bki_.get(); }

Result<std::vector<std::string>> ScriptsAhead::post_bootstrap_commands() { return commands_.get(); }

}  // namespace orvik_bootstrap::bootstrap
