#include "standin/proxy/faults.h"

#include <gtest/gtest.h>

namespace standin_proxy {
namespace {

TEST(Faults, ControlTextReadsBackAsTheSameFaults) {
  const Faults all{.drop_after_bytes = 300000,
                   .cut_control = 100,
                   .bad_tar_header = "global/pg_control",
                   .unknown_message = 'z',
                   .run_before_backup = {"VACUUM FULL t", "TRUNCATE\nu"}};
  for (const Faults& f : {all, Faults{.bad_tar_header = ""}, Faults{}}) {
    Faults back;
    std::string text = control_text(f);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      ASSERT_TRUE(apply_fault_line(back, text.substr(at, end - at))) << text;
      at = end + 1;
    }
    EXPECT_EQ(back.drop_after_bytes, f.drop_after_bytes);
    EXPECT_EQ(back.cut_control, f.cut_control);
    EXPECT_EQ(back.bad_tar_header, f.bad_tar_header);
    EXPECT_EQ(back.unknown_message, f.unknown_message);
    EXPECT_EQ(back.run_before_backup.size(), f.run_before_backup.size());
  }
  EXPECT_NE(control_text(all).find("\nrun_before_backup TRUNCATE u\n"), std::string::npos) << control_text(all);
}

TEST(Faults, RefusesLinesThatSayNothingClear) {
  for (const char* line : {"drop_after_bytes", "drop_after_bytes -1", "drop_after_bytes 12k", "cut_control 8192",
                           "unknown_message zz", "run_before_backup", "drop_connection 5"}) {
    Faults f;
    EXPECT_FALSE(apply_fault_line(f, line)) << line;
  }
  Faults f;
  EXPECT_TRUE(apply_fault_line(f, "  # a comment"));
  EXPECT_TRUE(apply_fault_line(f, ""));
  EXPECT_FALSE(f.change_backend_stream());
  EXPECT_FALSE(read_faults(f, "/nonexistent/faults")->change_backend_stream());
}

}  // namespace
}  // namespace standin_proxy
