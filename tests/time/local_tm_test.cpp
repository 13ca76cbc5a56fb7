/*
 * Checks the breakdown of Unix seconds and FILETIMEs into struct tm, in UTC, at a fixed offset and
 * in the local zone. The table-free arithmetic version is compared with the range-limited one and
 * then tried beyond its range, and the local one is compared with the date program. Zone and clock
 * are replaced by scoped objects, which must stay alive while the calls that depend on them run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <sstream>

#include "tests/support/test_support.h"
#include "tests/time/time_test_util.h"
#include "time/jx_time.h"

TEST(LocalTm, UtcBreakdown) {
  struct tm t {};
  ASSERT_TRUE(unix_to_tm(0, t));
  EXPECT_EQ(t.tm_year, 70);
  EXPECT_EQ(t.tm_mon, 0);
  EXPECT_EQ(t.tm_mday, 1);
  EXPECT_EQ(t.tm_hour, 0);
  EXPECT_EQ(t.tm_wday, 4);
  EXPECT_EQ(t.tm_yday, 0);
  ASSERT_TRUE(unix_to_tm(951782400, t));
  EXPECT_EQ(t.tm_mon, 1);
  EXPECT_EQ(t.tm_mday, 29);
  EXPECT_EQ(t.tm_yday, 59);
  // The last second covered, 3000-12-31 23:59:59: tm_year counts from 1900, so 1100 is the year
  // 3000, and tm_mon counts from 0.
  ASSERT_TRUE(unix_to_tm(32535215999LL, t));
  EXPECT_EQ(t.tm_year, 1100);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_mday, 31);
  EXPECT_EQ(t.tm_sec, 59);
  // One second past the range fails and clears the result, whereas a negative time fails and
  // leaves it untouched. The 17 stored below is a marker that shows the difference.
  EXPECT_FALSE(unix_to_tm(32535216000LL, t));
  EXPECT_EQ(t.tm_year, 0);
  EXPECT_EQ(t.tm_mday, 0);
  t.tm_mday = 17;
  EXPECT_FALSE(unix_to_tm(-1, t));
  EXPECT_EQ(t.tm_mday, 17);
  EXPECT_FALSE(unix_to_tm(INT64_MAX, t));

  ASSERT_TRUE(unix_to_tm_offset(0, t, 5.5f));
  EXPECT_EQ(t.tm_hour, 5);
  EXPECT_EQ(t.tm_min, 30);
  t.tm_mday = 17;
  // Midnight less five hours is -18000 s, so the range check applies to the shifted time.
  EXPECT_FALSE(unix_to_tm_offset(0, t, -5.0f));  // before 1970: not covered
  EXPECT_EQ(t.tm_mday, 17);
  EXPECT_FALSE(unix_to_tm_offset(0, t, NAN));

  // The epoch plus one day in units of 100 ns, hence the 2nd of January.
  ASSERT_TRUE(filetime_to_tm(116444736000000000ULL + 864000000000ULL, t));
  EXPECT_EQ(t.tm_mday, 2);
  EXPECT_FALSE(filetime_to_tm(1ULL << 63, t));
}

TEST(LocalTm, ArithmeticBreakdownAgrees) {
  const long64 samples[] = {0, 951782400, 1609459199, 1609977600, 1689422400, 4102444800LL, 32535215999LL};
  for (long64 s : samples) {
    struct tm a {};
    ASSERT_TRUE(unix_to_tm(s, a));
    const struct tm b = unix_to_tm_arith(s);
    EXPECT_EQ(a.tm_year, b.tm_year) << s;
    EXPECT_EQ(a.tm_mon, b.tm_mon) << s;
    EXPECT_EQ(a.tm_mday, b.tm_mday) << s;
    EXPECT_EQ(a.tm_yday, b.tm_yday) << s;
    EXPECT_EQ(a.tm_hour, b.tm_hour) << s;
    EXPECT_EQ(a.tm_min, b.tm_min) << s;
    EXPECT_EQ(a.tm_sec, b.tm_sec) << s;
    EXPECT_EQ(a.tm_wday, b.tm_wday) << s;
  }
  EXPECT_EQ(unix_to_tm_arith(1609977600).tm_wday, 4);  // 2021-01-07

  // Outside the years unix_to_tm covers: before 1970 and far ahead.
  struct Case {
    long64 s;
    // Values as struct tm holds them: year from 1900, so -299 is 1601, and month and day of the
    // year from 0. For -1 the division into days must round down, giving 23:59:59 of the day
    // before and not a negative hour.
    int year, mon, mday, yday, hour, wday;
  };
  const Case far[] = {
      {-1, 69, 11, 31, 364, 23, 3},                // 1969-12-31 23:59:59, Wednesday
      {-11644473600LL, -299, 0, 1, 0, 0, 1},       // 1601-01-01, Monday
      {253402300799LL, 8099, 11, 31, 364, 23, 5},  // 9999-12-31 23:59:59, Friday
  };
  for (const Case& c : far) {
    const struct tm b = unix_to_tm_arith(c.s);
    EXPECT_EQ(b.tm_year, c.year) << c.s;
    EXPECT_EQ(b.tm_mon, c.mon) << c.s;
    EXPECT_EQ(b.tm_mday, c.mday) << c.s;
    EXPECT_EQ(b.tm_yday, c.yday) << c.s;
    EXPECT_EQ(b.tm_hour, c.hour) << c.s;
    EXPECT_EQ(b.tm_wday, c.wday) << c.s;
  }
}

// Under each zone, with the clock in July and in January, the local
// breakdown of the current instant equals what date(1) prints.
TEST(LocalTm, LocalBreakdownMatchesDate) {
  const char* zones[] = {"UTC", "Asia/Kolkata", "America/New_York"};
  const long64 moments[] = {1689422400, 1673784000};  // 2023-07-15 and 2023-01-15, 12:00 UTC
  for (const char* zone : zones) {
    time_test::scoped_tz tz(zone);
    for (long64 s : moments) {
      SCOPED_TRACE(std::string(zone) + " " + std::to_string(s));
      // The offset in force depends on the instant, so the library's clock is set to the same
      // second that date is given. New York is at -0400 for the July moment and -0500 for the
      // January one.
      time_test::scoped_clock clock(s);
      std::string out;
      ASSERT_EQ(nesk_test::run_capture({"date", "-d", "@" + std::to_string(s), "+%Y %m %d %H %M %S %w %j %z"}, out), 0);
      std::istringstream in(out);
      int y, mo, d, h, mi, sec, wday, yday;
      std::string z;
      in >> y >> mo >> d >> h >> mi >> sec >> wday >> yday >> z;
      // The sign covers hours and minutes alike: +0530 is 5 * 3600 + 30 * 60 = 19800 s.
      const int sign = z[0] == '-' ? -1 : 1;
      const int offset = sign * (std::stoi(z.substr(1, 2)) * 3600 + std::stoi(z.substr(3, 2)) * 60);
      EXPECT_EQ(local_utc_offset_seconds(), offset);

      struct tm t {};
      ASSERT_TRUE(unix_to_local_tm(s, t));
      EXPECT_EQ(t.tm_year + 1900, y);
      EXPECT_EQ(t.tm_mon + 1, mo);
      EXPECT_EQ(t.tm_mday, d);
      EXPECT_EQ(t.tm_hour, h);
      EXPECT_EQ(t.tm_min, mi);
      EXPECT_EQ(t.tm_sec, sec);
      EXPECT_EQ(t.tm_wday, wday);
      // The %j field of date counts from 1, tm_yday from 0.
      EXPECT_EQ(t.tm_yday + 1, yday);
      // The flag stays 0 even for New York in July; the summer hour is already in the offset.
      EXPECT_EQ(t.tm_isdst, 0);

      const jx::time rec = jx::time::now();
      ASSERT_TRUE(rec.m_valid);
      EXPECT_FALSE(rec.m_tm_failed);
      EXPECT_EQ(rec.m_tm.tm_hour, h);
      EXPECT_EQ(rec.m_tm.tm_min, mi);
      EXPECT_EQ(rec.hour(), 12);  // the broken-down date stays UTC
      EXPECT_EQ(current_local_year(), y);
      struct tm via_ft {};
      ASSERT_TRUE(filetime_to_local_tm(rec.m_filetime, via_ft));
      EXPECT_EQ(via_ft.tm_hour, h);
    }
  }
}

// DOS words on a FAT volume are local wall-clock time: the record carries
// that reading, whatever season the clock is in.
TEST(LocalTm, LocalWallClockKeepsItsReading) {
  time_test::scoped_tz tz("America/New_York");
  // Date word first, then time word: years since 1980 from bit 9, month from bit 5, day in the low
  // bits, and the hour from bit 11 of the time.
  const ushort16 january[2] = {ushort16((20 << 9) | (1 << 5) | 15), ushort16(10 << 11)};  // 2000-01-15 10:00
  const ushort16 july[2] = {ushort16((20 << 9) | (7 << 5) | 15), ushort16(10 << 11)};     // 2000-07-15 10:00
  const long64 clocks[] = {1689422400, 1673784000};
  // Each date is read with the clock in summer and in winter. If the current offset leaked into
  // the reading, the hour would move away from 10 in one of the two rounds.
  for (long64 now : clocks) {
    time_test::scoped_clock clock(now);
    const jx::time a(january, 0);
    const jx::time b(july, 0);
    ASSERT_TRUE(a.m_valid && b.m_valid);
    EXPECT_EQ(a.hour(), 10) << now;
    EXPECT_EQ(a.day(), 15);
    EXPECT_EQ(b.hour(), 10) << now;
    EXPECT_EQ(b.month(), 7);
  }
  struct tm t {};
  t.tm_year = 123;
  t.tm_mon = 6;
  t.tm_mday = 15;
  t.tm_hour = 8;
  // With -1 the conversion has to find out itself whether summer time applies: 08:00 in New York
  // on 2023-07-15 is 12:00 UTC. The year 1960, set below, lies before the epoch and is refused.
  t.tm_isdst = -1;
  long64 s = 0;
  ASSERT_TRUE(tm_to_unix_local(t, s));
  EXPECT_EQ(s, 1689422400);
  t.tm_year = 60;
  EXPECT_FALSE(tm_to_unix_local(t, s));
}

TEST(LocalTm, ClockSourceCanBeReplacedAndRestored) {
  long64 s = 0, us = 0;
  {
    time_test::scoped_clock clock(1000);
    ASSERT_TRUE(jx::clock_now(s, us));
    EXPECT_EQ(s, 1000);
    // The replaced clock also supplies a fixed fraction, a quarter of a second, so results that
    // use microseconds can be repeated.
    EXPECT_EQ(us, 250000);
  }
  ASSERT_TRUE(jx::clock_now(s, us));
  EXPECT_GT(s, 1600000000);  // the system clock again
  EXPECT_EQ(jx::set_clock_source(nullptr), nullptr);
}
