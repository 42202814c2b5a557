// The importing server's own environment, where libpq would look for what a
// connection string leaves out: none of it reaches the import's connections.
// The target runs under PGSERVICE with a service file that no connection
// could pass (requirepeer=nobody), a wrong PGPORT and PGUSER, PGOPTIONS,
// PGAPPNAME, PGTZ and PGPASSWORD; the import behaves as without them.
#include <gtest/gtest.h>

#include "import_fixture.h"

namespace extension_tests {
namespace {

// Given to the guarded role on the source and also put into the target's PGPASSWORD, so only the
// last case, which passes it in the string, should let that role log in.
constexpr const char* kPassword = "guarded-secret";

class ImportUnderServerEnvironment : public ImportTest {
 protected:
  ImportUnderServerEnvironment() {
    // The service file's only section, trap, sets requirepeer=nobody and port 5999, so a
    // connection that took PGSERVICE from the environment would go to the wrong port or fail the
    // peer check; service_dir_ is a member, so it exists before this body runs.
    testsupport::write_file(service_file(), "[trap]\nrequirepeer=nobody\nport=5999\n");
  }

  // Only the target, the server that runs the import, gets these variables; each one names a
  // connection setting that libpq would otherwise take from the environment.
  ImportPairOptions pair_options() const override {
    ImportPairOptions options;
    options.target.env = {{"PGSERVICE", "trap"},
                          {"PGSERVICEFILE", service_file().string()},
                          {"PGPORT", "5999"},
                          {"PGUSER", "env_user"},
                          {"PGOPTIONS", "-c work_mem=77MB"},
                          {"PGAPPNAME", "env_app"},
                          {"PGTZ", "Asia/Tokyo"},
                          {"PGPASSWORD", kPassword}};
    // The server itself would listen on PGPORT.
    options.target.server_options = "-p 5432";
    return options;
  }

  std::filesystem::path service_file() const { return service_dir_.path() / "pg_service.conf"; }

  testsupport::QueryResult import_with(const std::string& conninfo) {
    // Calls partial_import with a connection string the test writes itself, so the test decides
    // which keywords are left to libpq; quote_literal keeps the string one SQL literal.
    return session().query("SELECT partial_import(" + quote_literal(conninfo) + ", ARRAY['items'])", kImportTimeout);
  }

 private:
  testsupport::TempDir service_dir_{"orvik-service"};
};

TEST_F(ImportUnderServerEnvironment, NothingOfItReachesTheConnections) {
  ASSERT_TRUE(on_both({"CREATE TABLE items (id int PRIMARY KEY, body text)"}));
  ASSERT_TRUE(on_source({"INSERT INTO items SELECT g, md5(g::text) FROM generate_series(1, 100) g",
                         std::string("CREATE ROLE guarded LOGIN SUPERUSER PASSWORD '") + kPassword + "'"}));
  require_password_on_source(pair().source(), "guarded");
  // An ASSERT failing inside the helper returns only from the helper, so the test checks for the
  // fatal failure itself.
  if (HasFatalFailure()) return;
  // The string names only the proxy's socket directory, so port, user, password, options and the
  // rest are left to libpq's defaults or the environment.
  const std::string relay = "host=" + testsupport::conninfo_value(pair().proxy().socket_dir().string());

  {
    SCOPED_TRACE("port and user left to libpq's defaults: the relay's port 5432, the server's own user");
    auto r = import_with(relay + " dbname=orvik");
    ASSERT_TRUE(r.ok) << r.error;
    const auto startup = pair().proxy().record().texts("startup");
    ASSERT_FALSE(startup.empty());
    for (const auto& parameter : startup) {
      const std::string name = parameter.substr(0, parameter.find('='));
      // Any other startup parameter, such as options or application_name, would show that a
      // variable from the environment got through.
      EXPECT_TRUE(name == "user" || name == "database" || name == "client_encoding" || name == "replication")
          << parameter;
      if (name == "user") {
        // The cluster's superuser, the server's own user, not env_user from PGUSER.
        EXPECT_EQ(parameter, "user=" + ExtensionCluster::superuser());
      }
      if (name == "database") {
        EXPECT_EQ(parameter, "database=orvik");
      }
    }
    EXPECT_EQ(pair().hand_overs().size(), 1u);
  }
  {
    SCOPED_TRACE("a password-protected role, without its password in the string");
    auto r = import_with(relay + " dbname=orvik user=guarded");
    // Had PGPASSWORD been used, this import would have gone through.
    ASSERT_TRUE(r.server_error) << (r.ok ? "the import went through" : r.error);
    EXPECT_TRUE(r.server_error->primary.starts_with("Failed to connect to the server error connecting to server:"))
        << r.server_error->primary;
    EXPECT_NE(r.server_error->primary.find("no password supplied"), std::string::npos) << r.server_error->primary;
    expect_session_works();
  }
  {
    SCOPED_TRACE("with it");
    auto r = import_with(relay + " dbname=orvik user=guarded password=" + kPassword);
    EXPECT_TRUE(r.ok) << r.error;
  }
  // Two in all: the first import and the last; the failed one handed nothing over.
  EXPECT_EQ(pair().hand_overs().size(), 2u);
}

}  // namespace
}  // namespace extension_tests
