/*
 * Wraps the SPI entry points that can raise in guard::call, so that a server error comes back as
 * guard::ServerError. The reads of SPI_processed, SPI_tuptable and SPI_result are plain, since
 * they only fetch globals. TupleTable is an opaque name for the server's SPITupleTable, and
 * table_of turns it back so that values, names and the descriptor can be read.
 */
#include "server-bindings/bindings/spi.h"

#include "server-bindings/bindings/pg_guard.h"
#include "server-bindings/bindings/server.h"

namespace orvikx::bindings::spi {

// A server built with other result codes fails the build here instead of having its results
// misread.
static_assert(kOkConnect == SPI_OK_CONNECT);
static_assert(kOkFinish == SPI_OK_FINISH);
static_assert(kErrorUnconnected == SPI_ERROR_UNCONNECTED);

namespace {
// The const_cast is needed because the server's accessors take non-const pointers.
SPITupleTable* table_of(const TupleTable* t) {
  return reinterpret_cast<SPITupleTable*>(const_cast<TupleTable*>(t));
}
}  // namespace

int connect_ext(int options) {
  return guard::call([&]() noexcept { return SPI_connect_ext(options); });
}

int finish() {
  return guard::call([]() noexcept { return SPI_finish(); });
}

int execute(const char* query, bool read_only, long row_limit) {
  return guard::call([&]() noexcept { return SPI_execute(query, read_only, row_limit); });
}

int execute_with_args(const char* query, int nargs, Oid* types, Datum* values, const char* nulls, bool read_only,
                      long row_limit) {
  return guard::call([&]() noexcept {
    return SPI_execute_with_args(query, nargs, types, values, nulls, read_only, row_limit);
  });
}

std::uint64_t processed() noexcept { return SPI_processed; }
TupleTable* tuptable() noexcept { return reinterpret_cast<TupleTable*>(SPI_tuptable); }
int result() noexcept { return SPI_result; }

// Gives false both for a null table and for one without a descriptor; column_count reads the
// descriptor without checking, so this check comes first.
bool has_descriptor(const TupleTable* table) noexcept { return table && table_of(table)->tupdesc; }

int column_count(const TupleTable* table) noexcept { return table_of(table)->tupdesc->natts; }

// Neither row nor column is checked here: SPI columns count from 1, and the row must be below
// processed().
char* getvalue(const TupleTable* table, std::uint64_t row, int column) {
  SPITupleTable* t = table_of(table);
  return guard::call([&]() noexcept { return SPI_getvalue(t->vals[row], t->tupdesc, column); });
}

std::optional<Datum> getbinval(const TupleTable* table, std::uint64_t row, int column) {
  SPITupleTable* t = table_of(table);
  struct Out {
    Datum value;
    bool isnull;
  };
  // Out is a plain struct, so guard::call, which only returns trivially copyable results, can hand
  // back both the Datum and the null flag the server filled in.
  Out out = guard::call([&]() noexcept {
    Out o{0, false};
    o.value = SPI_getbinval(t->vals[row], t->tupdesc, column, &o.isnull);
    return o;
  });
  if (out.isnull) return std::nullopt;
  return out.value;
}

char* fname(const TupleTable* table, int column) {
  SPITupleTable* t = table_of(table);
  return guard::call([&]() noexcept { return SPI_fname(t->tupdesc, column); });
}

void spi_pfree(void* ptr) {
  guard::call([&]() noexcept { SPI_pfree(ptr); });
}

const char* result_code_string(int code) {
  return guard::call([&]() noexcept { return SPI_result_code_string(code); });
}

}  // namespace orvikx::bindings::spi
