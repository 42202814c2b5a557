/*
 * Works out two locale-dependent settings: the time zone, taken from TZ or built by offset_zone
 * from the machine's current UTC offset, and the date order, found by formatting 2033-11-22 in the
 * time locale and finding where "33", "11" and "22" fall. Nothing is kept between calls.
 */
#include "bootstrap/locale/time_settings.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bootstrap/utf8_check.h"

namespace orvik_bootstrap::bootstrap {

namespace {

std::string two_digits(long n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02ld", n);
  return buf;
}

}  // namespace

std::string offset_zone(long seconds_east) {
  const char shown_sign = seconds_east < 0 ? '-' : '+';
  const char posix_sign = seconds_east < 0 ? '+' : '-';
  const long total = seconds_east < 0 ? -seconds_east : seconds_east;
  const long h = total / 3600, m = total / 60 % 60, s = total % 60;

  // The abbreviation follows the time zone database's habit: +03, +0530, +053045.
  std::string abbrev(1, shown_sign);
  abbrev += two_digits(h);
  if (m != 0 || s != 0) abbrev += two_digits(m);
  if (s != 0) abbrev += two_digits(s);

  // A zero offset would otherwise get the '-' sign, so it is forced to '+': 0 gives "<+00>+00:00".
  std::string offset(1, total == 0 ? '+' : posix_sign);
  offset += two_digits(h) + ":" + two_digits(m);
  if (s != 0) offset += ":" + two_digits(s);
  return "<" + abbrev + ">" + offset;
}

std::string select_time_zone() {
  const char* tz = std::getenv("TZ");
  if (tz && *tz && is_valid_utf8(tz)) return tz;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return offset_zone(local.tm_gmtoff);
}

std::string date_order_of(std::string_view rendered) {
  // "22/11/33" gives d=0, m=3, y=6, so d<m selects "dmy"; a rendering without all three pairs
  // falls back to "mdy".
  const auto y = rendered.find("33"), m = rendered.find("11"), d = rendered.find("22");
  if (y == std::string_view::npos || m == std::string_view::npos || d == std::string_view::npos) return "mdy";
  if (y < m && m < d) return "ymd";
  if (d < m) return "dmy";
  return "mdy";
}

std::string date_order(const std::string& lc_time) {
  locale_t loc = ::newlocale(LC_TIME_MASK, lc_time.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "mdy";
  std::tm date{};
  date.tm_year = 2033 - 1900;
  date.tm_mon = 10;
  date.tm_mday = 22;
  char buf[128];
  const std::size_t n = ::strftime_l(buf, sizeof buf, "%x", &date, loc);
  ::freelocale(loc);
  return date_order_of(std::string_view(buf, n));
}

}  // namespace orvik_bootstrap::bootstrap
