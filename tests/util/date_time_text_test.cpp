/*
 * Runs the date and time text helpers over fixed inputs and compares results, written-back
 * arguments and values left alone on failure. Most tests walk a local table whose rows pair an
 * input with its expected outcome, and the failing text is streamed into the message so that a row
 * can be found. The time tests build on each other: the field parser comes first, then its
 * whole-second and millisecond forms, then numbers too large for their types. No state passes from
 * one test to the next.
 */
#include <gtest/gtest.h>

#include "util/date_time_text.h"

TEST(DateTimeFormat, CompilesPatterns) {
  struct row {
    const char* date;
    const char* time;
    bool paired;
    bool ok;
    char sep;
    // -1 means that the flags are not compared, as in the rows whose pattern is refused.
    int date_bits;
    int time_bits;
  };
  // The time flags hold twice the number of fraction digits, with the paired argument in the
  // lowest bit: ".xxx" gives 3 * 2 = 0x06, or 0x07 when paired, and ".xxxxxx" gives 0x0C. Two
  // digits count as none, and twelve are cut to nine, 0x12. Pattern letters are case-sensitive, so
  // the upper-case date is refused.
  const row rows[] = {
      {"yyyy-mm-dd", "hh:mm:ss.xxx", false, true, '-', 0x86, 0x06},
      {"yyyy-mm-dd", "hh:mm:ss.xxx", true, true, '-', 0x86, 0x07},
      {"mm/dd/yyyy", "hh:mm:ss", false, true, '/', 0x46, 0x00},
      {"dd/mm/yyyy", "", false, true, '/', 0x26, 0x00},
      {"dd mmm yyyy", "", false, true, ' ', 0x25, 0x00},
      {"mmm dd, yyyy", "", false, true, ' ', 0x55, 0x00},
      {"yy-mm-dd", "", false, true, '-', 0x8A, 0x00},
      {"yyyy/mm/dd", "hh:mm:ss.xxxxxx", false, true, '/', 0x86, 0x0C},
      {"yyyymmdd", "", false, true, 0, 0x86, 0x00},
      {"yyyy/dd/mm", "", false, false, '/', -1, -1},
      {"YYYY-MM-DD", "", false, false, '-', -1, -1},
      {"", "hh:mm:ss.xx", false, true, 0, 0x00, 0x00},
      {"", "hh:mm:ss.xxxxxxxxxxxx", false, true, 0, 0x00, 0x12},
  };
  for (const row& r : rows) {
    date_time_format f;
    EXPECT_EQ(f.parse(r.date, r.time, r.paired), r.ok) << r.date;
    // The separator is checked for refused patterns too: it is already set when parse returns
    // false.
    EXPECT_EQ(f.m_date_separator, r.sep) << r.date;
    if (r.date_bits >= 0) {
      EXPECT_EQ(f.m_date_flags, r.date_bits) << r.date;
    }
    if (r.time_bits >= 0) {
      EXPECT_EQ(f.m_time_flags, r.time_bits) << r.date << " " << r.time;
    }
    EXPECT_EQ(f.m_min_year, 1900);
    EXPECT_EQ(f.m_max_year, 2600);
  }
  date_time_format unset;
  EXPECT_TRUE(unset.is_unset());
  date_time_format nine;
  nine.parse("", "hh:mm:ss.xxxxxxxxxxxx", false);
  EXPECT_EQ(nine.fraction_digits(), 9u);
}

TEST(MonthNames, Lookups) {
  EXPECT_EQ(month_abbrev(1), "Jan");
  EXPECT_EQ(month_abbrev(12), "Dec");
  // Months count from 1, so both 0 and 13 fall outside and give empty text.
  EXPECT_EQ(month_abbrev(0), "");
  EXPECT_EQ(month_abbrev(13), "");
  EXPECT_EQ(month_index("JANUARY"), 1);
  EXPECT_EQ(month_index("dec"), 12);
  // Two letters are too few to name a month, although "ja" could only begin January.
  EXPECT_EQ(month_index("ja"), -1);
  EXPECT_EQ(month_index(nullptr), -1);
  std::map<std::string, int32> m;
  fill_month_map(m);
  // The size is checked before the subscript below, because operator[] on a map would itself add a
  // missing key.
  EXPECT_EQ(m.size(), 12u);
  EXPECT_EQ(m["sep"], 9);
  // A map that already holds something is left as it is, so the single entry stays alone.
  std::map<std::string, int32> other = {{"x", 1}};
  fill_month_map(other);
  EXPECT_EQ(other.size(), 1u);
}

TEST(ParseDateFields, Cases) {
  uint32 d, m, y;
  // The order text is both input and output: "DMonY" comes back as "DMY". That is why it is set
  // again before the calls that follow.
  std::string order = "DMonY";
  EXPECT_TRUE(parse_date_fields("05-Jan-2014", order, '-', d, m, y));
  EXPECT_EQ(order, "DMY");
  EXPECT_EQ(d, 5u);
  EXPECT_EQ(m, 1u);
  EXPECT_EQ(y, 2014u);
  order = "mDY";
  EXPECT_TRUE(parse_date_fields("12/25/14", order, '/', d, m, y));
  EXPECT_EQ(m, 12u);
  EXPECT_EQ(d, 25u);
  EXPECT_EQ(y, 2014u);
  order = "MDY";
  // Two-digit years are split between centuries: 14 became 2014 above, while 31 becomes 1931.
  EXPECT_TRUE(parse_date_fields("1/2/31", order, '/', d, m, y));
  EXPECT_EQ(y, 1931u);
  order = "MDY";
  EXPECT_FALSE(parse_date_fields("13/2/2000", order, '/', d, m, y));
  order = "YMD";
  // Doubled separators do not produce empty fields, so this still reads as three numbers.
  EXPECT_TRUE(parse_date_fields("2020//01//05", order, '/', d, m, y));
  EXPECT_EQ(y, 2020u);
  EXPECT_EQ(m, 1u);
  EXPECT_EQ(d, 5u);
  // Three numbers against an order of two fields is a failure, not a partial read.
  order = "DM";
  EXPECT_FALSE(parse_date_fields("1/2/3", order, '/', d, m, y));
  order = "DMY";
  EXPECT_FALSE(parse_date_fields(nullptr, order, '/', d, m, y));
  order = "DMonY";
  EXPECT_FALSE(parse_date_fields("05-Foo-2014", order, '-', d, m, y));
}

TEST(ParseDateMdy, Cases) {
  struct row {
    const char* text;
    bool ok;
    uint32 d, m, y;
  };
  // A month name puts the day first, as in "5-Jan-14". A one-digit year is kept as it stands, so
  // "1/2/3" is year 3, and a time after the date is ignored. The zeros in failing rows are
  // placeholders that the loop does not compare.
  const row rows[] = {
      {"12/25/99", true, 25, 12, 1999}, {"5-Jan-14", true, 5, 1, 2014},
      {"2014-01-05", false, 0, 0, 0},   {"1/2/3", true, 2, 1, 3},
      {"1/2/", false, 0, 0, 0},         {"1-2", false, 0, 0, 0},
      {"13/1/2000", false, 0, 0, 0},    {"1/2/2003 4:05:06", true, 2, 1, 2003},
  };
  for (const row& r : rows) {
    uint32 d, m, y;
    EXPECT_EQ(parse_date_mdy(r.text, d, m, y), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(d, r.d) << r.text;
      EXPECT_EQ(m, r.m) << r.text;
      EXPECT_EQ(y, r.y) << r.text;
    }
  }
  uint32 d, m, y;
  EXPECT_FALSE(parse_date_mdy(nullptr, d, m, y));
}

TEST(ParseTimeOfDay, TwelveHourRules) {
  struct row {
    const char* text;
    bool ok;
    int32 h, m;
    double s;
  };
  // "pm" adds 12 except to hour 12, and "am" turns hour 12 into 0. An empty hour counts as 0, but
  // a colon with nothing after it fails, as does text without a colon.
  const row rows[] = {
      {"10:15:30.5 pm", true, 22, 15, 30.5},
      {"7:05", true, 7, 5, 0.0},
      {"12:30 pm", true, 12, 30, 0.0},
      {"12:30 am", true, 0, 30, 0.0},
      {"12:30am", true, 0, 30, 0.0},
      {" 01:02:03 ", true, 1, 2, 3.0},
      {"1:02 AM", true, 1, 2, 0.0},
      {"0102", false, 0, 0, 0.0},
      {":15", true, 0, 15, 0.0},
      {"1:", false, 0, 0, 0.0},
      {"1:2 pm:3", false, 0, 0, 0.0},
  };
  for (const row& r : rows) {
    int32 h, m;
    double s;
    EXPECT_EQ(parse_time_of_day(r.text, h, m, s), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(h, r.h) << r.text;
      EXPECT_EQ(m, r.m) << r.text;
      EXPECT_DOUBLE_EQ(s, r.s) << r.text;
    }
  }
  // A field of 32 digits is refused for its length; size alone is no reason, since 1e300 is
  // accepted in a later test.
  std::string long_minutes = "1:" + std::string(32, '1');
  int32 h, m;
  double s;
  EXPECT_FALSE(parse_time_of_day(long_minutes.c_str(), h, m, s));
}

TEST(ParseTimeOfDay, IntAndMilliseconds) {
  int32 h, m, s = -1;
  EXPECT_TRUE(parse_time_of_day_int("4:05:06.9", h, m, s));
  // The fraction is cut off, not rounded: 6.9 gives 6.
  EXPECT_EQ(s, 6);
  s = -7;
  EXPECT_FALSE(parse_time_of_day_int("nothing", h, m, s));
  // A failed parse leaves the caller's seconds untouched.
  EXPECT_EQ(s, -7);
  int32 ms = 0;
  EXPECT_TRUE(parse_time_of_day_ms("10:15:30.5 pm", ms));
  EXPECT_EQ(ms, 22 * 3600000 + 15 * 60000 + 30500);
  EXPECT_TRUE(parse_time_of_day_ms("12:00 am", ms));
  EXPECT_EQ(ms, 0);
  EXPECT_TRUE(parse_time_of_day_ms("12:00 pm", ms));
  EXPECT_EQ(ms, 12 * 3600000);
  // The millisecond form is stricter than parse_time_of_day, which accepts ":15" with hour 0.
  EXPECT_FALSE(parse_time_of_day_ms(":15", ms));
}

TEST(ParseTimeOfDay, NumbersOutsideTheTypesGiveTheLowestValue) {
  int32 h = 0, m = 0, s = 0;
  double sd = 0;
  EXPECT_TRUE(parse_time_of_day("99999999999:nan:1e300", h, m, sd));
  EXPECT_EQ(h, INT32_MIN);
  EXPECT_EQ(m, INT32_MIN);
  EXPECT_TRUE(parse_time_of_day_int("1:2:1e300", h, m, s));
  EXPECT_EQ(s, 0);  // the lowest 64-bit value kept to 32 bits
  int32 ms = -1;
  EXPECT_TRUE(parse_time_of_day_ms("1:1e300:2", ms));
  EXPECT_EQ(ms, 3600000 + 2000);  // the minutes' lowest 64-bit value has no low 32 bits
}

TEST(ElapsedSeconds, Text) {
  // 90061 is 86400 + 3600 + 60 + 1, one of each unit. Units that are zero are left out, and only
  // counts above one take the plural.
  EXPECT_EQ(format_elapsed_seconds(90061), "1 day 1 hour 1 min 1 sec");
  EXPECT_EQ(format_elapsed_seconds(3661), "1 hour 1 min 1 sec");
  EXPECT_EQ(format_elapsed_seconds(120), "2 mins");
  EXPECT_EQ(format_elapsed_seconds(86400), "1 day");
  EXPECT_EQ(format_elapsed_seconds(59), "59 secs");
  EXPECT_EQ(format_elapsed_seconds(0), "");
  // The largest 32-bit value gives empty text, just as 0 does, instead of some 49710 days.
  EXPECT_EQ(format_elapsed_seconds(0xFFFFFFFFu), "");
}

TEST(SmallConversions, Latin1AndWideNumbers) {
  // 0xE9 becomes 0xC3 0xA9: the top two bits go into the lead byte and the low six into the
  // second. The "z" also ends the hex escape before it.
  EXPECT_EQ(latin1_cstr_to_utf8("a\xe9z\xff"), "a\xc3\xa9z\xc3\xbf");
  // Wide numbers read as parse_uint_str reads them: a leading 0 is no octal
  // mark, "x" and "o" lead hexadecimal and octal digits.
  struct {
    const wchar_t* text;
    bool read;
    uint32 value;
  } numbers[] = {{L" 42", true, 42}, {L"017", true, 17}, {L"x1f", true, 31}, {L"0X1F", true, 31}, {L"o17", true, 15},
                 {L"'A'", true, 65}, {L"abc", false, 0}, {L"", false, 0},    {nullptr, false, 0}};
  for (const auto& n : numbers) {
    // Starting from 99 shows that a failed read sets the value to 0 instead of leaving it alone.
    uint32 v = 99;
    EXPECT_EQ(parse_uint_wide(n.text, v), n.read) << (n.text ? n.text : L"(null)");
    EXPECT_EQ(v, n.value);
  }
  std::string name;
  EXPECT_TRUE(locale_name_usable("C"));
  EXPECT_FALSE(locale_name_usable("no_such_locale.XYZ"));
  locale_name(name);  // whichever locale the machine offers; must not throw
}
