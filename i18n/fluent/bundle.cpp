/*
 * Messages are copied into a map keyed by id. The map's std::less<> lets get_message search with a
 * string_view, and a false result from emplace marks an id that is already present.
 */
#include "i18n/fluent/bundle.h"

namespace i18n::fluent {

std::string OverridingError::display() const { return "Overriding error " + entry_kind + ", " + id; }

std::vector<OverridingError> Bundle::add_resource(const Resource& resource) {
  std::vector<OverridingError> errors;
  for (const Message& message : resource.body) {
    if (!messages_.emplace(message.id, message).second) errors.push_back({"message", message.id});
  }
  return errors;
}

const Message* Bundle::get_message(std::string_view id) const {
  auto it = messages_.find(id);
  // std::map nodes do not move on insertion, so the pointer stays valid while the bundle lives.
  return it == messages_.end() ? nullptr : &it->second;
}

}  // namespace i18n::fluent
