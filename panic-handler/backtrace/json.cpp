/*
 * Serialises an OrvikBacktrace to JSON, with keys in insertion order and two-space indentation.
 * Absent optional fields become null rather than being dropped, so each object of a kind has the
 * same keys. to_json captures write_json's output as a string.
 */
#include "panic-handler/backtrace/json.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

namespace orvik_panic_handler::backtrace {

namespace {

using json = nlohmann::ordered_json;

template <typename T>
json optional_json(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

json symbol_json(const stack_trace::Symbol& s) {
  json j = json::object();
  if (s.name) {
    json bytes = json::array();
    // The name is written as an array of byte values from 0 to 255, so names that are not valid
    // UTF-8 still serialise. The unsigned char cast keeps bytes above 127 from turning negative.
    for (char c : *s.name) bytes.push_back(static_cast<unsigned char>(c));
    j["name"] = std::move(bytes);
  } else {
    j["name"] = nullptr;
  }
  j["addr"] = optional_json(s.addr);
  j["filename"] = optional_json(s.filename);
  j["lineno"] = optional_json(s.lineno);
  j["colno"] = optional_json(s.colno);
  return j;
}

json build(const OrvikBacktrace& bt) {
  json root = json::object();
  if (bt.origin) {
    json origin = json::object();
    origin["file"] = bt.origin->file;
    origin["line"] = bt.origin->line;
    root["origin"] = std::move(origin);
  } else {
    root["origin"] = nullptr;
  }
  json frames = json::array();
  for (const auto& f : bt.backtrace.frames) {
    json frame = json::object();
    frame["ip"] = f.ip;
    frame["symbol_address"] = f.symbol_address;
    frame["module_base_address"] = optional_json(f.module_base_address);
    if (f.symbols) {
      json symbols = json::array();
      for (const auto& s : *f.symbols) symbols.push_back(symbol_json(s));
      frame["symbols"] = std::move(symbols);
    } else {
      frame["symbols"] = nullptr;
    }
    frames.push_back(std::move(frame));
  }
  json backtrace = json::object();
  backtrace["frames"] = std::move(frames);
  backtrace["actual_start_index"] = bt.backtrace.actual_start_index;
  root["backtrace"] = std::move(backtrace);
  return root;
}

}  // namespace

// setw(2) on the stream makes nlohmann's operator<< pretty-print with two-space indentation.
void write_json(std::ostream& out, const OrvikBacktrace& bt) { out << std::setw(2) << build(bt); }

std::string to_json(const OrvikBacktrace& bt) {
  std::ostringstream out;
  write_json(out, bt);
  return out.str();
}

}  // namespace orvik_panic_handler::backtrace
