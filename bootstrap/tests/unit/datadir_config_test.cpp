#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "bootstrap/datadir/config_files.h"
#include "bootstrap/params/params.h"
#include "bootstrap/tests/unit/log_capture.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace orvik_bootstrap::bootstrap {
namespace {

using params::AuthMethod;

unsigned mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The orvik.conf lines our replacements look for, each on its own line.
constexpr const char* kConfSample =
    "# sample\n"
    "#max_connections = 100\t\t# note\n"
    "#shared_buffers = 128MB\n"
    "#unix_socket_directories = '/tmp'\n"
    "#min_wal_size = 80MB\n"
    "#max_wal_size = 1GB\n"
    "#lc_messages = 'C'\n"
    "#lc_monetary = 'C'\n"
    "#lc_numeric = 'C'\n"
    "#lc_time = 'C'\n"
    "#datestyle = 'iso, mdy'\n"
    "#default_text_search_config = 'pg_catalog.simple'\n"
    "#timezone = 'GMT'\n"
    "#log_timezone = 'GMT'\n"
    "#dynamic_shared_memory_type = posix\n"
    "#bgwriter_flush_after = 0\n"
    "#checkpoint_flush_after = 0\n"
    "#effective_io_concurrency = 0\n"
    "#password_encryption = scram-sha-256\n"
    "#log_file_mode = 0600\n";

constexpr const char* kHbaSample =
    "@authcomment@\n"
    "local all all @authmethodlocal@\n"
    "host all all 127.0.0.1/32 @authmethodhost@\n"
    "@remove-line-for-nolocal@local replication all @authmethodlocal@\n";

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::install_logger_and_catalogs();
    fs::create_directories(share());
    fs::create_directories(data());
    testsupport::write_file(share() / "orvik.conf.sample", kConfSample);
    testsupport::write_file(share() / "orvik_hba.conf.sample", kHbaSample);
    testsupport::write_file(share() / "metrics_config.toml.sample", "[metrics]\r\nport = 1\r\n");
    testsupport::write_file(share() / "ozs2_config.toml.sample", "[ozs]");
    testsupport::write_file(share() / "orvik_ident.conf.sample", "# ident\n");
    opt.set_data_dir(data());
    opt.locale_config = {"C.UTF-8", "C.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "C.UTF-8", false};
    opt.text_search_config = "english";
  }
  fs::path share() const { return tmp.path() / "share"; }
  fs::path data() const { return tmp.path() / "data"; }
  library::DataFilePaths paths() const { return {share(), {}}; }

  testsupport::TempDir tmp{"orvik-config"};
  params::Opt opt;
};

TEST(SubstituteLine, EveryOccurrenceInListOrderAndNoRescan) {
  const Replacements list = {{"AB", "x"}, {"B", "y"}, {"USER", "'ENCODING'"}, {"ENCODING", "6"}};
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"AB AB", "x x"},                        // both occurrences
      {"ABB", "xy"},                           // the first pair wins where both match
      {"USER ENCODING", "'ENCODING' 6"},       // a replacement is never rewritten again
      {"PREFIXUSERSUFFIX", "PREFIX'ENCODING'SUFFIX"},  // tokens inside longer words too
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_line(c.in, list), c.out) << c.in;

  // Tokens that share their first bytes, a shorter one listed first, an empty one.
  const Replacements shared = {{"", "never"}, {"LC_C", "c"}, {"LC_COLLATE", "never"}, {"LOCALE", "l"}, {"LX", "-"}};
  const Case shared_cases[] = {
      {"LC_COLLATE LC_CTYPE", "cOLLATE cTYPE"},
      {"LOCALE_PROVIDER LC_ LX", "l_PROVIDER LC_ -"},
      {"no tokens here", "no tokens here"},
      {"LLX", "L-"},
  };
  for (const auto& c : shared_cases) EXPECT_EQ(substitute_line(c.in, shared), c.out) << c.in;
}

TEST_F(ConfigTest, SampleLineEndsAndUnreadableLines) {
  const fs::path sample = tmp.path() / "s";
  testsupport::write_file(sample, "a\r\nbad \xff\xfe line\nlast without end");
  auto text = substitute_params(sample, {{"a", "A"}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "A\n\nlAst without end\n");

  auto missing = substitute_params(tmp.path() / "none", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Could not open file \"\u2068" + (tmp.path() / "none").string() +
                                           "\u2069\" for reading: \u2068No such file or directory (os error 2)\u2069");
}

TEST_F(ConfigTest, MakeFileBySampleWritesLfLinesAndMode) {
  for (bool group : {false, true}) {
    const fs::path dest = tmp.path() / (group ? "g.toml" : "n.toml");
    ASSERT_TRUE(make_file_by_sample(share() / "metrics_config.toml.sample", dest, group, {}).has_value());
    EXPECT_EQ(testsupport::read_file(dest), "[metrics]\nport = 1\n");
    EXPECT_EQ(mode_of(dest), group ? 0640u : 0600u);
  }
  // The destination is not touched when the sample is missing.
  const fs::path kept = tmp.path() / "kept";
  testsupport::write_file(kept, "old");
  EXPECT_FALSE(make_file_by_sample(share() / "none.sample", kept, false, {}).has_value());
  EXPECT_EQ(testsupport::read_file(kept), "old");
}

TEST(WalSizes, FromSegmentSize) {
  struct Case { std::uint32_t mb; const char* min; const char* max; };
  const Case cases[] = {{1, "5MB", "64MB"}, {16, "80MB", "1GB"}, {64, "320MB", "4GB"},
                        {1024, "5GB", "64GB"}, {2, "10MB", "128MB"}, {32, "160MB", "2GB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(min_wal_size(c.mb), c.min) << c.mb;
    EXPECT_EQ(max_wal_size(c.mb), c.max) << c.mb;
  }
}

TEST_F(ConfigTest, OrvikConfHoldsTheChoices) {
  opt.allow_group_access = true;
  ConfChoices choices{50, "8000kB", "Europe/Moscow", "dmy"};
  std::string out = testing_support::captured_stdout(
      [&] { ASSERT_TRUE(write_config_files(opt, paths(), choices).has_value()); });
  EXPECT_EQ(out, "");
  const std::string conf = testsupport::read_file(data() / "orvik.conf");
  const char* expected[] = {
      "max_connections = 50\t\t# note\n",
      "shared_buffers = 8000kB\n",
      "#unix_socket_directories = '/tmp'\n",
      "min_wal_size = 80MB\n",
      "max_wal_size = 1GB\n",
      "lc_messages = 'C.UTF-8'\n",
      "lc_monetary = 'en_US.UTF-8'\n",
      "lc_numeric = 'en_US.UTF-8'\n",
      "lc_time = 'en_US.UTF-8'\n",
      "datestyle = 'iso, dmy'\n",
      "default_text_search_config = 'pg_catalog.english'\n",
      "\ntimezone = 'Europe/Moscow'\n",
      "log_timezone = 'Europe/Moscow'\n",
      "\ndynamic_shared_memory_type = posix\n",
      "#bgwriter_flush_after = 512kB\n",
      "#checkpoint_flush_after = 256kB\n",
      "#effective_io_concurrency = 1\n",
      "#password_encryption = scram-sha-256\n",
      "\nlog_file_mode = 0640\n",
  };
  for (const char* line : expected) EXPECT_NE(conf.find(line), std::string::npos) << line << "\n" << conf;
  for (const char* name : {"orvik.conf", "orvik.auto.conf", "orvik_hba.conf", "metrics_config.toml",
                           "ozs2_config.toml", "orvik_ident.conf"})
    EXPECT_EQ(mode_of(data() / name), 0640u) << name;
  EXPECT_EQ(testsupport::read_file(data() / "orvik.auto.conf"),
            "# Do not edit this file manually!\n# It will be overwritten by the ALTER SYSTEM command.\n");
  EXPECT_EQ(testsupport::read_file(data() / "ozs2_config.toml"), "[ozs]\n");
  EXPECT_EQ(testsupport::read_file(data() / "orvik_ident.conf"), "# ident\n");
}

// A quote or a line feed in a value stays inside that value.
TEST_F(ConfigTest, ValuesCannotInjectLines) {
  opt.locale_config.lc_time = "x'\nfsync = off";
  opt.text_search_config = "a\\b";
  ConfChoices choices{100, "128MB", "Zone'\r\nshared_preload_libraries = 'evil'", "mdy"};
  ASSERT_TRUE(write_config_files(opt, paths(), choices).has_value());
  const std::string conf = testsupport::read_file(data() / "orvik.conf");
  EXPECT_NE(conf.find("lc_time = 'x''\\012fsync = off'\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("default_text_search_config = 'pg_catalog.a\\\\b'\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("timezone = 'Zone''\\015\\012shared_preload_libraries = ''evil'''\n"), std::string::npos)
      << conf;
  EXPECT_EQ(conf.find("\nfsync"), std::string::npos);
  EXPECT_EQ(conf.find("\nshared_preload_libraries"), std::string::npos);
}

TEST_F(ConfigTest, PasswordEncryptionAndLogFileModeEntries) {
  struct Case { AuthMethod local, host; bool group; bool md5_line; };
  const Case cases[] = {
      {AuthMethod::Md5, AuthMethod::ScramSha256, false, false},
      {AuthMethod::Md5, AuthMethod::Md5, false, true},
      {AuthMethod::Peer, AuthMethod::Md5, true, true},
      {AuthMethod::Password, AuthMethod::Password, false, false},
      {AuthMethod::Trust, AuthMethod::Trust, true, false},
  };
  for (const auto& c : cases) {
    opt.auth_local = c.local;
    opt.auth_host = c.host;
    opt.allow_group_access = c.group;
    const auto list = orvik_conf_replacements(opt, ConfChoices{});
    const std::string line = substitute_line("#password_encryption = scram-sha-256", list);
    EXPECT_EQ(line, c.md5_line ? "password_encryption = md5" : "#password_encryption = scram-sha-256");
    EXPECT_EQ(substitute_line("#log_file_mode = 0600", list), c.group ? "log_file_mode = 0640" : "#log_file_mode = 0600");
  }
}

TEST_F(ConfigTest, HbaMethodsAndTrustWarning) {
  struct Case { AuthMethod local, host; bool warning; };
  const Case cases[] = {
      {AuthMethod::Trust, AuthMethod::Md5, true},
      {AuthMethod::Peer, AuthMethod::Md5, false},
      {AuthMethod::ScramSha256, AuthMethod::Trust, true},
  };
  for (const auto& c : cases) {
    opt.auth_local = c.local;
    opt.auth_host = c.host;
    ASSERT_TRUE(write_config_files(opt, paths(), ConfChoices{}).has_value());
    const std::string hba = testsupport::read_file(data() / "orvik_hba.conf");
    const std::string local(params::option_text(c.local)), host(params::option_text(c.host));
    EXPECT_NE(hba.find("local all all " + local + "\n"), std::string::npos) << hba;
    EXPECT_NE(hba.find("host all all 127.0.0.1/32 " + host + "\n"), std::string::npos) << hba;
    EXPECT_NE(hba.find("\nlocal replication all " + local + "\n"), std::string::npos) << hba;
    EXPECT_EQ(hba.find('@'), std::string::npos) << hba;
    if (c.warning) {
      EXPECT_TRUE(hba.starts_with("# CAUTION: Configuring the system for local \"trust\" authentication\n")) << hba;
      EXPECT_NE(hba.find("# use another authentication method.\n"), std::string::npos) << hba;
    } else {
      EXPECT_TRUE(hba.starts_with("\nlocal all all")) << hba;
    }
  }
}

TEST_F(ConfigTest, MissingCopiedSampleFails) {
  fs::remove(share() / "ozs2_config.toml.sample");
  auto r = write_config_files(opt, paths(), ConfChoices{});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is<error::IOError>());
  EXPECT_TRUE(fs::exists(data() / "metrics_config.toml"));
  EXPECT_FALSE(fs::exists(data() / "orvik_ident.conf"));
}

}  // namespace
}  // namespace orvik_bootstrap::bootstrap
