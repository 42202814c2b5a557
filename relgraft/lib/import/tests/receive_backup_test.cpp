#include "relgraft/lib/import/receive_backup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "relgraft/lib/import/tests/import_fixture.h"
#include "relgraft/lib/import/tests/tar_builder.h"

namespace relgraft {
namespace {

namespace rc = vantar::replication_client;
using test::ImportFixture;
using test::pattern;
using test::read_file;
using test::tar_file;
using test::zero_blocks;

BackupItem item(rc::BaseBackupResponse response) { return response; }
BackupItem typed(char type, std::string payload) { return item(rc::responses::CopyData{type + std::move(payload)}); }

// A whole backup as a server of version 150000 sends it, in 32 KiB messages.
std::vector<BackupItem> backup_items(const std::string& base_tar, const std::string& space_tar) {
  std::vector<BackupItem> items{item(rc::responses::BaseBackupInfo{rc::BaseBackupInfo("0/2000028", 1)}),
                                item(rc::responses::CopyOutResponse{})};
  for (const auto& [name, bytes] : {std::pair{"base.tar", &base_tar}, std::pair{"16400.tar", &space_tar}}) {
    items.push_back(typed('n', name + std::string(1, '\0')));
    for (std::size_t at = 0; at < bytes->size(); at += 32768) items.push_back(typed('d', bytes->substr(at, 32768)));
  }
  items.push_back(item(rc::responses::CopyDone{}));
  items.push_back(item(rc::responses::BaseBackupInfo{rc::BaseBackupInfo("0/2000100", 1)}));
  return items;
}

struct Receive {
  ImportFixture f;  // its own scratch directory is not used here
  std::string label_sent;

  std::expected<ReceivedBackup, Error> run(std::vector<BackupItem> items) {
    const BackupStreamStarter start = [&](const std::string& label) -> std::expected<BackupItemSource, vantar::Error> {
      label_sent = label;
      auto next = std::make_shared<std::size_t>(0);
      auto shared = std::make_shared<std::vector<BackupItem>>(std::move(items));
      return [shared, next]() -> BackupItem {
        if (*next == shared->size()) return std::nullopt;
        return (*shared)[(*next)++];
      };
    };
    return receive_backup(start, 150000, f.remote,
                          LocalSide{f.relations, 5, 1663, f.local_dirs, f.data.path(), ImportFixture::kBackendId});
  }
};

const std::string kTable = pattern(100000, 1), kToast = pattern(9000, 2), kIndex = pattern(16384, 3);
const std::string kWal = pattern(65536, 4), kControl = pattern(8192, 5);

std::string base_tar(bool with_toast = true) {
  return tar_file("base/16384/16385", kTable) + (with_toast ? tar_file("base/16384/16388", kToast) : "") +
         tar_file("pg_wal/000000010000000000000002", kWal) + tar_file("pg_xact/0000", "x") +
         tar_file("global/pg_control", kControl) + zero_blocks(2);
}
const std::string kSpaceTar = tar_file("PG_15_202209061/16384/16385", kIndex) + zero_blocks(2);

TEST(ReceiveBackup, WritesTheFilesAndGivesTheRecordAndTheScratchDirectory) {
  Receive r;
  auto received = r.run(backup_items(base_tar(), kSpaceTar));
  ASSERT_TRUE(received.has_value()) << received.error().to_string();
  EXPECT_EQ(r.label_sent.size(), 8u);
  EXPECT_EQ(received->params.label, r.label_sent);
  EXPECT_EQ(received->scratch_dir, r.f.data / ("pg_wal/" + r.label_sent));
  EXPECT_EQ(read_file(received->scratch_dir + "/000000010000000000000002"), kWal);
  EXPECT_EQ(read_file(received->scratch_dir + "/pg_xact/0000"), "x");
  EXPECT_TRUE(std::filesystem::is_directory(received->scratch_dir + "/pg_multixact/members"));
  EXPECT_EQ(read_file(r.f.table_file()), kTable);
  EXPECT_EQ(read_file(r.f.toast_file()), kToast);
  EXPECT_EQ(read_file(r.f.index_file()), kIndex);
  EXPECT_EQ(received->params.control_file, kControl);
  EXPECT_EQ(received->params.count, 3u);
  EXPECT_EQ(received->params.start_lsn, 0x2000028u);
  EXPECT_EQ(received->params.stop_lsn, 0x2000100u);
}

TEST(ReceiveBackup, ARelationWithoutItsMainFileIsNotHandedOverAndTheRestStays) {
  Receive r;
  auto received = r.run(backup_items(base_tar(false), kSpaceTar));
  ASSERT_FALSE(received.has_value());
  EXPECT_TRUE(received.error().is<errors::Custom>());
  EXPECT_NE(received.error().to_string().find("\"pg_toast\".\"pg_toast_30001\""), std::string::npos);
  EXPECT_EQ(read_file(r.f.table_file()), kTable);
  EXPECT_EQ(read_file(r.f.data / ("pg_wal/" + r.label_sent + "/000000010000000000000002")), kWal);
}

TEST(ReceiveBackup, StreamThatCannotStartIsAClientError) {
  ImportFixture f;
  const BackupStreamStarter start = [](const std::string&) -> std::expected<BackupItemSource, vantar::Error> {
    return std::unexpected(vantar::Error(vantar::error::Kind::Closed));
  };
  auto received = receive_backup(start, 150000, f.remote, LocalSide{f.relations, 5, 1663, f.local_dirs, f.data.path(), 7});
  ASSERT_FALSE(received.has_value());
  EXPECT_TRUE(received.error().is<errors::Client>());
  EXPECT_EQ(received.error().to_string(), "connection closed");
}

}  // namespace
}  // namespace relgraft
