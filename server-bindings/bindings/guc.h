#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

// Settings changed for the extent of one function call, the way the server
// does it for functions declared with SET: a new nest level, undone at exit.
namespace orvikx::bindings::guc {

class FunctionSettings {
 public:
  // Opens a nest level. May throw guard::ServerError.
  FunctionSettings();
  // Undoes the settings unless closed; while a server error is in flight the
  // transaction abort undoes them instead.
  ~FunctionSettings();
  FunctionSettings(const FunctionSettings&) = delete;
  FunctionSettings& operator=(const FunctionSettings&) = delete;

  // Sets `name` to `value` within the level, as the calling user may.
  // May throw guard::ServerError (an unknown setting or a bad value).
  void set(const std::string& name, const std::string& value);
  // Sets each (name, value) in turn, as set does.
  void set_all(std::span<const std::pair<std::string_view, std::string_view>> settings);
  // Undoes the settings now. May throw guard::ServerError.
  void close();

 private:
  int nest_level_;
  bool open_;
};

}  // namespace orvikx::bindings::guc
