// Settings of real clusters that need a cluster of their own: the time zone
// taken from the machine's offset, directory and file modes, a WAL directory
// elsewhere, an ICU locale.
#include <gtest/gtest.h>

#include <filesystem>

#include "bootstrap/tests/program/cluster_support.h"

namespace fs = std::filesystem;
using namespace cluster_tests;

namespace {

// Creates a cluster with the stand-in installation and starts it.
struct Cluster {
  testsupport::TempDir dir{"orvik-settings"};
  fs::path data = dir.path() / "data";
  testsupport::RunResult run;

  Cluster(std::vector<std::string> extra, const std::map<std::string, std::optional<std::string>>& env) {
    std::vector<std::string> args = {"-D", data.string(), "-N"};
    args.insert(args.end(), extra.begin(), extra.end());
    run = testsupport::run_bootstrap(testsupport::stage_dir(), args, env);
  }
};

std::string query(const testsupport::RunningServer& server, const std::string& sql) {
  testsupport::PgConn conn(server.conninfo(getenv("USER") ? getenv("USER") : "", "orvik"));
  if (!conn.ok()) return "connect: " + conn.error();
  auto r = conn.query(sql);
  return r.ok ? r.scalar() : "error: " + r.error;
}

// With TZ unset the zone is the machine's current offset, and the server must
// read it with the same sign. A TZ that is not valid UTF-8 is ignored by the
// program, which then takes the offset of the local time, while the C library
// still loads the zone file that TZ names: so a machine east or west of UTC
// can be had without changing the machine.
TEST(ClusterTimeZone, MachineOffsetKeepsItsSign) {
  SKIP_IF_ROOT();
  struct Case { const char* zone; const char* written; const char* seconds; };
  const Case cases[] = {
      {"Asia/Kolkata", "'<+0530>-05:30'", "19800"},  // east, with minutes
      {"Etc/GMT+3", "'<-03>+03:00'", "-10800"},      // west (the database's own sign is POSIX)
  };
  for (const auto& c : cases) {
    const fs::path zone_file = fs::path("/usr/share/zoneinfo") / c.zone;
    if (!fs::exists(zone_file)) GTEST_SKIP() << "no time zone database entry " << zone_file;
    testsupport::TempDir zones{"orvik-zone"};
    const fs::path odd_name = zones.path() / "zone\xff";
    fs::create_symlink(zone_file, odd_name);

    Cluster cluster({}, {{"TZ", odd_name.string()}});
    ASSERT_EQ(cluster.run.exit_code, 0) << cluster.run.out << cluster.run.err;
    EXPECT_EQ(completed_title(cluster.run.out, "Selecting default time zone ..."),
              std::string(c.written).substr(1, std::string(c.written).size() - 2));
    EXPECT_EQ(conf_setting(cluster.data, "timezone"), c.written);
    EXPECT_EQ(conf_setting(cluster.data, "log_timezone"), c.written);

    testsupport::RunningServer server(testsupport::stage_dir(), cluster.data, {{"TZ", std::nullopt}});
    ASSERT_TRUE(server.started()) << server.log();
    EXPECT_EQ(query(server, "SELECT extract(timezone FROM now())::int"), c.seconds) << c.zone;
  }
}

// Every directory of the cluster has the data directory's mode and every
// file 0600 (0640 with -g), the version files included, whatever the umask;
// the server accepts both and a WAL directory elsewhere.
TEST(ClusterModes, DirectoriesAndFilesWithAndWithoutGroupAccess) {
  SKIP_IF_ROOT();
  ScopedUmask umask(0);
  for (bool group : {false, true}) {
    testsupport::TempDir wal_parent{"orvik-wal"};
    const fs::path wal = wal_parent.path() / "wal";
    std::vector<std::string> extra = {"-X", wal.string()};
    if (group) extra.push_back("-g");
    Cluster cluster(extra, {});
    ASSERT_EQ(cluster.run.exit_code, 0) << cluster.run.out << cluster.run.err;

    const unsigned dir_mode = group ? 0750 : 0700, file_mode = group ? 0640 : 0600;
    EXPECT_EQ(mode_of(cluster.data), dir_mode);
    EXPECT_EQ(mode_of(wal), dir_mode);
    ASSERT_TRUE(fs::is_symlink(cluster.data / "pg_wal"));
    EXPECT_EQ(fs::read_symlink(cluster.data / "pg_wal"), fs::canonical(wal));
    std::size_t dirs = 0, files = 0;
    for (const fs::path& root : {cluster.data, wal}) {
      for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink()) continue;
        ++(it->is_directory() ? dirs : files);
        EXPECT_EQ(mode_of(it->path()), it->is_directory() ? dir_mode : file_mode) << it->path();
      }
    }
    EXPECT_EQ(dirs, 24u);  // 21 subdirectories, archive_status, base/4 and base/5
    EXPECT_GT(files, 100u);
    for (const char* name : {"orvik.conf", "orvik.auto.conf", "orvik_hba.conf", "orvik_ident.conf",
                             "metrics_config.toml", "ozs2_config.toml", "PG_VERSION", "ORVIK_VERSION",
                             "base/1/PG_VERSION", "base/1/ORVIK_VERSION"})
      EXPECT_EQ(mode_of(cluster.data / name), file_mode) << name;
    EXPECT_EQ(conf_setting(cluster.data, "log_file_mode"), group ? "0640" : "");

    testsupport::RunningServer server(testsupport::stage_dir(), cluster.data);
    ASSERT_TRUE(server.started()) << server.log();
    EXPECT_EQ(query(server, "SELECT count(*) FROM pg_database"), "3");
    EXPECT_EQ(query(server, "SHOW data_directory_mode"), group ? "0750" : "0700");
  }
}

// An ICU locale with a collation keyword reaches the databases as given, and
// the server sorts by it: the phonebook order reads "ü" as "ue".
TEST(ClusterIcuLocale, BcpTagWithACollationKeyword) {
  SKIP_IF_ROOT();
  Cluster cluster({"--locale-provider", "icu", "--icu-locale", "de-DE-u-co-phonebk"}, {});
  ASSERT_EQ(cluster.run.exit_code, 0) << cluster.run.out << cluster.run.err;
  EXPECT_NE(cluster.run.out.find("\nICU locale: de-DE-u-co-phonebk\n"), std::string::npos) << cluster.run.out;

  testsupport::RunningServer server(testsupport::stage_dir(), cluster.data);
  ASSERT_TRUE(server.started()) << server.log();
  EXPECT_EQ(query(server, "SELECT string_agg(datname || ' ' || datlocprovider::text || ' ' || daticulocale, ',' "
                          "ORDER BY oid) FROM pg_database"),
            "template1 i de-DE-u-co-phonebk,template0 i de-DE-u-co-phonebk,orvik i de-DE-u-co-phonebk");
  EXPECT_EQ(query(server, "SELECT string_agg(x, ',' ORDER BY x) FROM (VALUES ('Muller'), ('M\u00fcller'), ('Muf')) v(x)"),
            "M\u00fcller,Muf,Muller");
}

}  // namespace
