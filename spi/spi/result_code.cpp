/*
 * Sorts SPI result codes into four groups by a fixed switch, and builds the context text for
 * errors, adding the numeric code only when it is not one the switch knows.
 */
#include "spi/spi/result_code.h"

namespace orvik_spi::spi::result_code {

Mapping classify(int code) noexcept {
  switch (code) {
    case 4:   // SPI_OK_UTILITY
    case 6:   // SPI_OK_SELINTO
    case 7:   // SPI_OK_INSERT
    case 8:   // SPI_OK_DELETE
    case 9:   // SPI_OK_UPDATE
    case 14:  // SPI_OK_REWRITTEN
      return Mapping::Dataless;
    case 5:   // SPI_OK_SELECT
    case 11:  // SPI_OK_INSERT_RETURNING
    case 12:  // SPI_OK_DELETE_RETURNING
    case 13:  // SPI_OK_UPDATE_RETURNING
      return Mapping::Dataset;
    case -8:  // SPI_ERROR_TRANSACTION
    case -6:  // SPI_ERROR_ARGUMENT
    case -4:  // SPI_ERROR_UNCONNECTED
    case -3:  // SPI_ERROR_OPUNKNOWN
    case -2:  // SPI_ERROR_COPY
      return Mapping::Error;
    // Every code not listed above, including 0, 1 to 3, 10 and anything past 14, is treated as
    // Unexpected.
    default:
      return Mapping::Unexpected;
  }
}

std::string error_context(std::string_view context, int code) {
  // For example, code 18 adds " (with unexpected error code 18)", while a known error code such as
  // -6 leaves the context as it is.
  if (classify(code) == Mapping::Unexpected)
    return std::string(context) + " (with unexpected error code " + std::to_string(code) + ")";
  return std::string(context);
}

}  // namespace orvik_spi::spi::result_code
