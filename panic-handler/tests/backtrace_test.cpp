/*
 * Tests the JSON layout of backtrace files, the live stack capture and the panic path through the
 * hook. The JSON tests compare to_json against exact text. This fixes member order, the two-space
 * indent, null for absent optionals, and names written as byte arrays. One test checks that a
 * non-UTF-8 text throws. The capture test calls through a noinline helper and expects its name to
 * resolve in a frame after capture's own. The panic test installs a recording hook and checks that
 * it saw the same message and location as the thrown Panic.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "panic-handler/backtrace/json.h"
#include "panic-handler/panic.h"
#include "panic-handler/stack_trace.h"

namespace {

using orvik_panic_handler::backtrace::OrvikBacktrace;
using orvik_panic_handler::backtrace::PanicOrigin;
using orvik_panic_handler::backtrace::to_json;
namespace st = orvik_panic_handler::stack_trace;

// The symbol name appears as an array of byte values, so "ab" becomes 97, 98, while filename stays
// a string and the absent colno is null.
TEST(BacktraceJsonTest, IndentedMembersInTheirOrder) {
  OrvikBacktrace bt;
  bt.origin = PanicOrigin{"relgraft/lib/x.cpp", 12};
  st::Frame with_symbols;
  with_symbols.ip = 100;
  with_symbols.symbol_address = 90;
  with_symbols.module_base_address = 4096;
  st::Symbol s;
  s.name = std::string("ab");
  s.addr = 90;
  s.filename = std::string("x.cpp");
  s.lineno = 7;
  with_symbols.symbols = std::vector<st::Symbol>{s};
  // A frame where nothing resolved: both of its optionals show as null.
  st::Frame bare;
  bare.ip = 5;
  bare.symbol_address = 0;
  bt.backtrace.frames = {with_symbols, bare};
  bt.backtrace.actual_start_index = 1;
  EXPECT_EQ(to_json(bt),
            "{\n"
            "  \"origin\": {\n"
            "    \"file\": \"relgraft/lib/x.cpp\",\n"
            "    \"line\": 12\n"
            "  },\n"
            "  \"backtrace\": {\n"
            "    \"frames\": [\n"
            "      {\n"
            "        \"ip\": 100,\n"
            "        \"symbol_address\": 90,\n"
            "        \"module_base_address\": 4096,\n"
            "        \"symbols\": [\n"
            "          {\n"
            "            \"name\": [\n"
            "              97,\n"
            "              98\n"
            "            ],\n"
            "            \"addr\": 90,\n"
            "            \"filename\": \"x.cpp\",\n"
            "            \"lineno\": 7,\n"
            "            \"colno\": null\n"
            "          }\n"
            "        ]\n"
            "      },\n"
            "      {\n"
            "        \"ip\": 5,\n"
            "        \"symbol_address\": 0,\n"
            "        \"module_base_address\": null,\n"
            "        \"symbols\": null\n"
            "      }\n"
            "    ],\n"
            "    \"actual_start_index\": 1\n"
            "  }\n"
            "}");
}

// A default backtrace gives a null origin and an empty frames array, which is printed on one line
// as [].
TEST(BacktraceJsonTest, NoOriginAndNoFrames) {
  OrvikBacktrace bt;
  EXPECT_EQ(to_json(bt),
            "{\n  \"origin\": null,\n  \"backtrace\": {\n    \"frames\": [],\n    \"actual_start_index\": 0\n  }\n}");
}

TEST(BacktraceJsonTest, TextThatIsNotUtf8StopsTheOutput) {
  OrvikBacktrace bt;
  // \xff never occurs in UTF-8, so serialising the origin's file throws the JSON library's
  // exception.
  bt.origin = PanicOrigin{"bad\xff", 1};
  EXPECT_THROW(to_json(bt), nlohmann::json::exception);
}

// noinline so that the helper keeps its own frame, with a name to look for.
__attribute__((noinline)) st::StackTrace capture_here() { return st::capture(); }

TEST(StackTraceTest, CapturesResolvedFramesAfterItsOwn) {
  st::StackTrace trace = capture_here();
  ASSERT_FALSE(trace.frames.empty());
  // At least capture's own frame comes before the reported ones, and at least one frame follows.
  ASSERT_GE(trace.actual_start_index, 1u);
  ASSERT_LT(trace.actual_start_index, trace.frames.size());
  // The capture's own frame comes just before the first reported one.
  EXPECT_EQ(trace.frames[trace.actual_start_index - 1].symbol_address, reinterpret_cast<std::uintptr_t>(&st::capture));
  bool found = false;
  // Stops at the first frame carrying the helper's name, file and line; every frame visited must
  // have a nonzero address.
  for (std::size_t i = trace.actual_start_index; i < trace.frames.size() && !found; ++i) {
    const auto& f = trace.frames[i];
    EXPECT_NE(f.ip, 0u);
    if (!f.symbols) continue;
    for (const auto& s : *f.symbols)
      if (s.name && s.name->find("capture_here") != std::string::npos && s.filename && s.lineno) found = true;
  }
  EXPECT_TRUE(found) << trace.debug();
  EXPECT_NE(trace.debug().find("capture_here"), std::string::npos);
}

// A plain function-pointer hook has no other way to pass out what it saw than a global.
std::optional<orvik_panic_handler::PanicInfo> seen;
void recording_hook(const orvik_panic_handler::PanicInfo& info) noexcept { seen = info; }

TEST(PanicTest, HookSeesThePanicBeforeItUnwinds) {
  // The hook stays installed after this test; nothing restores the default.
  orvik_panic_handler::set_hook(recording_hook);
  int line = 0;
  try {
    // The default source_location argument records the call site, which is the next line.
    line = __LINE__ + 1;
    orvik_panic_handler::panic("broken invariant");
  } catch (const orvik_panic_handler::Panic& p) {
    EXPECT_EQ(p.message(), "broken invariant");
    ASSERT_TRUE(p.location());
    EXPECT_EQ(p.location()->line, static_cast<std::uint32_t>(line));
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->message, "broken invariant");
  ASSERT_TRUE(seen->location);
  EXPECT_NE(seen->location->file.find("backtrace_test.cpp"), std::string::npos);
  // rfind from position 0 tests for a prefix.
  EXPECT_EQ(seen->location->debug().rfind("Location { file: \"", 0), 0u);
}

}  // namespace
