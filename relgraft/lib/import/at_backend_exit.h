#pragma once

namespace relgraft {

// Something of a running call that must not outlive the backend. A FATAL
// error ends the process in the middle of the call without unwinding its
// frames, so their destructors never run; the server's exit path runs the
// registered actions instead (run_all). Actions run newest first, as
// destructors would, and each undoes what its owner holds: a thread stopped
// before the files it writes are removed.
//
// Backend thread only. Registration makes no system or server call.
class AtBackendExit {
 public:
  using Action = void (*)(void* owner) noexcept;

  // Registered until the object goes.
  AtBackendExit(Action action, void* owner) noexcept;
  ~AtBackendExit();
  AtBackendExit(const AtBackendExit&) = delete;
  AtBackendExit& operator=(const AtBackendExit&) = delete;

  // The backend is exiting: runs every registered action once, newest first.
  static void run_all() noexcept;

 private:
  Action action_;
  void* owner_;
  AtBackendExit* older_ = nullptr;
  AtBackendExit* newer_ = nullptr;
  bool linked_ = true;
};

}  // namespace relgraft
