/*
 * Frees server-made detoast copies with pfree, always through the server guard.
 */
#include "server-bindings/bindings/detoasted.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::detoasted {

PFreeOnDrop::~PFreeOnDrop() {
  if (!ptr_) return;
  void* p = ptr_;
  guard::call_quietly([&]() noexcept { pfree(p); });
}

PFreeOnDrop& PFreeOnDrop::operator=(PFreeOnDrop&& other) noexcept {
  if (this != &other) {
    // The old pointer goes into a temporary whose destructor frees it once this object holds the
    // other's pointer.
    PFreeOnDrop old(ptr_);
    ptr_ = other.ptr_;
    other.ptr_ = nullptr;
  }
  return *this;
}

void PFreeOnDrop::release() {
  if (!ptr_) return;
  void* p = ptr_;
  // Cleared before freeing so that a throwing pfree leaves nothing for the destructor to free a
  // second time.
  ptr_ = nullptr;
  guard::call([&]() noexcept { pfree(p); });
}

Detoasted Detoasted::detoast(const void* raw_varlena) {
  auto* in = static_cast<struct varlena*>(const_cast<void*>(raw_varlena));
  struct varlena* out = guard::call([&]() noexcept { return pg_detoast_datum(in); });
  // Getting the same pointer back means the value was already plain, so it is borrowed and there
  // is nothing to free.
  if (out == in) return Detoasted(out, std::nullopt);
  return Detoasted(out, PFreeOnDrop(out));
}

void Detoasted::release() {
  // Cleared first because the view may point into the copy being freed.
  view_ = {};
  if (copy_) {
    copy_->release();
    copy_.reset();
  }
}

}  // namespace orvikx::bindings::detoasted
