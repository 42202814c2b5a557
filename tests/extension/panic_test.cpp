// Panics and backtrace files.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace extension_tests {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Expected hint and detail on every error a panic turns into; the first test checks both exactly
// for each case.
const char* kHint = "Find out which code of the extension caused the panic and report it to its developers.";
const char* kDetail = "Code of the extension caused a panic.";

// Because json is nlohmann::ordered_json, keys come back in the order they were written, so
// comparing with a vector checks both which keys a backtrace file has and their order.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// Sorted so two listings compare equal whatever order the directory yields; a missing or
// unreadable directory gives an empty list, since the error_code overload reports through ec
// instead of throwing.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The names of every frame's symbols in a backtrace file, each from its bytes.
std::vector<std::string> symbol_names(const json& backtrace) {
  std::vector<std::string> out;
  for (const auto& f : backtrace["backtrace"]["frames"]) {
    // Frames without a symbols array and symbols without a name array are skipped, so a partly
    // resolved backtrace still yields the names it has.
    if (!f["symbols"].is_array()) continue;
    for (const auto& sym : f["symbols"]) {
      if (!sym["name"].is_array()) continue;
      std::string name;
      for (const auto& b : sym["name"]) name += static_cast<char>(b.get<int>());
      out.push_back(std::move(name));
    }
  }
  return out;
}

// Each call must fail with SQLSTATE 38000, the standard external routine exception class, and
// leave exactly one LOG notice from the panic hook.
TEST_F(RuntimeTest, PanicsBecomeExternalRoutineErrorsAndAreLogged) {
  struct Case {
    std::string sql;
    std::string primary;
    std::string log_line;  // the panic hook's LOG message
  };
  const std::vector<Case> cases = {
      {"SELECT rt_panic('boom'::bytea)", "panic: boom", "): boom"},
      // A NUL byte becomes a backslash and a zero; the backslash is then shown doubled.
      {"SELECT rt_panic(decode('610062', 'hex'))", "panic: a\\\\0b", "): a\x14" "b"},
      // Exceptions that are not panics of ours are seen by the hook at the boundary.
      {"SELECT rt_throw('std')", "panic: a standard exception",
       "Panic detected in the extension (location None): a standard exception"},
      {"SELECT rt_throw('opaque')", "panic: Box<dyn Any> (a panic payload that is not a text)",
       "Panic detected in the extension (location None)"},
  };
  auto s = cluster().connect();
  ASSERT_TRUE(run(*s, "SELECT rt_spi_level()").ok);
  // With client_min_messages at log, the hook's LOG line reaches this client as a notice.
  ASSERT_TRUE(run(*s, "SET client_min_messages = log").ok);
  // Drops notices from setup; notices_of takes what it returns, so each case sees only the LOG
  // lines of its own call.
  s->take_notices();
  for (const auto& c : cases) {
    auto r = run(*s, c.sql);
    // The call must fail with an error from the server; otherwise the client-side error text is
    // printed next to the query.
    ASSERT_TRUE(r.server_error) << c.sql << ": " << r.error;
    const auto& e = *r.server_error;
    EXPECT_EQ(e.severity, "ERROR");
    EXPECT_EQ(e.sqlstate, "38000");
    EXPECT_EQ(e.primary, c.primary) << c.sql;
    EXPECT_EQ(e.hint, kHint);
    EXPECT_EQ(e.detail, kDetail);
    // Error and log must name the same reporting file, and the error a fixed line, so a move of
    // the reporting call shows up here.
    EXPECT_EQ(e.source_file, "orvik_panic_handler");
    EXPECT_EQ(e.source_line, "238");
    auto logs = notices_of(*s, "LOG");
    ASSERT_EQ(logs.size(), 1u) << c.sql;
    EXPECT_EQ(logs[0].source_file, "orvik_panic_handler");
    EXPECT_NE(logs[0].primary.find(c.log_line), std::string::npos) << logs[0].primary;
    // rfind from position 0 is a prefix check; together with the find above, the case's text must
    // follow that prefix somewhere.
    EXPECT_EQ(logs[0].primary.rfind("Panic detected in the extension (location ", 0), 0u) << logs[0].primary;
  }
  // The hook's own panics carry their location.
  EXPECT_NE(cluster().server_log().find("LOG:  Panic detected in the extension (location Location { file: \""),
            std::string::npos);
  // Checked once after all cases, against the whole server log rather than one case's notices.
  EXPECT_NE(cluster().server_log().find("companion.cpp"), std::string::npos);
}

// Files appear only while enable_backtrace is on, named backtrace-<pid>-<pid>-<n> with n counting
// up from 0.
TEST_F(RuntimeTest, BacktraceFilesFollowTheSetting) {
  const fs::path dir = cluster().data_dir() / "backtrace";
  auto s = cluster().connect();
  ASSERT_TRUE(run(*s, "SELECT rt_spi_level()").ok);
  const std::string pid = value(*s, "SELECT pg_backend_pid()");
  // Snapshot of what is already there, so files left by earlier tests do not count.
  const auto before = files_in(dir);

  // Off: the LOG line and no file.
  ASSERT_TRUE(run(*s, "SET client_min_messages = log").ok);
  s->take_notices();
  ASSERT_TRUE(run(*s, "SELECT rt_panic('while off'::bytea)").server_error);
  EXPECT_EQ(notices_of(*s, "LOG").size(), 1u);
  EXPECT_EQ(files_in(dir), before);

  // On: one file per panic, numbered per thread.
  ASSERT_TRUE(run(*s, "SET enable_backtrace = on").ok);
  ASSERT_TRUE(run(*s, "SELECT rt_panic('first'::bytea)").server_error);
  auto logs = notices_of(*s, "LOG");
  ASSERT_EQ(logs.size(), 2u);
  // A backend has one thread, so both ids are its pid: for backend 4242 the first file is
  // backtrace-4242-4242-0.
  const std::string first = "backtrace-" + pid + "-" + pid + "-0";
  EXPECT_EQ(logs[1].primary, "Writing backtrace to " + (dir / first).string());
  EXPECT_EQ(logs[1].source_file, "orvik_panic_handler::backtrace");
  EXPECT_EQ(logs[1].source_line, "101");
  ASSERT_TRUE(run(*s, "SELECT rt_panic('second'::bytea)").server_error);
  auto after = files_in(dir);
  auto expected = before;
  expected.push_back(first);
  // The second panic in the same session takes the next number, -1.
  expected.push_back("backtrace-" + pid + "-" + pid + "-1");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);

  const std::string text = testsupport::read_file(dir / first);
  ASSERT_FALSE(text.empty());
  // The file must end with the closing brace of the JSON object, with nothing after it.
  EXPECT_EQ(text.back(), '}');
  const json bt = json::parse(text);
  EXPECT_EQ(keys(bt), (std::vector<std::string>{"origin", "backtrace"}));
  EXPECT_EQ(keys(bt["origin"]), (std::vector<std::string>{"file", "line"}));
  EXPECT_NE(bt["origin"]["file"].get<std::string>().find("companion.cpp"), std::string::npos);
  EXPECT_GT(bt["origin"]["line"].get<int>(), 0);
  EXPECT_EQ(keys(bt["backtrace"]), (std::vector<std::string>{"frames", "actual_start_index"}));
  const json& frames = bt["backtrace"]["frames"];
  ASSERT_TRUE(frames.is_array());
  ASSERT_FALSE(frames.empty());
  // actual_start_index must point inside frames.
  EXPECT_LT(bt["backtrace"]["actual_start_index"].get<std::size_t>(), frames.size());
  for (const auto& f : frames) {
    EXPECT_EQ(keys(f), (std::vector<std::string>{"ip", "symbol_address", "module_base_address", "symbols"}));
    if (!f["symbols"].is_array()) continue;
    for (const auto& sym : f["symbols"])
      EXPECT_EQ(keys(sym), (std::vector<std::string>{"name", "addr", "filename", "lineno", "colno"}));
  }
  const auto names = symbol_names(bt);
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [](const std::string& name) { return name.find("panic") != std::string::npos; }))
      << text.substr(0, 2000);
}

// rt_generate_backtrace answers 0 when it writes no file, else an id for the file it wrote.
TEST_F(RuntimeTest, ServerRequestedBacktraces) {
  const fs::path dir = cluster().data_dir() / "backtrace";
  auto s = cluster().connect();
  ASSERT_TRUE(run(*s, "LOAD 'librelgraft'").ok);
  const long long pid = std::stoll(value(*s, "SELECT pg_backend_pid()"));
  // Off: nothing.
  EXPECT_EQ(value(*s, "SELECT rt_generate_backtrace('XX000')"), "0");
  const auto before = files_in(dir);
  ASSERT_TRUE(run(*s, "SET enable_backtrace = on").ok);
  // Failed logins are not worth a file.
  for (const char* code : {"28P01", "28000", "3D000"})
    EXPECT_EQ(value(*s, std::string("SELECT rt_generate_backtrace('") + code + "')"), "0") << code;
  EXPECT_EQ(files_in(dir), before);

  const unsigned long long id = std::stoull(value(*s, "SELECT rt_generate_backtrace('XX000')"));
  // The id packs the process id into the low 22 bits, the thread id into the next 22 and a counter
  // from bit 44 up: for pid 4242 the first id is 4242 | 4242 << 22 | 0 << 44.
  EXPECT_EQ(id & 0x3FFFFF, static_cast<unsigned long long>(pid));
  EXPECT_EQ((id >> 22) & 0x3FFFFF, static_cast<unsigned long long>(pid));  // the backend's only thread
  EXPECT_EQ(id >> 44, 0u);
  const fs::path file = dir / ("backtrace-" + std::to_string(pid) + "-" + std::to_string(pid) + "-0");
  ASSERT_TRUE(fs::exists(file));
  const json bt = json::parse(testsupport::read_file(file));
  // A backtrace asked for by the server has no panic location, so origin is null.
  EXPECT_TRUE(bt["origin"].is_null());
  EXPECT_FALSE(bt["backtrace"]["frames"].empty());
  // The library's own functions are named, from the symbol table of the installed library.
  const auto names = symbol_names(bt);
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name.find("stack_trace") != std::string::npos && name.find("capture") != std::string::npos;
  })) << testsupport::read_file(file).substr(0, 2000);
  const unsigned long long next = std::stoull(value(*s, "SELECT rt_generate_backtrace('XX000')"));
  // The counter in the top bits rises by one per request in the session.
  EXPECT_EQ(next >> 44, 1u);
}

TEST_F(RuntimeTest, BacktraceGoesToStandardErrorWhenNoFileCanBeMade) {
  // A regular file where the directory should be.
  const fs::path dir = cluster().data_dir() / "backtrace";
  std::error_code ec;
  fs::remove_all(dir, ec);
  // A regular file at the directory's path makes creating the directory fail.
  testsupport::write_file(dir, "in the way");
  auto s = cluster().connect();
  ASSERT_TRUE(run(*s, "SELECT rt_spi_level()").ok);
  ASSERT_TRUE(run(*s, "SET client_min_messages = log").ok);
  ASSERT_TRUE(run(*s, "SET enable_backtrace = on").ok);
  s->take_notices();
  auto r = run(*s, "SELECT rt_panic('no directory'::bytea)");
  ASSERT_TRUE(r.server_error);
  EXPECT_EQ(r.server_error->sqlstate, "38000");
  auto logs = notices_of(*s, "LOG");
  ASSERT_EQ(logs.size(), 2u);
  // The handler logs the OS error and says it falls back to standard error before writing the JSON
  // there.
  EXPECT_EQ(logs[1].primary, "Unable to create directory " + dir.string() +
                                 " for backtrace output: File exists (os error 17)\nfalling back to stderr");
  EXPECT_EQ(logs[1].source_file, "orvik_panic_handler::backtrace");
  EXPECT_EQ(logs[1].source_line, "73");
  // The JSON went to the server's standard error, which its log holds.
  const std::string log = cluster().server_log();
  const auto at = log.find("falling back to stderr");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.find("\"actual_start_index\"", at), std::string::npos);
  // The blocking file is left as it was.
  EXPECT_EQ(testsupport::read_file(dir), "in the way");
  // Removes the blocking file so later tests can create the directory.
  fs::remove(dir, ec);
}

}  // namespace
}  // namespace extension_tests
