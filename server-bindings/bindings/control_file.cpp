/*
 * Checks a control file image the way the server checks its own: length first, then CRC-32C, then
 * the WAL segment size. When all three pass, it returns the segment size.
 */
#include "server-bindings/bindings/control_file.h"

#include <cstring>

#include "server-bindings/bindings/server.h"

extern "C" {
#include "access/xlog_internal.h"
#include "catalog/pg_control.h"
#include "port/pg_crc32c.h"
}

namespace orvikx::bindings::control_file {

std::size_t data_size() noexcept { return sizeof(ControlFileData); }

std::expected<Facts, Problem> read(std::string_view image) noexcept {
  // Only the first sizeof(ControlFileData) bytes are read, so longer images are accepted.
  if (image.size() < sizeof(ControlFileData)) return std::unexpected(Problem::TooShort);
  // A copy: the image's bytes need not be aligned for the struct.
  ControlFileData control;
  std::memcpy(&control, image.data(), sizeof control);
  pg_crc32c crc;
  INIT_CRC32C(crc);
  // The checksum covers the bytes before the crc field, not the field itself.
  COMP_CRC32C(crc, &control, offsetof(ControlFileData, crc));
  FIN_CRC32C(crc);
  if (!EQ_CRC32C(crc, control.crc)) return std::unexpected(Problem::BadCrc);
  if (!IsValidWalSegSize(control.xlog_seg_size)) return std::unexpected(Problem::BadWalSegmentSize);
  return Facts{control.xlog_seg_size};
}

}  // namespace orvikx::bindings::control_file
