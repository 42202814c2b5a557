#include "relgraft/lib/import/at_backend_exit.h"

namespace relgraft {

namespace {
// The newest registration; the backend has one thread that calls in.
AtBackendExit* newest = nullptr;
}  // namespace

AtBackendExit::AtBackendExit(Action action, void* owner) noexcept : action_(action), owner_(owner), older_(newest) {
  if (older_) older_->newer_ = this;
  newest = this;
}

AtBackendExit::~AtBackendExit() {
  if (!linked_) return;
  if (newer_) newer_->older_ = older_;
  else newest = older_;
  if (older_) older_->newer_ = newer_;
}

void AtBackendExit::run_all() noexcept {
  // Taken off the list before it runs: each action runs once, and the
  // process ends right after.
  while (AtBackendExit* entry = newest) {
    newest = entry->older_;
    if (newest) newest->newer_ = nullptr;
    entry->linked_ = false;
    entry->action_(entry->owner_);
  }
}

}  // namespace relgraft
