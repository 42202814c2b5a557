/*
 * Keeps setting changes for one function call inside a GUC nest level. The constructor opens the
 * level, and set saves each value so that it can be undone. close or the destructor pops the level
 * with the saved number, and open_ makes sure this happens only once.
 */
#include "server-bindings/bindings/guc.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::guc {

FunctionSettings::FunctionSettings() : nest_level_(guard::call([]() noexcept { return NewGUCNestLevel(); })), open_(true) {}

FunctionSettings::~FunctionSettings() {
  if (!open_) return;
  int level = nest_level_;
  // A destructor must not throw, so the pop here uses call_quietly rather than guard::call.
  guard::call_quietly([&]() noexcept { AtEOXact_GUC(true, level); });
}

void FunctionSettings::set(const std::string& name, const std::string& value) {
  const char* n = name.c_str();
  const char* v = value.c_str();
  guard::call([&]() noexcept {
    (void)set_config_option(n, v, superuser() ? PGC_SUSET : PGC_USERSET, PGC_S_SESSION, GUC_ACTION_SAVE, true, 0,
                            false);
  });
}

void FunctionSettings::set_all(std::span<const std::pair<std::string_view, std::string_view>> settings) {
  for (const auto& [name, value] : settings) set(std::string(name), std::string(value));
}

void FunctionSettings::close() {
  if (!open_) return;
  // open_ is cleared first, so if the pop throws, the destructor does not try it again.
  open_ = false;
  int level = nest_level_;
  guard::call([&]() noexcept { AtEOXact_GUC(true, level); });
}

}  // namespace orvikx::bindings::guc
