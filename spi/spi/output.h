#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "server-bindings/bindings/spi.h"
#include "server-bindings/pure/datum.h"
#include "spi/error.h"
#include "spi/spi/spi_str.h"

// Statement results. They point into SPI's memory, which the server frees
// when the connection closes: none may outlive its connection.
namespace orvik_spi::spi {

namespace output {

// One row of a result.
class Tuple {
 public:
  Tuple(const orvikx::bindings::spi::TupleTable* table, std::uint64_t index) noexcept : table_(table), index_(index) {}

  // Column (1-based) as text; none for SQL NULL.
  std::expected<std::optional<spi_str::String>, error::Error> value(std::size_t column) const;
  // Column (1-based) as a datum; none for SQL NULL.
  std::expected<std::optional<orvikx::pure::datum::Datum>, error::Error> binvalue(std::size_t column) const;

  std::uint64_t index() const noexcept { return index_; }

 private:
  const orvikx::bindings::spi::TupleTable* table_;
  std::uint64_t index_;
};

}  // namespace output

namespace linked_output {

// The rows of the last statement.
class Dataset {
 public:
  Dataset(const orvikx::bindings::spi::TupleTable* table, std::uint64_t processed) noexcept
      : table_(table), processed_(processed) {}

  std::size_t column_count() const;
  // Column (1-based) name.
  std::expected<spi_str::String, error::Error> column_name(std::size_t column) const;
  std::uint64_t rows() const noexcept { return processed_; }
  output::Tuple tuple(std::uint64_t row) const noexcept { return output::Tuple(table_, row); }

  class Iterator {
   public:
    Iterator(const Dataset* set, std::uint64_t row) : set_(set), row_(row) {}
    output::Tuple operator*() const { return set_->tuple(row_); }
    Iterator& operator++() {
      ++row_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return row_ != other.row_; }

   private:
    const Dataset* set_;
    std::uint64_t row_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, processed_); }

 private:
  const orvikx::bindings::spi::TupleTable* table_;
  std::uint64_t processed_;
};

struct Dataless {
  std::uint64_t rows_processed;
};

// The result of one statement.
class Output {
 public:
  // Maps an SPI result code; reads SPI_processed and SPI_tuptable.
  // May throw guard::ServerError.
  static std::expected<Output, error::Error> from_code(int code, std::string_view context);

  std::uint64_t rows_affected() const noexcept;
  bool has_dataset() const noexcept { return std::holds_alternative<Dataset>(v_); }
  // A result without data has no dataset: asking for one is a panic.
  Dataset into_dataset() const;

 private:
  explicit Output(std::variant<Dataless, Dataset> v) : v_(v) {}
  std::variant<Dataless, Dataset> v_;
};

}  // namespace linked_output

}  // namespace orvik_spi::spi
