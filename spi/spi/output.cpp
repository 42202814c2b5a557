/*
 * Wraps the results of one SPI statement. Tuple reads a single cell by row index and 1-based
 * column through the bindings and checks the SPI result code after each call. Dataset gives the
 * column count and names and iterates rows 0 up to the processed count. Output::from_code
 * classifies a statement's result code and builds either a Dataless row count or a Dataset over
 * the current tuple table. Because it reads the processed count and the tuple table as they stand
 * when called, it belongs straight after the statement that produced them.
 */
#include "spi/spi/output.h"

#include <climits>

#include "panic-handler/panic.h"
#include "spi/spi/result_code.h"

namespace orvik_spi::spi {

namespace raw = orvikx::bindings::spi;

namespace output {

std::expected<std::optional<spi_str::String>, error::Error> Tuple::value(std::size_t column) const {
  // The column is narrowed to int for the bindings; a value above INT_MAX would not survive that,
  // so it panics instead.
  if (column > static_cast<std::size_t>(INT_MAX)) orvik_panic_handler::panic("column number overflow");
  char* text = raw::getvalue(table_, index_, static_cast<int>(column));
  // The result code is read after the call; any nonzero value means the lookup failed.
  int result = raw::result();
  if (result != 0) {
    // Only a null answer comes with a failure code; nothing to free.
    return std::unexpected(error::error_from_result_code(result, "TupleData::value (SPI_getvalue)"));
  }
  // A null text with a zero result code is SQL NULL, which becomes an empty optional rather than
  // an error.
  if (!text) return std::optional<spi_str::String>();
  // The String takes the SPI allocation and releases it when destroyed.
  return std::optional<spi_str::String>(spi_str::String(text));
}

std::expected<std::optional<orvikx::pure::datum::Datum>, error::Error> Tuple::binvalue(std::size_t column) const {
  if (column > static_cast<std::size_t>(INT_MAX)) orvik_panic_handler::panic("column number overflow");
  auto value = raw::getbinval(table_, index_, static_cast<int>(column));
  int result = raw::result();
  // Failure is known only from the result code, so the returned value is discarded whenever that
  // code is nonzero.
  if (result != 0) return std::unexpected(error::error_from_result_code(result, "TupleData::binvalue (SPI_getbinval)"));
  return value;
}

}  // namespace output

namespace linked_output {

std::size_t Dataset::column_count() const {
  int natts = raw::column_count(table_);
  // A negative count would turn into a huge size_t when cast, so it panics before the cast.
  if (natts < 0) orvik_panic_handler::panic("invalid natts");
  return static_cast<std::size_t>(natts);
}

std::expected<spi_str::String, error::Error> Dataset::column_name(std::size_t column) const {
  if (column > static_cast<std::size_t>(INT_MAX)) orvik_panic_handler::panic("column number out of bounds");
  char* name = raw::fname(table_, static_cast<int>(column));
  // A null name is the only failure sign here; the error code comes from the SPI result read
  // straight after.
  if (!name) return std::unexpected(error::error_from_result_code(raw::result(), "Output::column_name (SPI_fname)"));
  return spi_str::String(name);
}

std::expected<Output, error::Error> Output::from_code(int code, std::string_view context) {
  switch (result_code::classify(code)) {
    case result_code::Mapping::Dataless:
      // Statements without rows still report how many rows they touched, for example the count of
      // an UPDATE.
      return Output(Dataless{raw::processed()});
    case result_code::Mapping::Dataset: {
      const raw::TupleTable* table = raw::tuptable();
      // Column names and values are read through the descriptor, so a table without one panics
      // here.
      if (!raw::has_descriptor(table)) orvik_panic_handler::panic("SPI returned a result table without a descriptor");
      return Output(Dataset(table, raw::processed()));
    }
    case result_code::Mapping::Error:
    case result_code::Mapping::Unexpected:
      break;
  }
  // Error and Unexpected both fall through to here; for an unexpected code the context also names
  // the number, for example 18 gives "... (with unexpected error code 18)".
  return std::unexpected(error::error_from_result_code(code, result_code::error_context(context, code)));
}

std::uint64_t Output::rows_affected() const noexcept {
  if (auto* d = std::get_if<Dataless>(&v_)) return d->rows_processed;
  // Any other alternative is a Dataset, whose row count is the processed count it was built with.
  return std::get<Dataset>(v_).rows();
}

Dataset Output::into_dataset() const {
  // The returned copy still points into SPI memory and is bound by the same connection lifetime.
  if (auto* d = std::get_if<Dataset>(&v_)) return *d;
  orvik_panic_handler::panic("a dataset was requested from a statement result without data");
}

}  // namespace linked_output

}  // namespace orvik_spi::spi
