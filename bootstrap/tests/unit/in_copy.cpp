#include "bootstrap/tests/unit/in_copy.h"

#include <cstdlib>

#include "tests/support/install_dirs.h"
#include "tests/support/process.h"

namespace orvik_bootstrap::install_testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInCopyVar = "ORVIK_UNIT_TEST_IN_COPY";

class FunctionTest : public ::testing::Test {
 public:
  explicit FunctionTest(void (*body)()) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  void (*body_)();
};

fs::path self() { return fs::read_symlink("/proc/self/exe"); }

}  // namespace

bool register_in_copy(const char* suite, const char* name, void (*body)(), const char* file, int line) {
  if (!std::getenv(kInCopyVar)) return false;
  ::testing::RegisterTest(("InCopy_" + std::string(suite)).c_str(), name, nullptr, nullptr, file, line,
                          [body]() -> ::testing::Test* { return new FunctionTest(body); });
  return true;
}

void run_in_copy(const char* suite, const char* name) {
  testsupport::TempDir root("orvik-unit-copy");
  const fs::path bin = root.path() / "bin";
  fs::create_directories(bin);
  fs::create_directories(root.path() / "scratch");
  const fs::path copy = bin / self().filename();
  // A hard link is enough (the program directory is the path it was started by)
  // and spares a copy of a large binary; another file system needs a copy.
  std::error_code ec;
  fs::create_hard_link(self(), copy, ec);
  if (ec) fs::copy_file(self(), copy);
  const std::string filter = "--gtest_filter=InCopy_" + std::string(suite) + "." + name;
  auto r = testsupport::run({.argv = {copy.string(), filter},
                             .env = {{kInCopyVar, "1"}, {"LC_ALL", std::nullopt}, {"LANG", "C"}},
                             .cwd = root.path(),
                             .timeout = std::chrono::seconds(120)});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // A filter that matches nothing passes too; make sure the case ran.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
}

fs::path copy_dir() { return fs::canonical(self().parent_path()); }
fs::path scratch_dir() { return copy_dir().parent_path() / "scratch"; }

void place_fake_server() {
  fs::copy_file(testsupport::fake_stage_dir() / "bin" / "orvik", copy_dir() / "orvik",
                fs::copy_options::overwrite_existing);
}

}  // namespace orvik_bootstrap::install_testing
