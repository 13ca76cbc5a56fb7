/*
 * Checks the opposite direction, from text, raw numbers and byte buffers to time values. The text
 * tests cover two constructors and the field parsers beneath the same kind of input, including
 * month-first dates, two-digit years, am/pm and zone words. The rest covers hex text, length
 * checks on patterns, guessing the encoding of a number, scanning buffers for plausible times and
 * copying byte tails. Several functions report through reference arguments, so the tests reuse or
 * pre-fill those to see what is written on success and on failure.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/time/time_test_util.h"
#include "time/jx_time_detect.h"
#include "time/jx_time_format.h"
#include "time/jx_time_parse.h"
#include "util/output_spec.h"

namespace {

using time_test::ft_of;

// Prints through the stream operator, which gives a lone space for an invalid record, so callers
// look at m_valid first.
std::string text_of(const jx::time& t) {
  std::ostringstream s;
  s << t;
  return s.str();
}

}  // namespace

// Texts of the date-and-time constructor read back and printed again.
TEST(TimeParse, TextConstructorRoundTrips) {
  // Dates are read month first. Two-digit years turn over between 30 and 31: 30 becomes 2030,
  // while 31 becomes 1931. A missing time means midnight, and trailing words that are not
  // understood make the whole text invalid.
  const struct {
    const char* text;
    const char* printed;  // empty: invalid
  } rows[] = {
      {"1/2/2003 4:05:06", "2003-01-02 04:05:06.000"},
      {"01/01/1986", "1986-01-01 00:00:00.000"},
      {"12-31-1999 23:59:59", "1999-12-31 23:59:59.000"},
      {"5-Jan-20 7:05 pm", "2020-01-05 19:05:00.000"},
      {"3/4/31 1:02", "1931-03-04 01:02:00.000"},
      {"3/4/30", "2030-03-04 00:00:00.000"},
      {"20200105", ""},  // no date separator
      {"13/01/2020", ""},
      {"1/2/2003 junk", ""},
      {"", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const jx::time t(r.text, 1);
    if (!*r.printed) {
      EXPECT_FALSE(t.m_valid);
      continue;
    }
    ASSERT_TRUE(t.m_valid);
    EXPECT_EQ(text_of(t), r.printed);
    // And back: the printed form read as "yyyy-mm-dd" gives the same.
    std::string order = "YMD";
    // The order is passed as a named string because the constructor may rewrite it. Comparing
    // FILETIMEs works since the inputs carry nothing finer than the milliseconds that were
    // printed.
    const jx::time again(text_of(t).c_str(), order, '-');
    EXPECT_EQ(again.m_filetime, t.m_filetime);
  }
  // The cast selects the text constructor; a bare nullptr would also fit the one that takes packed
  // date and time words with an int.
  EXPECT_FALSE(jx::time(static_cast<const char*>(nullptr), 1).m_valid);
}

TEST(TimeParse, TextConstructorLocal) {
  // EST5 is a POSIX zone five hours behind UTC with no daylight rule, which makes the expectations
  // independent of the machine's own zone.
  time_test::scoped_tz tz("EST5");
  const jx::time local("01/01/1986", 0);
  ASSERT_TRUE(local.m_valid);
  // The wall-clock reading itself is carried.
  EXPECT_EQ(text_of(local), "1986-01-01 00:00:00.000");
  bool daylight = true;
  // The offset is in seconds and positive west of Greenwich: 5 * 3600 = 18000. A July date is used
  // so that a daylight rule, had the zone one, would show in the flag.
  EXPECT_EQ(utc_offset_of_text(daylight, "07/01/2020 12:00:00"), 5 * 3600);
  EXPECT_FALSE(daylight);
  EXPECT_EQ(utc_offset_of_text(daylight, "junk"), 0);
  // Set to true again to show that null text returns 0 without touching the flag. A result of 0
  // alone thus does not tell failure from UTC.
  daylight = true;
  EXPECT_EQ(utc_offset_of_text(daylight, nullptr), 0);
  EXPECT_TRUE(daylight);
}

// The caller gives the field order and the date separator. In the rows with a space as separator
// that parse, the order string is rewritten to YMD, while the dash and dot rows keep theirs. A
// caller that reuses the string for a second text has to reckon with that.
TEST(TimeParse, OrderSeparatorConstructor) {
  const struct {
    const char* text;
    const char* order;
    char separator;
    const char* printed;
    const char* order_after;
  } rows[] = {
      {"05 Jan 2020 12:34:56 GMT", "DMonY", ' ', "2020-01-05 12:34:56.000", "YMD"},
      {"05 Jan 2020 12:34:56", "DMonY", ' ', "2020-01-05 12:34:56.000", "YMD"},
      {"05 Jan 2020", "DMonY", ' ', "2020-01-05 00:00:00.000", "YMD"},  // no time
      {"2020 01 05 7:05 pm", "YMD", ' ', "2020-01-05 19:05:00.000", "YMD"},
      {"2020 01 05 7:05 PM", "YMD", ' ', "2020-01-05 19:05:00.000", "YMD"},
      {"2020 01 05 7:05 PM GMT", "YMD", ' ', "", "YMD"},  // one word before the zone only
      {"Sun 05 Jan 2020 12:34:56 GMT", "DMonY", ' ', "", "DMonY"},
      {"2020-01-05T12:34:56.789", "YMD", '-', "2020-01-05 12:34:56.789", "YMD"},
      {"05.01.2020 12:34", "DMY", '.', "2020-01-05 12:34:00.000", "DMY"},
      {"2020 GMT", "YMD", ' ', "", "YMD"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // Each row gets its own copy, since the constructor writes into it.
    std::string order = r.order;
    const jx::time t(r.text, order, r.separator);
    // Checked before validity, so rows that fail also pin the order: "2020 GMT" leaves YMD, and
    // the text starting with a weekday leaves DMonY as it was.
    EXPECT_EQ(order, r.order_after);
    if (!*r.printed) {
      EXPECT_FALSE(t.m_valid);
      continue;
    }
    ASSERT_TRUE(t.m_valid);
    EXPECT_EQ(text_of(t), r.printed);
  }
  std::string order = "YMD";
  EXPECT_FALSE(jx::time(nullptr, order, '-').m_valid);
}

// The parsers below the constructors take date and time as separate strings and fill a record. A
// date is required by the SYSTEMTIME parsers, while a null or empty time means midnight; the tm
// variant has its own rule.
TEST(TimeParse, FieldParsers) {
  jx::_windows_systemtime st;
  ASSERT_TRUE(parse_date_time_text("2020-01-05", "12:34:56.789", "YMD", '-', st));
  EXPECT_EQ(st.wYear, 2020);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 5);
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wMinute, 34);
  EXPECT_EQ(st.wSecond, 56);
  EXPECT_EQ(st.wMilliseconds, 789);
  EXPECT_EQ(st.wDayOfWeek, 0);
  // The same record is reused from call to call. Its hour is 19 after this one, so the 0 expected
  // after the null time shows that old fields are reset.
  ASSERT_TRUE(parse_date_time_text("2020-01-05", "7:05 pm", "YMD", '-', st));
  EXPECT_EQ(st.wHour, 19);
  ASSERT_TRUE(parse_date_time_text("05-01-30", nullptr, "DMY", '-', st));
  EXPECT_EQ(st.wYear, 2030);
  EXPECT_EQ(st.wHour, 0);
  ASSERT_TRUE(parse_date_time_text("05-01-31", "", "DMY", '-', st));
  EXPECT_EQ(st.wYear, 1931);
  EXPECT_FALSE(parse_date_time_text("", "12:00", "YMD", '-', st));
  EXPECT_FALSE(parse_date_time_text(nullptr, "12:00", "YMD", '-', st));
  EXPECT_FALSE(parse_date_time_text("2020-01-05", "1200", "YMD", '-', st));
  // Fields the record cannot hold fail instead of wrapping.
  for (const char* bad : {"-5:00", "12:-1", "12:00:-1", "12:00:nan", "12:00:1e30", "12:00:65536"})
    EXPECT_FALSE(parse_date_time_text("2020-01-05", bad, "YMD", '-', st)) << bad;

  // The seconds are read as a decimal number, so .5 is half a second, or 500 ms, and not 5 ms.
  ASSERT_TRUE(parse_date_time_mdy("1/2/30", "4:05:06.5", st));
  EXPECT_EQ(st.wYear, 2030);
  EXPECT_EQ(st.wMilliseconds, 500);
  ASSERT_TRUE(parse_date_time_mdy("1/2/31", nullptr, st));
  EXPECT_EQ(st.wYear, 1931);
  EXPECT_FALSE(parse_date_time_mdy(nullptr, "4:05", st));

  ASSERT_TRUE(parse_date_time_wide(L"1/2/2003", L"4:05:06", st));
  EXPECT_EQ(st.wYear, 2003);
  EXPECT_EQ(st.wSecond, 6);
  ASSERT_TRUE(parse_date_time_wide(L"1/2/2003", L"", st));
  EXPECT_EQ(st.wHour, 0);
  EXPECT_FALSE(parse_date_time_wide(L"", L"4:05", st));

  struct tm tm;
  // Here the date may be null as long as a time is given. The year is then 0, which tm stores as 0
  // - 1900 = -1900, and the .9 is dropped rather than rounded up to 16.
  ASSERT_TRUE(parse_date_time_to_tm(nullptr, "13:14:15.9", tm));
  EXPECT_EQ(tm.tm_hour, 13);
  EXPECT_EQ(tm.tm_min, 14);
  EXPECT_EQ(tm.tm_sec, 15);
  EXPECT_EQ(tm.tm_year, -1900);
  EXPECT_FALSE(parse_date_time_to_tm(nullptr, nullptr, tm));
}

// The last eight characters form the low 32 bits and whatever precedes them the high ones, with
// reading stopping at a character that is not hex. "12zz45678" splits into "1" and "2zz45678",
// which read as 1 and 2 and give 0x100000002.
TEST(TimeParse, HexText) {
  const struct {
    const char* text;
    ulong64 value;
  } rows[] = {
      {"1A2B3C4D5E", 0x0000001A2B3C4D5EULL},
      {"", 0},
      {"ff", 0xff},
      {"01d5c3c489a97c50", 0x01d5c3c489a97c50ULL},
      {"zz12345678", 0x12345678},
      {"12zz45678", 0x100000002ULL},
  };
  for (const auto& r : rows) EXPECT_EQ(hex_text_to_u64(r.text), r.value) << r.text;
}

TEST(TimeParse, PatternChecks) {
  // The date check goes by length: 8 and 10 pass, so "hh:mm:ss" counts as a date pattern too. The
  // time check also wants a colon, which is why "hhmmss.xxxxx" fails although its 12 characters
  // match "hh:mm:ss.xxx".
  const struct {
    const char* pattern;
    bool date_ok, time_ok;
    int date_len, time_len;
  } rows[] = {
      {"yyyy-mm-dd", true, false, 10, 0},
      {"mm/dd/yy", true, false, 8, 0},
      {"hh:mm:ss", true, true, 8, 8},
      {"hh:mm:ss.x", true, false, 10, 0},
      {"hh:mm:ss.xx", false, false, 0, 0},
      {"hh:mm:ss.xxx", false, true, 0, 12},
      {"hh:mm:ss.xxxxxx", false, true, 0, 15},
      {"hh:mm:ss.xxxxxxxxx", false, true, 0, 18},
      {"hh:mm:ss.xxxxxxxxxx", false, false, 0, 0},
      {"hhmmss.xxxxx", false, false, 0, 0},
      {"", false, false, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pattern);
    // Starting from -1 shows that a refused pattern sets the length to 0 instead of leaving it
    // unwritten.
    int len = -1;
    EXPECT_EQ(check_date_format_length(len, r.pattern), r.date_ok);
    EXPECT_EQ(len, r.date_len);
    EXPECT_EQ(check_date_format_length(r.pattern), r.date_ok);
    len = -1;
    const bool time_ok = std::string(r.pattern).find(':') != std::string::npos && r.time_ok;
    EXPECT_EQ(check_time_format(len, r.pattern), time_ok);
    EXPECT_EQ(len, time_ok ? r.time_len : 0);
    EXPECT_EQ(check_time_format(r.pattern), time_ok);
  }
}

// A number is tried in the encodings named by the mask, and one is accepted if its year falls
// inside the window. The window is passed latest year first, then earliest.
TEST(TimeParse, DetectEncoding) {
  jx::time t;
  jx::type_time type = jx::tt_none;
  // Read as a FILETIME, 1600000000 ticks are just 160 seconds into 1601 and miss the window, so
  // the Unix reading, in 2020, wins.
  EXPECT_TRUE(detect_time_encoding(t, type, 2100, 1970, 1600000000ULL, jx::tt_filetime | jx::tt_unix));
  EXPECT_EQ(type, jx::tt_unix);
  EXPECT_EQ(t.year(), 2020);
  // The upper year is inclusive: a time in 2020 is accepted with 2020 as the limit.
  EXPECT_TRUE(detect_time_encoding(t, type, 2020, 2000, 132227012967890123ULL, jx::tt_all));
  EXPECT_EQ(type, jx::tt_filetime);
  // Neither reading of 5 fits, being 1601 or 1970 against a window from 1971. The type still
  // changes from tt_filetime to tt_unix, so it means something only when the call returns true.
  EXPECT_FALSE(detect_time_encoding(t, type, 2100, 1971, 5, jx::tt_filetime | jx::tt_unix));
  EXPECT_EQ(type, jx::tt_unix);
  EXPECT_FALSE(t.m_valid);
  EXPECT_FALSE(detect_time_encoding(t, type, 2100, 1970, 1600000000ULL, jx::tt_none));
  // OLE dates count days from 1899-12-30, so 43835 is 2020-01-05 and the .5 is noon.
  EXPECT_TRUE(detect_time_encoding_double(t, type, 2100, 1970, 43835.5, jx::tt_ole));
  EXPECT_EQ(t.year(), 2020);
  EXPECT_EQ(t.hour(), 12);
}

TEST(TimeParse, BufferScans) {
  // 1600000000 = 0x5F5E1000 at offset 2 of an 8-byte buffer.
  const byte buf[8] = {0, 0, 0x00, 0x10, 0x5E, 0x5F, 0, 0};
  // The two vectors run in parallel: offsets[i] is where times[i] was found. A failed scan empties
  // the times, so results from an earlier buffer do not linger.
  std::vector<jx::time> times;
  std::vector<uint32> offsets;
  ASSERT_TRUE(scan_unix32_times(buf, 8, times, offsets));
  ASSERT_EQ(offsets.size(), times.size());
  for (uint32 o : offsets) EXPECT_LE(o, 3u);  // offsets 0 to 3 only
  // Neighbouring offsets may also decode to a plausible time, so the test looks for offset 2 among
  // the hits instead of expecting a single one.
  EXPECT_NE(std::find(offsets.begin(), offsets.end(), 2u), offsets.end());
  EXPECT_FALSE(scan_unix32_times(buf, 7, times, offsets));
  EXPECT_TRUE(times.empty());
  EXPECT_FALSE(scan_unix32_times(nullptr, 8, times, offsets));

  byte ft_buf[16] = {};
  const ulong64 ft = 132227012967890123ULL;
  // Stores the value low byte first from offset 1, so the scan has to find it at an unaligned
  // position.
  for (int i = 0; i < 8; ++i) ft_buf[1 + i] = byte(ft >> (8 * i));
  ASSERT_TRUE(scan_unix64_filetimes(ft_buf, 16, times, offsets));
  bool found = false;
  for (size_t i = 0; i < times.size(); ++i) found |= offsets[i] == 1 && times[i].m_filetime == ft;
  EXPECT_TRUE(found);
  for (uint32 o : offsets) EXPECT_LT(o + 8, 16u);
}

// Covers two unrelated helpers: decoding a number as directed by a field spec, and copying a slice
// of a byte array to the right end of a fixed buffer.
TEST(TimeParse, FieldSpecAndTails) {
  EXPECT_EQ(filetime_from_field_spec(132227012967890123ULL, 1, 0x8, false), 132227012967890123ULL);
  // The same value and flag as above with 0 in the second argument give 0, meaning no time.
  EXPECT_EQ(filetime_from_field_spec(132227012967890123ULL, 0, 0x8, false), 0u);
  EXPECT_EQ(filetime_from_field_spec(1578227696, 1, 0x10, false), ft_of(2020, 1, 5, 12, 34, 56));
  // The same through a parsed output field spec: its time token picks the
  // encoding; a spec that was never parsed gives 0.
  struct {
    const char* spec;
    ulong64 value, want;
  } specs[] = {{"Modified !TF", 132227012967890123ULL, 132227012967890123ULL},
               {"Changed !TU", 1578227696, ft_of(2020, 1, 5, 12, 34, 56)},
               {"Changed !TU", 0, 0},
               {"Plain", 132227012967890123ULL, 0}};
  for (const auto& c : specs) {
    output_field_spec spec;
    // The parser gets a modifiable copy of the text. Among the rows, a value of 0 stays 0 under
    // !TU instead of becoming the start of 1970, and a spec without a time token gives 0 too.
    std::string text = c.spec;
    parse_output_spec(spec, text);
    EXPECT_EQ(filetime_from_field_spec(c.value, spec, false), c.want) << c.spec;
  }
  EXPECT_EQ(filetime_from_field_spec(132227012967890123ULL, output_field_spec(), false), 0u);

  const byte_array bytes = {1, 2, 3, 4, 5};
  byte b8[8] = {};
  // Four bytes from index 1, namely 2, 3, 4 and 5, land in b8[4] to b8[7]. Read as a big-endian
  // number the buffer then holds 0x02030405. The return value is the number of bytes copied.
  EXPECT_EQ(read_be_tail64(b8, bytes, 1, 4), 4u);
  EXPECT_EQ(b8[4], 2);
  EXPECT_EQ(b8[7], 5);
  byte b4[4] = {};
  EXPECT_EQ(read_be_tail32(b4, bytes, 0, 9), 1u);  // count outside 1 to 4 counts as 1
  EXPECT_EQ(b4[3], 1);
  EXPECT_EQ(read_be_tail32(b4, bytes, 3, 4), 2u);  // stops at the end of the array
  EXPECT_EQ(read_be_tail32(b4, bytes, 5, 1), 0u);
  EXPECT_EQ(read_be_tail32(b4, byte_array(), 0, 1), 0u);
}
