#include "tests/support/install_dirs.h"

#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace testsupport {

std::filesystem::path stage_dir() { return ORVIK_STAGE_DIR; }
std::filesystem::path fake_stage_dir() { return ORVIK_FAKE_STAGE_DIR; }
std::filesystem::path staged_postgres() { return ORVIK_STAGED_POSTGRES; }
std::filesystem::path staged_server_share() { return ORVIK_STAGE_SHAREDIR; }

namespace {

std::vector<std::string> split_nul(const std::string& data) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    parts.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::vector<FakeCall> read_fake_calls(const std::filesystem::path& record_dir) {
  std::vector<FakeCall> calls;
  std::ifstream list(record_dir / "calls");
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    FakeCall call;
    fields >> call.number >> call.mode;
    const std::string stem = std::to_string(call.number);
    call.args = split_nul(read_file(record_dir / (stem + ".args")));
    for (const std::string& entry : split_nul(read_file(record_dir / (stem + ".env")))) {
      std::size_t eq = entry.find('=');
      if (eq != std::string::npos) call.env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    call.stdin_data = read_file(record_dir / (stem + ".stdin"));
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace testsupport
