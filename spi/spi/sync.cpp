/*
 * Holds the process-wide SPI state as file-local globals: the ACCESS mutex together with the id of
 * the thread holding it, the CLOSE mutex and the atomic nesting level. The owner id turns a
 * same-thread relock, which would otherwise deadlock, into a panic.
 */
#include "spi/spi/sync.h"

#include <atomic>

#include "panic-handler/panic.h"

namespace orvik_spi::spi::sync {

namespace {
std::mutex access_mutex;
std::atomic<std::thread::id> access_owner{};
std::mutex close_mutex;
std::atomic<std::uint32_t> level{0};

void lock_access() {
  // Only the holding thread can see its own id here, so any other thread goes on to block on the
  // mutex.
  if (access_owner.load() == std::this_thread::get_id())
    orvik_panic_handler::panic("the SPI access lock is already held by this thread");
  access_mutex.lock();
  access_owner.store(std::this_thread::get_id());
}
}  // namespace

namespace access {

AccessGuard Access::obtain() {
  lock_access();
  return AccessGuard();
}

void AccessGuard::unlock() noexcept {
  if (!held_) return;
  // held_ and the owner id are cleared before the unlock, so the next thread to lock never sees a
  // stale owner.
  held_ = false;
  access_owner.store(std::thread::id());
  access_mutex.unlock();
}

void AccessGuard::relock() {
  // Calling relock while already holding the lock does nothing, so it does not trip the self-lock
  // panic.
  if (held_) return;
  lock_access();
  held_ = true;
}

}  // namespace access

namespace close {
std::unique_lock<std::mutex> obtain() { return std::unique_lock<std::mutex>(close_mutex); }
}  // namespace close

namespace nesting_level {

std::uint32_t increment() {
  std::uint32_t cur = level.load();
  while (true) {
    // The check comes before the exchange, so the level never wraps to 0. compare_exchange_weak
    // reloads cur when it fails, so the loop retries with the current value.
    if (cur == UINT32_MAX) orvik_panic_handler::panic("SPI nesting level overflow");
    if (level.compare_exchange_weak(cur, cur + 1)) return cur + 1;
  }
}

std::uint32_t current() noexcept { return level.load(); }

bool decrement_from(std::uint32_t own, std::uint32_t& found) noexcept {
  // After a failed exchange, found holds the level that was actually there; for example, own 3
  // with a global level of 4 returns false with found set to 4.
  found = own;
  return level.compare_exchange_strong(found, own - 1);
}

}  // namespace nesting_level

void nesting_level_panic(std::uint32_t own, std::uint32_t global) {
  orvik_panic_handler::panic("attempt to call an SPI function from nesting level " + std::to_string(own) +
                             "when global nesting level is " + std::to_string(global));
}

}  // namespace orvik_spi::spi::sync
