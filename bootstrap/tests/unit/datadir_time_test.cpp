/*
 * Tests the time settings. offset_zone turns a UTC offset in seconds into a POSIX TZ string,
 * select_time_zone prefers a usable TZ value and otherwise uses the local offset, and
 * date_order_of and date_order find the day, month and year order from a rendered date or a locale
 * name.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "bootstrap/locale/time_settings.h"
#include "tests/support/scoped_env.h"

namespace orvik_bootstrap::bootstrap {
namespace {

// The bracketed name gives the offset east-positive, adding minutes and seconds only when they are
// not zero; the POSIX offset after it has the opposite sign. For example, 5h30m east gives
// <+0530>-05:30.
TEST(OffsetZone, SignIsInvertedForThePosixReading) {
  struct Case { long seconds; const char* zone; };
  const Case cases[] = {
      {0, "<+00>+00:00"},
      {3 * 3600, "<+03>-03:00"},
      {-5 * 3600, "<-05>+05:00"},
      {5 * 3600 + 1800, "<+0530>-05:30"},
      {-(3 * 3600 + 1800), "<-0330>+03:30"},
      {14 * 3600, "<+14>-14:00"},
      {3600 + 15 * 60 + 30, "<+011530>-01:15:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(offset_zone(c.seconds), c.zone) << c.seconds;
}

TEST(SelectTimeZone, TzValueOrMachineOffset) {
  testsupport::ScopedEnv env;
  env.set("TZ", "Europe/Moscow");
  EXPECT_EQ(select_time_zone(), "Europe/Moscow");

  // Empty or not UTF-8: the offset of the local time, which glibc then takes as UTC.
  for (const char* tz : {"", "\xff\xfe"}) {
    env.set("TZ", tz);
    // tzset makes the C library reread TZ before select_time_zone takes the local offset.
    tzset();
    EXPECT_EQ(select_time_zone(), "<+00>+00:00") << tz;
  }
}

TEST(SelectTimeZone, UnsetTzUsesTheCurrentLocalOffset) {
  testsupport::ScopedEnv env;
  env.unset("TZ");
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is the local offset in seconds east of UTC, the same input offset_zone takes.
  EXPECT_EQ(select_time_zone(), offset_zone(local.tm_gmtoff));
}

TEST(DateOrder, RenderedDates) {
  struct Case { const char* rendered; const char* order; };
  const Case cases[] = {
      {"11/22/33", "mdy"}, {"22.11.2033", "dmy"}, {"2033-11-22", "ymd"}, {"22/11/33", "dmy"},
      {"11.33.22", "mdy"},  // neither ymd nor dmy
      {"Nov 22", "mdy"},    // a part missing
      {"", "mdy"},
  };
  // Any text that matches neither ymd nor dmy, including text with a part missing or empty text,
  // falls back to mdy.
  for (const auto& c : cases) EXPECT_EQ(date_order_of(c.rendered), c.order) << c.rendered;
}

TEST(DateOrder, FromTheTimeLocale) {
  struct Case { const char* locale; const char* order; };
  // The locales that scripts/setup.sh generates.
  const Case cases[] = {{"C", "mdy"},           {"en_US.UTF-8", "mdy"}, {"de_DE.UTF-8", "dmy"},
                        {"ru_RU.UTF-8", "dmy"}, {"sv_SE.UTF-8", "ymd"}, {"no_such_locale", "mdy"}};
  // An unknown locale falls back to mdy, as C does.
  for (const auto& c : cases) EXPECT_EQ(date_order(c.locale), c.order) << c.locale;
}

}  // namespace
}  // namespace orvik_bootstrap::bootstrap
