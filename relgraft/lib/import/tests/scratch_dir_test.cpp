/*
 * Checks how an import names and creates its scratch directory. identifier_for writes a
 * millisecond count in base 36, least significant digit first, and identifier does the same for
 * the current time. create_dir makes one directory or accepts one that already exists.
 * create_scratch_dir_from makes pg_wal/<label> with pg_xact and the pg_multixact subdirectories,
 * moving on to the next millisecond's label while a label is taken, for a bounded number of
 * attempts.
 */
#include "relgraft/lib/import/receive/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "relgraft/lib/import/receive/create_dir.h"
#include "relgraft/lib/import/receive/identifier.h"
#include "relgraft/lib/import/tests/temp_dir.h"

namespace relgraft {
namespace {

using test::TempDir;

TEST(Identifier, Base36LeastSignificantDigitFirst) {
  struct Case {
    std::uint64_t millis;
    std::string label;
  };
  // 36 is "01": digit 0 first, then 1. 2821109907455 is 36^8 − 1, the largest count with eight
  // digits, and one more needs a ninth digit.
  const Case cases[] = {
      {0, "0"},          {9, "9"},
      {10, "A"},         {35, "Z"},
      {36, "01"},        {1296, "001"},
      {1700000000000, "82V3WYOL"}, {2821109907455, "ZZZZZZZZ"},
      {2821109907456, "000000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(identifier_for(c.millis), c.label) << c.millis;
}

TEST(Identifier, CurrentTimeGivesEightCharacters) {
  const std::string label = identifier();
  EXPECT_EQ(label.size(), 8u);
  // Counts from 36^7 up to below 36^8 give exactly eight digits; this check relies on the current
  // time lying in that range.
  EXPECT_EQ(label.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << label;
}

TEST(CreateDir, NewOrExistingDirectoryOtherwiseIoWithPath) {
  TempDir tmp;
  ASSERT_TRUE(create_dir(tmp / "d", 0700).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "d"));
  EXPECT_TRUE(create_dir(tmp / "d", 0700).has_value());

  test::write_file(tmp / "f", "x");
  auto file = create_dir(tmp / "f", 0700);
  ASSERT_FALSE(file.has_value());
  ASSERT_TRUE(file.error().is<errors::Io>());
  // The message carries the OS error text, its number and the path.
  EXPECT_EQ(file.error().to_string(), "File exists (os error 17) when creating dir " + (tmp / "f"));

  auto parentless = create_dir(tmp / "missing/d", 0700);
  ASSERT_FALSE(parentless.has_value());
  EXPECT_EQ(parentless.error().to_string(),
            "No such file or directory (os error 2) when creating dir " + (tmp / "missing/d"));
}

// The umask of the process cannot take bits from the server's directory mode.
TEST(ScratchDir, CreatedWithItsSubdirectoriesUnderPgWalWithTheGivenMode) {
  TempDir tmp;
  tmp.mkdirs("pg_wal");
  // umask 0077 would clear the group bits of 0750, so a 0750 result shows the mode is applied
  // regardless of the umask. The old umask is restored before any assertion can return.
  const mode_t umask_before = umask(0077);
  auto dir = create_scratch_dir_from(tmp.path(), 0750, 1700000000000);
  umask(umask_before);
  ASSERT_TRUE(dir.has_value()) << dir.error().to_string();
  EXPECT_EQ(dir->label, "82V3WYOL");
  EXPECT_EQ(dir->path, tmp / "pg_wal/82V3WYOL");
  EXPECT_EQ(test::stat_of(dir->path).st_mode & 07777, 0750u);
  for (const char* sub : {"pg_xact", "pg_multixact", "pg_multixact/members", "pg_multixact/offsets"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir->path + "/" + sub)) << sub;
    EXPECT_EQ(test::stat_of(dir->path + "/" + sub).st_mode & 07777, 0750u) << sub;
  }
}

TEST(ScratchDir, ATakenLabelIsNotReusedTheNextMillisecondIs) {
  TempDir tmp;
  // Label 1000 is a directory holding another import's file and 1001 is a plain file. Both count
  // as taken, so 1002 is used and the existing directory is left untouched.
  tmp.mkdirs("pg_wal/" + identifier_for(1000));
  test::write_file(tmp / ("pg_wal/" + identifier_for(1001)), "not a directory");
  test::write_file(tmp / ("pg_wal/" + identifier_for(1000) + "/mine"), "another import's file");

  auto dir = create_scratch_dir_from(tmp.path(), 0700, 1000);
  ASSERT_TRUE(dir.has_value()) << dir.error().to_string();
  EXPECT_EQ(dir->label, identifier_for(1002));
  EXPECT_EQ(test::read_file(tmp / ("pg_wal/" + identifier_for(1000) + "/mine")), "another import's file");
}

TEST(ScratchDir, GivesUpAfterBoundedAttempts) {
  TempDir tmp;
  // Labels for 5000 through 5063, 64 in a row, are all taken. The call gives up after trying 5063
  // and reports the error for that label.
  for (std::uint64_t m = 5000; m < 5000 + 64; ++m) tmp.mkdirs("pg_wal/" + identifier_for(m));
  auto dir = create_scratch_dir_from(tmp.path(), 0700, 5000);
  ASSERT_FALSE(dir.has_value());
  EXPECT_TRUE(dir.error().is<errors::Io>());
  EXPECT_EQ(dir.error().to_string(),
            "File exists (os error 17) when creating dir " + (tmp / ("pg_wal/" + identifier_for(5063))));
}

TEST(ScratchDir, MissingPgWalIsAnIoError) {
  TempDir tmp;
  // Without pg_wal the error names label 1000, the first one tried, so this failure is not retried
  // with later labels.
  auto dir = create_scratch_dir_from(tmp.path(), 0700, 1000);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().to_string(),
            "No such file or directory (os error 2) when creating dir " + (tmp / ("pg_wal/" + identifier_for(1000))));
}

}  // namespace
}  // namespace relgraft
