#include "i18n/i18n.h"

#include <cstdio>
#include <mutex>

#include "i18n/locale/user_locale.h"
#include "i18n/resources.h"

namespace i18n {

namespace {

struct Registry {
  std::mutex lock;
  resources::Resources resources{locale::process_env, [](std::string_view line) {
                                   std::fwrite(line.data(), 1, line.size(), stderr);
                                   std::fputc('\n', stderr);
                                   std::fflush(stderr);
                                 }};
};

// Created on first use and kept to the end of the process, so that messages
// stay available to code that runs during static destruction.
Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

}  // namespace

std::expected<void, errors::I18NError> I18n::add_resource(std::string_view language, std::string_view catalog) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.resources.add_resource(language, catalog);
}

std::string I18n::i18n(std::string_view key, const Args& args) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.resources.i18n(key, args);
}

}  // namespace i18n
