#pragma once

#include <string>
#include <string_view>

namespace orvik_bootstrap::bootstrap {

// TZ when it is set, valid UTF-8 and not empty; otherwise the machine's current
// offset from UTC as a fixed zone (offset_zone).
std::string select_time_zone();

// A fixed zone for an offset east of UTC in seconds. The server reads zone texts
// in the POSIX way, where a positive offset lies west of UTC, so the offset is
// written with the inverted sign behind an abbreviation that shows the usual
// one: 3 hours east gives <+03>-03:00, 5 hours 30 minutes west <-0530>+05:30.
std::string offset_zone(long seconds_east);

// Renders 2033-11-22 in the date representation of the time locale and reads
// the order of its parts: "ymd", "dmy" or "mdy".
std::string date_order(const std::string& lc_time);
// The order of the parts of a rendered 2033-11-22.
std::string date_order_of(std::string_view rendered);

}  // namespace orvik_bootstrap::bootstrap
