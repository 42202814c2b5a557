#pragma once

#include <cstdint>
#include <optional>

#include "server-bindings/pure/datum.h"

// Thin wrappers over the server programming interface. Every call may throw
// guard::ServerError.
namespace orvikx::bindings::spi {

using pure::datum::Datum;
using pure::datum::Oid;

// The server's result table of the last statement (SPITupleTable).
struct TupleTable;

// The result codes of the server version we build against.
inline constexpr int kOkConnect = 1;
inline constexpr int kOkFinish = 2;
inline constexpr int kErrorUnconnected = -4;

int connect_ext(int options);
int finish();
int execute(const char* query, bool read_only, long row_limit);
int execute_with_args(const char* query, int nargs, Oid* types, Datum* values, const char* nulls, bool read_only,
                      long row_limit);

// SPI_processed, SPI_tuptable and SPI_result after the last call.
std::uint64_t processed() noexcept;
TupleTable* tuptable() noexcept;
int result() noexcept;

bool has_descriptor(const TupleTable* table) noexcept;
int column_count(const TupleTable* table) noexcept;

// Text of a value (allocated by SPI; null for SQL NULL), sets SPI_result.
char* getvalue(const TupleTable* table, std::uint64_t row, int column);
// Datum of a value, or none for SQL NULL; sets SPI_result.
std::optional<Datum> getbinval(const TupleTable* table, std::uint64_t row, int column);
// Column name (allocated by SPI), null on failure; sets SPI_result.
char* fname(const TupleTable* table, int column);
void spi_pfree(void* ptr);
const char* result_code_string(int code);

}  // namespace orvikx::bindings::spi
