#include "standin/proxy/tar_rewriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace standin_proxy {
namespace {

std::string entry(const std::string& name, const std::string& data) {
  unsigned char h[tar::kBlock] = {};
  std::memcpy(h, name.data(), name.size());
  std::memcpy(h + 100, "0000600", 8);
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  h[156] = '0';
  tar::set_size(h, data.size());
  tar::set_checksum(h);
  return std::string(reinterpret_cast<char*>(h), tar::kBlock) + data + std::string(tar::padding(data.size()), '\0');
}

struct Entry {
  std::string path;
  std::optional<std::uint64_t> size;
  std::string data;
};

// Reads an archive back as a tar reader would; stops at a header it cannot read.
std::vector<Entry> entries(const std::string& archive) {
  std::vector<Entry> out;
  std::size_t at = 0;
  while (at + tar::kBlock <= archive.size()) {
    const auto* h = reinterpret_cast<const unsigned char*>(archive.data() + at);
    at += tar::kBlock;
    if (tar::is_zero_block(h)) continue;
    unsigned char copy[tar::kBlock];
    std::memcpy(copy, h, tar::kBlock);
    tar::set_checksum(copy);
    EXPECT_EQ(std::memcmp(copy, h, tar::kBlock), 0) << "checksum of " << tar::path(h);
    out.push_back({tar::path(h), tar::size(h), {}});
    if (!out.back().size) return out;
    out.back().data = archive.substr(at, *out.back().size);
    at += *out.back().size + tar::padding(*out.back().size);
  }
  EXPECT_EQ(at, archive.size());
  return out;
}

std::string rewrite(const TarRewriter::Plan& plan, const std::string& archive, std::size_t piece,
                    std::vector<std::string>& notes) {
  TarRewriter r(plan);
  std::string out;
  for (std::size_t i = 0; i < archive.size(); i += piece) r.feed(std::string_view(archive).substr(i, piece), out, notes);
  return out;
}

const std::string kControl(8192, 'c');
const std::string kArchive = entry("PG_VERSION", "15\n") + entry("global/pg_control", kControl) +
                             entry("base/5/16384", std::string(1000, 'r')) + std::string(1024, '\0');

TEST(TarRewriter, ChangesNothingWithoutAPlanOrAMatch) {
  std::vector<std::string> notes;
  EXPECT_EQ(rewrite({}, kArchive, 100, notes), kArchive);
  EXPECT_EQ(rewrite({std::nullopt, "no/such"}, kArchive, 100, notes), kArchive);
  EXPECT_TRUE(notes.empty());
}

TEST(TarRewriter, CutsTheControlFileAndKeepsTheArchiveWellFormed) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{511}, std::size_t{4096}, kArchive.size()}) {
    std::vector<std::string> notes;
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

TEST(TarRewriter, ReadsBothSizeForms) {
  unsigned char h[tar::kBlock] = {};
  std::memcpy(h + 124, "  1234567 \0", 11);
  EXPECT_EQ(tar::size(h), 01234567u);
  h[124] = static_cast<unsigned char>(0x80);
  std::memset(h + 125, 0, 11);
  h[132] = 1;
  h[135] = 2;
  EXPECT_EQ(tar::size(h), (1ull << 24) + 2);
  for (const char* bad : {"12345678901", "           ", "0000001x000", "1 2        "}) {
    std::memcpy(h + 124, bad, 12);
    EXPECT_FALSE(tar::size(h)) << bad;
  }
}

}  // namespace
}  // namespace standin_proxy
