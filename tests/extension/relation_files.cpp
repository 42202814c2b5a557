/*
 * Computes a reflected, table-driven 32-bit CRC over byte strings and whole files, and uses it to
 * describe the files a relation has on disk. relation_files asks the server for the relation's
 * path, lists every file in that directory that belongs to the path's base name, and returns each
 * one's suffix, size and checksum, sorted by suffix.
 */
#include "relation_files.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace fs = std::filesystem;

namespace extension_tests {

namespace {

std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Eight right shifts per byte value, XORing in the constant whenever a set low bit falls off,
    // give that byte's lookup entry.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

std::uint32_t update(std::uint32_t crc, std::string_view data) {
  static const auto table = make_table();
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

// Starts from all ones and inverts the result, so an empty input gives 0.
std::uint32_t crc32c(std::string_view data) { return ~update(0xFFFFFFFFu, data); }

std::optional<std::uint32_t> file_crc32c(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::uint32_t crc = 0xFFFFFFFFu;
  std::string buf(1 << 16, '\0');
  // Also runs for a final short read, where read fails but gcount still holds the bytes it did
  // read.
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    crc = update(crc, std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())));
  // bad() separates a read error from the end of file that stopped the loop.
  if (in.bad()) return std::nullopt;
  return ~crc;
}

std::expected<RelationFiles, std::string> relation_files(const ExtensionCluster& cluster, const std::string& relation,
                                                         const std::string& dbname) {
  auto conn = cluster.connect(dbname);
  auto r = conn->query("SELECT pg_catalog.pg_relation_filepath(" + quote_literal(relation) + "::regclass)",
                       kQueryTimeout);
  if (!r.ok) return std::unexpected(r.error);
  // A NULL path means the relation has no storage.
  if (r.rows.empty() || !r.rows[0][0]) return std::unexpected(relation + " has no files");
  RelationFiles out;
  out.path = r.scalar();
  const fs::path dir = cluster.data_dir() / out.path.parent_path();
  const std::string base = out.path.filename().string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(base)) continue;
    const std::string suffix = name.substr(base.size());
    // Keeps the main file (empty suffix) and names going on with '.' or '_', such as 16384.1 or
    // 16384_fsm; 163841 is another relation and is skipped.
    if (!suffix.empty() && suffix[0] != '.' && suffix[0] != '_') continue;
    auto crc = file_crc32c(entry.path());
    if (!crc) return std::unexpected("cannot read " + entry.path().string());
    out.files.push_back({suffix, static_cast<std::uint64_t>(fs::file_size(entry.path(), ec)), *crc});
  }
  // ec holds a failure from opening or stepping through the directory.
  if (ec) return std::unexpected("cannot list " + dir.string() + ": " + ec.message());
  // Sorted by suffix so the result does not depend on directory order.
  std::sort(out.files.begin(), out.files.end(), [](auto& a, auto& b) { return a.suffix < b.suffix; });
  return out;
}

}  // namespace extension_tests
