/*
 * Checks that faults written by control_text read back line by line through apply_fault_line as
 * the same faults, and that apply_fault_line refuses lines it cannot take.
 */
#include "standin/proxy/faults.h"

#include <gtest/gtest.h>

namespace standin_proxy {
namespace {

TEST(Faults, ControlTextReadsBackAsTheSameFaults) {
  const Faults all{.drop_after_bytes = 300000,
                   .stall_after_bytes = 200000,
                   .cut_control = 100,
                   .bad_tar_header = "global/pg_control",
                   .unknown_message = 'z',
                   .run_before_backup = {"VACUUM FULL t", "TRUNCATE\nu"},
                   .entry_mode = {{"base/5/1", 0}, {"base/5/2", 0100644}},
                   .drop_entry = {"pg_wal/", "global/pg_control"},
                   .repeat_entry = std::pair{"base/5/1", 3u},
                   .resize_entry = std::pair{"pg_wal/", 8192ull},
                   .control_bytes = std::pair{40u, std::string("\x00\xff", 2)},
                   .inject_entry = {{"base/5/1_init", 8192, 0}, {"pg_xact/0FFF", 270336, 0600}},
                   .inject_segments = TarRewriter::Segments{"base/5/1", 20000, 8192}};
  // Three sets: every fault, an empty bad_tar_header suffix alone, and none; the empty suffix must
  // come back as set but empty.
  for (const Faults& f : {all, Faults{.bad_tar_header = ""}, Faults{}}) {
    Faults back;
    std::string text = control_text(f);
    // The loop relies on control_text ending every line, the last included, with a newline.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      ASSERT_TRUE(apply_fault_line(back, text.substr(at, end - at))) << text;
      at = end + 1;
    }
    EXPECT_EQ(back.drop_after_bytes, f.drop_after_bytes);
    EXPECT_EQ(back.stall_after_bytes, f.stall_after_bytes);
    EXPECT_EQ(back.cut_control, f.cut_control);
    EXPECT_EQ(back.bad_tar_header, f.bad_tar_header);
    EXPECT_EQ(back.unknown_message, f.unknown_message);
    // Statements are compared by count only, because a newline inside one is written as a space,
    // as the last check shows; the inject faults are covered by comparing the regenerated text.
    EXPECT_EQ(back.run_before_backup.size(), f.run_before_backup.size());
    EXPECT_EQ(back.entry_mode, f.entry_mode);
    EXPECT_EQ(back.drop_entry, f.drop_entry);
    EXPECT_EQ(back.repeat_entry, f.repeat_entry);
    EXPECT_EQ(back.resize_entry, f.resize_entry);
    EXPECT_EQ(back.control_bytes, f.control_bytes);
    EXPECT_EQ(control_text(back), control_text(f));
    EXPECT_EQ(back.rewrite_archives(), f.rewrite_archives());
  }
  EXPECT_NE(control_text(all).find("\nrun_before_backup TRUNCATE u\n"), std::string::npos) << control_text(all);
}

TEST(Faults, RefusesLinesThatSayNothingClear) {
  // Missing or extra arguments, numbers that are not plain decimals, unknown names, and values the
  // option does not take, such as a repeat of 0 or 101, a size of 67108865 or 100001 segments.
  for (const char* line : {"drop_after_bytes", "drop_after_bytes -1", "drop_after_bytes 12k", "stall_after_bytes x", "cut_control 8192",
                           "unknown_message zz", "run_before_backup", "drop_connection 5", "entry_mode base/5/1 9",
                           "drop_entry", "drop_entry a b", "repeat_entry base/5/1 0", "repeat_entry base/5/1 101",
                           "resize_entry pg_wal/ 67108865", "control_bytes 8191 0000", "control_bytes 0 abc",
                           "inject_entry base/5/1 8192", "inject_entry base/5/1 67108865 600",
                           "inject_segments base/5/1 100001 8192", "inject_segments base/5/1 10 1048577"}) {
    Faults f;
    EXPECT_FALSE(apply_fault_line(f, line)) << line;
  }
  Faults f;
  // Blank and comment lines, indented or not, are accepted and set nothing, and a missing faults
  // file reads as no faults.
  EXPECT_TRUE(apply_fault_line(f, "  # a comment"));
  EXPECT_TRUE(apply_fault_line(f, ""));
  EXPECT_FALSE(f.change_backend_stream());
  EXPECT_FALSE(read_faults(f, "/nonexistent/faults")->change_backend_stream());
}

}  // namespace
}  // namespace standin_proxy
