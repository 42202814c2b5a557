#pragma once

#include <cstdint>
#include <mutex>
#include <thread>

// The process-wide serialisation of SPI use: ACCESS, held by an open
// connection except while a statement executes; CLOSE, held while a
// connection closes; and the count of open connections (the nesting level).
namespace orvik_spi::spi::sync {

namespace access {

class AccessGuard;

class Access {
 public:
  // Blocks until the lock is free. Taking it again on the thread that holds
  // it would wait for ever: that is a panic instead.
  static AccessGuard obtain();
};

class AccessGuard {
 public:
  AccessGuard(AccessGuard&& other) noexcept : held_(other.held_) { other.held_ = false; }
  AccessGuard& operator=(AccessGuard&&) = delete;
  AccessGuard(const AccessGuard&) = delete;
  ~AccessGuard() { unlock(); }

  bool held() const noexcept { return held_; }
  void unlock() noexcept;
  // Takes the lock back after unlock().
  void relock();

 private:
  friend class Access;
  AccessGuard() : held_(true) {}
  bool held_;
};

}  // namespace access

namespace close {
std::unique_lock<std::mutex> obtain();
}  // namespace close

namespace nesting_level {
// Adds one and gives the new level; never wraps.
std::uint32_t increment();
std::uint32_t current() noexcept;
// Replaces `level` by `level - 1` when the global level still is `level`;
// otherwise leaves it and gives the level found.
bool decrement_from(std::uint32_t level, std::uint32_t& found) noexcept;
}  // namespace nesting_level

// "attempt to call an SPI function from nesting level {own}when global nesting level is {global}"
[[noreturn]] void nesting_level_panic(std::uint32_t own, std::uint32_t global);

}  // namespace orvik_spi::spi::sync
