/*
 * Checks the writers and readers of e-mail (RFC 822) and ISO 8601 dates against one fixed instant.
 * The writers take Unix seconds and a zone, the readers return a FILETIME in UTC or 0 for text
 * they refuse, so a round trip also checks the change of epoch and unit. The two writers count
 * zones in opposite directions and in different units.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/time/time_test_util.h"
#include "time/internet_dates.h"

namespace {

using time_test::ft_of;

const long64 k_unix = 1578227696;  // 2020-01-05 12:34:56 UTC (a Sunday)

}  // namespace

// The standard e-mail form: comma after the day name, the local time at the
// zone, the zone's sign before hours and minutes; read back to the instant.
TEST(InternetDates, Rfc822WrittenAndReadBack) {
  const struct {
    // Minutes west of UTC, so a positive value is written with a minus sign: 210 gives -0330 and
    // 12:34 becomes 09:04. At -690 the local time passes midnight, so the day name and the date
    // must move too.
    int zone_west;
    const char* text;
  } rows[] = {
      {0, "Sun, 05 Jan 2020 12:34:56 +0000"},    {300, "Sun, 05 Jan 2020 07:34:56 -0500"},
      {-60, "Sun, 05 Jan 2020 13:34:56 +0100"},  {210, "Sun, 05 Jan 2020 09:04:56 -0330"},
      {-330, "Sun, 05 Jan 2020 18:04:56 +0530"}, {-690, "Mon, 06 Jan 2020 00:04:56 +1130"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    std::string text;
    ASSERT_TRUE(format_rfc822_date(text, k_unix, r.zone_west));
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(parse_rfc822_date(text), ft_of(2020, 1, 5, 12, 34, 56));
  }
  std::string text;
  EXPECT_FALSE(format_rfc822_date(text, -5, 0));
  // Zero seconds stands for the current time in this writer, not for 1970, so the clock is fixed
  // before the call.
  time_test::scoped_clock clock(k_unix);
  ASSERT_TRUE(format_rfc822_date(text, 0, 0));
  EXPECT_EQ(text, "Sun, 05 Jan 2020 12:34:56 +0000");
  ASSERT_TRUE(format_gmt_date_now(text));
  EXPECT_EQ(text, "Sun, 5 Jan 2020 12:34:56 GMT");
}

TEST(InternetDates, Rfc822Reading) {
  const ulong64 noon = ft_of(2020, 1, 5, 12, 34, 56);
  const struct {
    const char* text;
    // The instant in UTC, 0 for refused text. A zone is taken off the written time: +0100 gives
    // one hour less, 36000000000 units of 100 ns. Text without a zone reads as UTC, and missing
    // seconds read as 0, which is 56 s (560000000 units) before noon.
    ulong64 ft;
  } rows[] = {
      {"Sun, 05 Jan 2020 12:34:56 +0100", noon - 36000000000ULL},
      {"Sun, 05 Jan 2020 12:34:56 GMT", noon},
      {"05 Jan 2020 12:34:56 UT", noon},
      {"Sun 05 Jan 2020 12:34:56 Z", noon},
      {"Sun, 5 Jan 20 07:34:56 EST", noon},
      {"Sun, 05 Jan 2020 04:34:56 PST", noon},
      {"Sun, 05 Jan 2020 12:34:56", noon},
      {"Sun, 05 Jan 2020 12:34 +0000", noon - 560000000ULL},
      {"  Sun, 05 Jan 2020 12:34:56 +0000\r\n", noon},
      {"Sun, 05 Xyz 2020 12:34:56 +0000", 0},
      {"Sun, 05 Jan 2020 12:34:56 +01", 0},
      {"Sun, 05 Jan 2020 1234 +0000", 0},
      {"5 Jan 2020 1:02 GMT", 0},  // 19 characters
      {"", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_rfc822_date(r.text), r.ft) << r.text;
}

TEST(InternetDates, Iso8601WrittenAndReadBack) {
  const struct {
    long64 seconds;
    // Hours east of UTC, with fractions: 5.5 is written +05:30, and 0 is written as Z. Zero
    // seconds is the epoch itself here.
    float offset;
    const char* text;
  } rows[] = {
      {0, 0.0f, "1970-01-01T00:00:00Z"},           {k_unix, 0.0f, "2020-01-05T12:34:56Z"},
      {k_unix, 1.0f, "2020-01-05T13:34:56+01:00"}, {k_unix, -5.0f, "2020-01-05T07:34:56-05:00"},
      {k_unix, 5.5f, "2020-01-05T18:04:56+05:30"}, {k_unix, -3.5f, "2020-01-05T09:04:56-03:30"},
      {951782400, 0.0f, "2000-02-29T00:00:00Z"},   {4102444800LL, 0.0f, "2100-01-01T00:00:00Z"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    std::string text;
    ASSERT_TRUE(format_iso8601_utc(r.seconds, text, r.offset));
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(parse_iso8601(text), ulong64(r.seconds) * 10000000ULL + 116444736000000000ULL);
  }
  std::string text;
  EXPECT_FALSE(format_iso8601_utc(-1, text, 0.0f));
  // 60 s less one hour is -3540, and a negative local time is refused even though the instant
  // itself is valid.
  EXPECT_FALSE(format_iso8601_utc(60, text, -1.0f));  // before 1970 at the offset
  EXPECT_FALSE(format_iso8601_utc(60, text, NAN));
  EXPECT_FALSE(format_iso8601_utc(60, text, 1e30f));
  // Adding the hour would overflow the 64-bit count, so the call must fail rather than wrap.
  EXPECT_FALSE(format_iso8601_utc(INT64_MAX, text, 1.0f));
  EXPECT_FALSE(format_rfc822_date(text, INT64_MIN, 60));
}

TEST(InternetDates, Iso8601Reading) {
  const ulong64 noon = ft_of(2020, 1, 5, 12, 34, 56);
  const struct {
    const char* text;
    // A zone may be written +0100 or -02 as well as with a colon, and a date alone means midnight.
    // Numbers such as nan or 1e30 in the seconds are refused, though a general floating-point
    // parser would take them.
    ulong64 ft;
  } rows[] = {
      {"2020-01-05T12:34:56.5Z", noon + 5000000},
      {"2020-01-05T12:34:56", noon},
      {"2020-01-05T13:34:56+0100", noon},
      {"2020-01-05T10:34:56-02", noon},
      {"2020-01-05", ft_of(2020, 1, 5)},
      {"T12:34:56Z", 0},
      {"2020-01-05T12:34:56+25:00", 0},
      {"2020-01-05Tjunk", 0},
      {"2020-01-05T12:34:nanZ", 0},
      {"2020-01-05T12:34:1e30Z", 0},
      {"", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_iso8601(r.text), r.ft) << r.text;

  jx::_windows_systemtime st;
  ASSERT_TRUE(parse_iso_date_time("2020-01-05T12:34:56.789Z", "YMD", '-', st));
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wMilliseconds, 789);
  // The fields come out in UTC: 01:30 at +02:00 is 23:30 on the day before.
  ASSERT_TRUE(parse_iso_date_time("2020-01-05T01:30:00+02:00", "YMD", '-', st));
  EXPECT_EQ(st.wYear, 2020);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 4);
  EXPECT_EQ(st.wHour, 23);
  EXPECT_EQ(st.wMinute, 30);
  EXPECT_EQ(st.wDayOfWeek, 0);
  // The T between date and time is required; a blank in its place is refused.
  EXPECT_FALSE(parse_iso_date_time("2020-01-05 12:34:56", "YMD", '-', st));
  EXPECT_FALSE(parse_iso_date_time(nullptr, "YMD", '-', st));
}
