/*
 * Test helpers that build a Resources over a fixed map environment and keep the lines it reports.
 * They also format one message from a registry holding one catalog.
 */
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n/resources.h"

namespace i18n::testing {

// A registry over a fixed environment, collecting the lines it reports on
// standard error instead of writing them.
struct Registry {
  using Env = std::map<std::string, std::string>;

  Registry() : Registry(Env{}) {}
  Registry(std::initializer_list<Env::value_type> env) : Registry(Env(env)) {}
  // The map and line list sit behind shared pointers captured by the lambdas, so tests can edit
  // env_vars later and copies of the registry share them.
  explicit Registry(Env env)
      : env_vars(std::make_shared<std::map<std::string, std::string>>(std::move(env))),
        error_lines(std::make_shared<std::vector<std::string>>()),
        resources(
            [vars = env_vars](std::string_view name) -> std::optional<std::string> {
              auto it = vars->find(std::string(name));
              if (it == vars->end()) return std::nullopt;
              return it->second;
            },
            [lines = error_lines](std::string_view line) { lines->emplace_back(line); }) {}

  // Declared before resources so they are initialised first, since the resources initialiser
  // copies them into its captures.
  std::shared_ptr<std::map<std::string, std::string>> env_vars;
  std::shared_ptr<std::vector<std::string>> error_lines;
  resources::Resources resources;
};

// The text of `key` alone in a one-message English catalog.
inline std::string format_one(const std::string& catalog, const Args& args = {},
                              std::vector<std::string>* error_lines = nullptr) {
  Registry registry;
  auto added = registry.resources.add_resource("en", catalog);
  if (!added) return "registration failed: " + added.error().display();
  std::string text = registry.resources.i18n("k", args);
  // Copies the collected lines out, replacing whatever the caller's vector held.
  if (error_lines) *error_lines = *registry.error_lines;
  return text;
}

}  // namespace i18n::testing
