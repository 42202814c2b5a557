/*
 * Tests TarRewriter by building small ustar archives in memory, feeding them through the rewriter
 * in pieces of several sizes, and reading the output back entry by entry. rewrite() drives the
 * rewriter. entries() parses its output, checks every header checksum and checks that the archive
 * ends exactly on a block. summary() reduces each entry to one comparable line. Each case compares
 * both the rewritten entries and the notes the rewriter reports for every change it made.
 */
#include "standin/proxy/tar_rewriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace standin_proxy {
namespace {

// Builds one regular-file entry. The ustar header fields sit at their standard offsets: name at 0,
// mode at 100, type '0' at 156, magic and version at 257 and 263. The data follows, then zeros up
// to the next whole block.
std::string entry(const std::string& name, const std::string& data) {
  unsigned char h[tar::kBlock] = {};
  std::memcpy(h, name.data(), name.size());
  std::memcpy(h + 100, "0000600", 8);
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  h[156] = '0';
  // The size goes in before the checksum, because the checksum covers every header byte.
  tar::set_size(h, data.size());
  tar::set_checksum(h);
  return std::string(reinterpret_cast<char*>(h), tar::kBlock) + data + std::string(tar::padding(data.size()), '\0');
}

struct Entry {
  std::string path;
  std::optional<std::uint64_t> size;
  std::string data;
  std::uint32_t mode = 0;
};

// Reads an archive back as a tar reader would; stops at a header it cannot read.
std::vector<Entry> entries(const std::string& archive) {
  std::vector<Entry> out;
  std::size_t at = 0;
  while (at + tar::kBlock <= archive.size()) {
    const auto* h = reinterpret_cast<const unsigned char*>(archive.data() + at);
    at += tar::kBlock;
    if (tar::is_zero_block(h)) continue;
    // Recomputing the checksum on a copy and comparing it catches a header whose fields changed
    // without its checksum being updated.
    unsigned char copy[tar::kBlock];
    std::memcpy(copy, h, tar::kBlock);
    tar::set_checksum(copy);
    EXPECT_EQ(std::memcmp(copy, h, tar::kBlock), 0) << "checksum of " << tar::path(h);
    // The mode is read as the seven octal digits at offset 100, so the entry_mode case can check
    // it.
    out.push_back({tar::path(h), tar::size(h), {}, static_cast<std::uint32_t>(std::stoul(std::string(reinterpret_cast<const char*>(h) + 100, 7), nullptr, 8))});
    // An unreadable size leaves no way to find the next header, so reading stops there. The
    // malformed-header test relies on that entry being the last one returned.
    if (!out.back().size) return out;
    out.back().data = archive.substr(at, *out.back().size);
    at += *out.back().size + tar::padding(*out.back().size);
  }
  // Fails when an entry's data or padding runs past the end of the archive, or when a partial
  // block is left over.
  EXPECT_EQ(at, archive.size());
  return out;
}

std::string rewrite(const TarRewriter::Plan& plan, const std::string& archive, std::size_t piece,
                    std::vector<std::string>& notes) {
  TarRewriter r(plan);
  std::string out;
  // Feeding fixed pieces, the last possibly shorter, shows whether the output depends on how the
  // input is split. A piece of 1 splits every header, and 511 makes pieces straddle block
  // boundaries.
  for (std::size_t i = 0; i < archive.size(); i += piece) r.feed(std::string_view(archive).substr(i, piece), out, notes);
  return out;
}

const std::string kControl(8192, 'c');
// Three entries, then the zero blocks that end a tar archive.
const std::string kArchive = entry("PG_VERSION", "15\n") + entry("global/pg_control", kControl) +
                             entry("base/5/16384", std::string(1000, 'r')) + std::string(1024, '\0');

TEST(TarRewriter, ChangesNothingWithoutAPlanOrAMatch) {
  std::vector<std::string> notes;
  EXPECT_EQ(rewrite({}, kArchive, 100, notes), kArchive);
  // The Plan's first two members are the cut size and the text that chooses a header to malform. A
  // text that matches no path changes nothing and reports nothing.
  EXPECT_EQ(rewrite({std::nullopt, "no/such"}, kArchive, 100, notes), kArchive);
  EXPECT_TRUE(notes.empty());
}

TEST(TarRewriter, CutsTheControlFileAndKeepsTheArchiveWellFormed) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{511}, std::size_t{4096}, kArchive.size()}) {
    std::vector<std::string> notes;
    // Cutting pg_control to 100 bytes must move the next header to match, so the third entry still
    // reads whole. The note gives the old and new sizes, 8192 and 100.
    auto out = rewrite({100, std::nullopt}, kArchive, piece, notes);
    auto e = entries(out);
    ASSERT_EQ(e.size(), 3u) << piece;
    EXPECT_EQ(e[1].path, "global/pg_control");
    EXPECT_EQ(e[1].size, 100u);
    EXPECT_EQ(e[1].data, kControl.substr(0, 100));
    EXPECT_EQ(e[2].data, std::string(1000, 'r'));
    EXPECT_EQ(notes, std::vector<std::string>{"cut_control global/pg_control 8192 100"});
  }
}

TEST(TarRewriter, MalformsTheSizeOfTheChosenHeaderOnly) {
  for (std::string suffix : {"", "16384"}) {
    std::vector<std::string> notes;
    // With an empty text the first entry, PG_VERSION, is chosen; with "16384" it is base/5/16384.
    // The output keeps the input's length, and reading stops at the broken header, so that header
    // is the last entry read.
    auto out = rewrite({std::nullopt, suffix}, kArchive, 7, notes);
    ASSERT_EQ(out.size(), kArchive.size());
    auto e = entries(out);
    const std::string broken = suffix.empty() ? "PG_VERSION" : "base/5/16384";
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().path, broken);
    EXPECT_FALSE(e.back().size);
    EXPECT_EQ(notes, std::vector<std::string>{"bad_tar_header " + broken});
  }
}

// Path, size and data of each entry, in order.
std::vector<std::string> summary(const std::string& archive) {
  std::vector<std::string> out;
  for (const Entry& e : entries(archive)) {
    // Only the first 12 data bytes are kept, with zero bytes shown as '0' so that added padding is
    // visible. An unreadable size prints as 0.
    std::string data = e.data.substr(0, 12);
    for (char& c : data)
      if (c == '\0') c = '0';
    out.push_back(e.path + " " + std::to_string(e.size.value_or(0)) + " " + data);
  }
  return out;
}

TEST(TarRewriter, ChosenEntriesAreDroppedRepeatedResizedOrGivenAMode) {
  struct Case {
    std::string title;
    TarRewriter::Plan plan;
    std::vector<std::string> expected;
    std::vector<std::string> notes;
  };
  // Summaries of the three untouched entries. The "control bytes" case below expects "xy" over
  // bytes 1 and 2 of pg_control, giving cxyccc.
  const std::string control = "global/pg_control 8192 cccccccccccc", version = "PG_VERSION 3 15\n",
                    relation = "base/5/16384 1000 rrrrrrrrrrrr";
  // "PG_" in the first case drops nothing, so the bare start of a name does not choose PG_VERSION,
  // while "base/" chooses everything below that directory. In "repeated and padded" each copy is
  // resized to 600 bytes ("15\n" then zeros), and the resize note comes before the repeat note.
  // Injected entries come out ahead of PG_VERSION. The segments are named <path>.1 and <path>.2,
  // with 512 zero bytes each.
  const std::vector<Case> cases = {
      {"dropped", {.drop_entry = {"base/5/16384", "PG_"}}, {version, control}, {"drop_entry base/5/16384"}},
      {"all below a directory", {.drop_entry = {"base/"}}, {version, control}, {"drop_entry base/5/16384"}},
      {"repeated", {.repeat_entry = std::pair{"global/pg_control", 3u}}, {version, control, control, control, relation},
       {"repeat_entry global/pg_control 3"}},
      {"padded with zeros", {.resize_entry = std::pair{"base/5/16384", 1030ull}},
       {version, control, "base/5/16384 1030 rrrrrrrrrrrr"}, {"resize_entry base/5/16384 1000 1030"}},
      {"cut", {.resize_entry = std::pair{"PG_VERSION", 1ull}}, {"PG_VERSION 1 1", control, relation},
       {"resize_entry PG_VERSION 3 1"}},
      {"control bytes", {.control_bytes = std::pair{1u, std::string("xy")}},
       {version, "global/pg_control 8192 cxyccccccccc", relation}, {"control_bytes global/pg_control"}},
      {"repeated and padded", {.repeat_entry = std::pair{"PG_VERSION", 2u}, .resize_entry = std::pair{"PG_VERSION", 600ull}},
       {"PG_VERSION 600 15\n000000000", "PG_VERSION 600 15\n000000000", control, relation},
       {"resize_entry PG_VERSION 3 600", "repeat_entry PG_VERSION 2"}},
      {"added before the entries end",
       {.inject = {{"base/5/16384_init", 8192, 0600}}, .inject_segments = TarRewriter::Segments{"base/5/16384", 2, 512}},
       {"base/5/16384_init 8192 000000000000", "base/5/16384.1 512 000000000000", "base/5/16384.2 512 000000000000",
        version, control, relation},
       {"inject_entry base/5/16384_init", "inject_segments base/5/16384 2"}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{511}, std::size_t{4096}, kArchive.size()}) {
      std::vector<std::string> notes;
      EXPECT_EQ(summary(rewrite(c.plan, kArchive, piece, notes)), c.expected) << c.title << ", piece " << piece;
      EXPECT_EQ(notes, c.notes) << c.title << ", piece " << piece;
    }
  }
}

TEST(TarRewriter, ModeOfTheChosenEntry) {
  std::vector<std::string> notes;
  // Only the chosen entry gets mode 0. PG_VERSION keeps the 0600 that entry() wrote, and the data
  // is left unchanged.
  auto e = entries(rewrite({.entry_mode = {{"base/5/16384", 0}}}, kArchive, 100, notes));
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].mode, 0600u);
  EXPECT_EQ(e[2].mode, 0u);
  EXPECT_EQ(e[2].data, std::string(1000, 'r'));
  EXPECT_EQ(notes, std::vector<std::string>{"entry_mode base/5/16384"});
}

TEST(TarRewriter, ReadsBothSizeForms) {
  unsigned char h[tar::kBlock] = {};
  // The octal form: leading spaces, and a trailing space and NUL, are accepted around the digits.
  std::memcpy(h + 124, "  1234567 \0", 11);
  EXPECT_EQ(tar::size(h), 01234567u);
  // The base-256 form: the first byte has its top bit set, then big-endian bytes follow up to
  // offset 135. Byte 132 is worth 2^24 and byte 135 is worth 1, so the size is (1 << 24) + 2.
  h[124] = static_cast<unsigned char>(0x80);
  std::memset(h + 125, 0, 11);
  h[132] = 1;
  h[135] = 2;
  EXPECT_EQ(tar::size(h), (1ull << 24) + 2);
  // Rejected, in order: the digits 8 and 9, an all-space field, a non-digit, and a space between
  // digits.
  for (const char* bad : {"12345678901", "           ", "0000001x000", "1 2        "}) {
    std::memcpy(h + 124, bad, 12);
    EXPECT_FALSE(tar::size(h)) << bad;
  }
}

}  // namespace
}  // namespace standin_proxy
