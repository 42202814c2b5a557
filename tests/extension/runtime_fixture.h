#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extension_cluster.h"

namespace extension_tests {

// One cluster per test program run (each test runs in a process of its own
// under CTest); every test opens the sessions it needs.
class RuntimeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testsupport::running_as_root() && !cluster_) cluster_ = std::make_unique<ExtensionCluster>();
  }
  static void TearDownTestSuite() { cluster_.reset(); }

  void SetUp() override {
    EXTENSION_SKIP_IF_ROOT();
    ASSERT_TRUE(cluster_ && cluster_->ready()) << (cluster_ ? cluster_->failure() : "no cluster");
  }

  static ExtensionCluster& cluster() { return *cluster_; }

  static testsupport::QueryResult run(testsupport::PgConn& conn, const std::string& sql) {
    return conn.query(sql, kQueryTimeout);
  }

  // Runs a query that must succeed and gives its first value.
  static std::string value(testsupport::PgConn& conn, const std::string& sql) {
    auto r = run(conn, sql);
    EXPECT_TRUE(r.ok) << sql << ": " << r.error;
    return r.scalar();
  }

  static std::vector<testsupport::ServerMessage> notices_of(testsupport::PgConn& conn, const std::string& severity) {
    std::vector<testsupport::ServerMessage> out;
    for (auto& n : conn.take_notices())
      if (n.severity == severity) out.push_back(n);
    return out;
  }

 private:
  static inline std::unique_ptr<ExtensionCluster> cluster_;
};

}  // namespace extension_tests
