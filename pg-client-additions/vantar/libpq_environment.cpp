#include "pg-client-additions/vantar/libpq_environment.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

namespace vantar::libpq_environment {

namespace {

// Read by libpq outside its option table: the service file's place, the old
// spelling of sslmode=require, and settings sent at start-up.
constexpr std::array<std::string_view, 6> kOtherVariables = {"PGSERVICEFILE", "PGSYSCONFDIR", "PGREQUIRESSL",
                                                             "PGDATESTYLE",   "PGTZ",         "PGGEQO"};

std::vector<std::string> collect_names() {
  std::vector<std::string> names(kOtherVariables.begin(), kOtherVariables.end());
  // Parsing an empty string applies no defaults: nothing is read here. It
  // fails only for want of memory, and then nothing may be connected.
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse("", nullptr),
                                                                       &PQconninfoFree);
  if (!options) throw std::bad_alloc();
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
    if (option->envvar && std::find(names.begin(), names.end(), option->envvar) == names.end())
      names.emplace_back(option->envvar);
  return names;
}

}  // namespace

const std::vector<std::string>& variable_names() {
  static const std::vector<std::string> names = collect_names();
  return names;
}

Hidden::Hidden() {
  for (const std::string& name : variable_names()) {
    const char* value = std::getenv(name.c_str());
    if (!value) continue;
    saved_.values.emplace_back(name, value);
    ::unsetenv(name.c_str());
  }
}

Hidden::Saved::~Saved() {
  for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace vantar::libpq_environment
