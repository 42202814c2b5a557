// The pure storage sizes must be the server's: a server built otherwise fails
// the build here instead of refusing every import.
#include "server-bindings/pure/storage_layout.h"

#include "server-bindings/bindings/server.h"

extern "C" {
#include "access/slru.h"
#include "access/xlog_internal.h"
#include "catalog/pg_control.h"
}

namespace orvikx::bindings {

namespace layout = pure::storage_layout;

static_assert(layout::kBlockSize == BLCKSZ);
static_assert(layout::kSegmentBlocks == RELSEG_SIZE);
static_assert(layout::kSlruPagesPerSegment == SLRU_PAGES_PER_SEGMENT);
static_assert(layout::kMinWalSegmentSize == WalSegMinSize);
static_assert(layout::kMaxWalSegmentSize == WalSegMaxSize);
static_assert(layout::is_valid_wal_segment_size(DEFAULT_XLOG_SEG_SIZE));
static_assert(layout::kControlFileDataSize == sizeof(ControlFileData));

}  // namespace orvikx::bindings
