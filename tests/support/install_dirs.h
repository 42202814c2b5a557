#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The stand-in installation: bin/orvik (over the real server), bin/orvik_ctl,
// bin/orvik_bootstrap and share/.
std::filesystem::path stage_dir();
// The same program with the recording fake server as bin/orvik (standin/fake_orvik.sh
// lists the FAKE_ORVIK_* variables that control it) and a copy of the stage's share/.
std::filesystem::path fake_stage_dir();

// The relocated PostgreSQL 15 server under stage/pg that bin/orvik runs, and its share directory.
std::filesystem::path staged_postgres();
std::filesystem::path staged_server_share();

// One call of the fake server as it recorded it in FAKE_ORVIK_RECORD_DIR.
struct FakeCall {
  int number = 0;
  std::string mode;  // VERSION, CHECK, BOOT, SINGLE or OTHER
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string stdin_data;
};

// The recorded calls in call order; none when nothing was recorded.
std::vector<FakeCall> read_fake_calls(const std::filesystem::path& record_dir);

}  // namespace testsupport
