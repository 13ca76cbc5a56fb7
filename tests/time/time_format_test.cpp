/*
 * Checks how a point in time is turned into text, both by interpreting pattern strings on the call
 * and by a spec compiled from them beforehand. Nearly all expectations rest on one fixed FILETIME
 * whose fields differ from one another, so a swapped day and month or a shifted fraction shows up
 * in the text. The tests go from ordinary patterns to odd ones, then to the fixed layouts, invalid
 * records, locale dates, file-name style stamps and time-zone rules. What a failed call does to
 * its output strings differs between functions, and these expectations pin that down for each one
 * tested.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/time/time_test_util.h"
#include "time/jx_time_format.h"

namespace {

using time_test::ft_of;

// 2020-01-05 12:34:56.7890123 UTC
const ulong64 k_ft = 132227012967890123ULL;

jx::time instant() { return jx::time(k_ft, jx::tt_filetime); }

// Hands the callback a fresh stream, so fill characters or number flags left by one writer cannot
// leak into the next expectation.
template <class F>
std::string stream_text(F f) {
  std::ostringstream s;
  f(s);
  return s.str();
}

}  // namespace

// Every date and time pattern the window and the walker options offer, plus
// the other pattern forms: the pattern path prints the expected text, and
// the compiled spec prints the same.
TEST(TimeFormat, PatternsAndCompiledSpecAgree) {
  // Nine date rows are crossed with eight time rows, 72 pairs in total. A date pattern therefore
  // has to give the same text whatever time pattern stands beside it.
  const struct {
    const char* pattern;
    const char* text;
  } dates[] = {
      {"yyyy-mm-dd", "2020-01-05"},   {"mm/dd/yyyy", "01/05/2020"},   {"dd/mm/yyyy", "05/01/2020"},
      {"yyyy/mm/dd", "2020/01/05"},   {"dd/mm/yy", "05/01/20"},       {"dd-mm-yy", "05-01-20"},
      {"mmm dd yyyy", "Jan 05 2020"}, {"dd mmm yyyy", "05 Jan 2020"}, {"mm-dd-yy", "01-05-20"},
  };
  // The number of x characters sets the number of fraction digits. The instant has seven, 7890123,
  // so the eight- and nine-digit rows are padded on the right with zeros to 78901230 and
  // 789012300.
  const struct {
    const char* pattern;
    const char* text;
  } times[] = {
      {"hh:mm:ss", "12:34:56"},
      {"hh:mm:ss.xxx", "12:34:56.789"},
      {"hh:mm:ss.xxxx", "12:34:56.7890"},
      {"hh:mm:ss.xxxxx", "12:34:56.78901"},
      {"hh:mm:ss.xxxxxx", "12:34:56.789012"},
      {"hh:mm:ss.xxxxxxx", "12:34:56.7890123"},
      {"hh:mm:ss.xxxxxxxx", "12:34:56.78901230"},
      {"hh:mm:ss.xxxxxxxxx", "12:34:56.789012300"},
  };
  const jx::time t = instant();
  for (const auto& d : dates) {
    for (const auto& tm : times) {
      SCOPED_TRACE(std::string(d.pattern) + " " + tm.pattern);
      std::string date, time_text;
      EXPECT_TRUE(t.format_by_pattern(date, time_text, d.pattern, tm.pattern));
      EXPECT_EQ(date, d.text);
      EXPECT_EQ(time_text, tm.text);

      // The same two patterns go through parse first, and the resulting spec must print what the
      // direct path printed. A new spec is built for each pair, so nothing compiled for an earlier
      // row is reused.
      date_time_format spec;
      ASSERT_TRUE(spec.parse(d.pattern, tm.pattern, true));
      std::string sdate, stime;
      EXPECT_TRUE(t.format_with_spec(sdate, stime, spec));
      EXPECT_EQ(sdate, d.text);
      EXPECT_EQ(stime, tm.text);

      EXPECT_TRUE(t.format_with_patterns(sdate, stime, d.pattern, tm.pattern));
      EXPECT_EQ(sdate + " " + stime, std::string(d.text) + " " + tm.text);
    }
  }
}

// Pins what the pattern path does with incomplete or unusual patterns: it still returns true and
// falls back to something printable. A date pattern without year or month yields the mm/dd/yyyy
// form, an empty pattern yields empty text, and a time pattern in which hh:mm is not found yields
// just the seconds with their colon, ":56".
TEST(TimeFormat, PatternEdges) {
  const jx::time t = instant();
  const struct {
    const char* date_pattern;
    const char* time_pattern;
    const char* date;
    const char* time_text;
  } rows[] = {
      {"mmm dd, yyyy", "", "Jan 05, 2020", ""},
      {"dd mmm, yyyy", "", "05 Jan 2020", ""},  // day first: no comma
      {"mm-dd", "", "01/05/2020", ""},          // no year
      {"yyyydd", "", "01/05/2020", ""},         // no month
      {"yyyy mmm dd", "", "2020 Jan 05", ""},
      {"", "hh:mm", "", "12:34"},
      {"", "ss", "", ":56"},
      {"", "hh-mm-ss", "", ":56"},
      {"", "hh:mm:ss.xxxxxxxxxxx", "", "12:34:56"},  // eleven digits: no fraction
      {"", "hh:mm:ss.xx", "", "12:34:56"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.date_pattern) + "|" + r.time_pattern);
    // Both strings start with junk, so a row that expects empty text proves that the function
    // clears its outputs rather than leaving them alone.
    std::string date = "junk", time_text = "junk";
    EXPECT_TRUE(t.format_by_pattern(date, time_text, r.date_pattern, r.time_pattern));
    EXPECT_EQ(date, r.date);
    EXPECT_EQ(time_text, r.time_text);
  }
  std::string date, time_text;
  // The six x characters are accepted here but print nothing; this variant stops after the
  // seconds.
  EXPECT_TRUE(t.format_by_pattern_no_fraction(date, time_text, "yyyy-mm-dd", "hh:mm:ss.xxxxxx"));
  EXPECT_EQ(time_text, "12:34:56");
  // With a null time pattern the date pattern is not applied either: the result is the default
  // year-first form with milliseconds, not 01/05/2020.
  EXPECT_TRUE(t.format_with_patterns(date, time_text, "mm/dd/yyyy", nullptr));
  EXPECT_EQ(date + " " + time_text, "2020-01-05 12:34:56.789");
  // One string carries both patterns, split into a date and a time part. If it holds just a time
  // pattern, as in the next call, the date comes back empty.
  EXPECT_TRUE(t.format_by_combined_pattern(date, time_text, "dd/mm/yyyy hh:mm", false, false, false, false));
  EXPECT_EQ(date + "|" + time_text, "05/01/2020|12:34");
  EXPECT_TRUE(t.format_by_combined_pattern(date, time_text, "hh:mm:ss", false, false, false, false));
  EXPECT_EQ(date + "|" + time_text, "|12:34:56");
  // An empty pattern hands the choice to the flags. First and last set gives nine fraction digits,
  // the same text that format_by_flags gives for these flags in FixedForms.
  EXPECT_TRUE(t.format_by_combined_pattern(date, time_text, "", true, false, false, true));
  EXPECT_EQ(date + "|" + time_text, "2020-01-05|12:34:56.789012300");
}

// Covers where the compiled spec departs from the pattern path, and what the functions do with a
// spec that has not been parsed yet.
TEST(TimeFormat, CompiledSpecEdges) {
  const jx::time t = instant();
  std::string date, time_text;
  date_time_format unset;
  // False does not mean empty output here: an unset spec still produces the default text. Compare
  // the invalid record in InvalidTime, where false comes with cleared strings.
  EXPECT_FALSE(t.format_with_spec(date, time_text, unset));
  EXPECT_EQ(date + " " + time_text, "2020-01-05 12:34:56.789");

  const struct {
    const char* date_pattern;
    const char* date;
  } rows[] = {
      {"mmm dd yyyy", "Jan 05 2020"},
      {"yyyy mmm dd", ""},  // month name in year-first order: no date
      {"dd-mm-yy", "05-01-20"},
      // No separator in the pattern: the fields are written next to each
      // other (never a NUL character).
      {"yyyymmdd", "20200105"},
      {"ddmmyyyy", "05012020"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.date_pattern);
    date_time_format spec;
    spec.parse(r.date_pattern, "hh:mm:ss", false);
    EXPECT_TRUE(t.format_with_spec(date, time_text, spec));
    EXPECT_EQ(date, r.date);
    // A std::string can hold a NUL in the middle without looking wrong when printed, so the
    // absence of one is checked separately.
    EXPECT_EQ(date.find('\0'), std::string::npos);
    EXPECT_EQ(time_text, "12:34:56");
  }

  // Fraction digits 1 and 2 exist only in the compiled form.
  date_time_format spec;
  spec.parse("yyyy-mm-dd", "hh:mm:ss", false);
  // The digit count sits in the flags from bit 1 upwards, so 1 << 1 asks for one digit and 2 << 1
  // for two. Digits are cut, not rounded: .789 gives .7 and .78, where rounding would give .8 and
  // .79.
  spec.m_time_flags = uint8_t(1 << 1);
  t.format_with_spec(date, time_text, spec);
  EXPECT_EQ(time_text, "12:34:56.7");
  spec.m_time_flags = uint8_t(2 << 1);
  t.format_with_spec(date, time_text, spec);
  EXPECT_EQ(time_text, "12:34:56.78");

  // Unlike format_with_spec, the stream writer accepts an unset spec and returns true. It also
  // fills the caller's spec in, so afterwards the spec is set and paired; a caller that shares a
  // spec must expect it to change.
  date_time_format in_place;
  std::ostringstream s;
  EXPECT_TRUE(write_time_with_spec(s, t, in_place));
  EXPECT_EQ(s.str(), "2020-01-05 12:34:56.789");
  EXPECT_FALSE(in_place.is_unset());
  EXPECT_TRUE(in_place.paired());

  // One spec serves the four calls below, so the later ones work with whatever the first has left
  // in it. A FILETIME of 0 counts as no time and gives empty text.
  date_time_format fresh;
  EXPECT_EQ(filetime_text_with_spec(k_ft, fresh), "2020-01-05 12:34:56.789");
  EXPECT_EQ(filetime_text_with_spec(0, fresh), "");
  EXPECT_TRUE(format_filetime_with_spec(date, time_text, k_ft, fresh));
  EXPECT_EQ(time_text, "12:34:56.789");
  // The strings still hold the text of the successful call above, so the empty result shows that
  // failure clears them.
  EXPECT_FALSE(format_filetime_with_spec(date, time_text, 0, fresh));
  EXPECT_EQ(date + time_text, "");
}

// Goes through the layouts that take no pattern. They differ in year width and in whether a
// fraction is printed, so they cannot be swapped for one another where the text is stored or
// compared.
TEST(TimeFormat, FixedForms) {
  const jx::time t = instant();
  std::string date, time_text;
  t.format_by_flags(date, time_text, true, false, false, true);
  EXPECT_EQ(time_text, "12:34:56.789012300");
  t.format_fixed_seconds(date, time_text, false);
  EXPECT_EQ(date + " " + time_text, "2020-01-05 12:34:56");
  std::wstring wdate, wtime;
  t.format_fixed_wide(wdate, wtime, false);
  EXPECT_EQ(wdate + L" " + wtime, L"2020-01-05 12:34:56.789");

  EXPECT_EQ(stream_text([&](std::ostream& s) { s << t; }), "2020-01-05 12:34:56.789");
  // This writer uses a two-digit year and keeps the milliseconds. The overload for a raw FILETIME
  // must print the same, while write_time_short_year drops the fraction.
  EXPECT_EQ(stream_text([&](std::ostream& s) { write_time_or_zero(s, t); }), "20-01-05 12:34:56.789");
  EXPECT_EQ(stream_text([&](std::ostream& s) { write_filetime_or_zero(s, long64(k_ft)); }), "20-01-05 12:34:56.789");
  EXPECT_EQ(stream_text([&](std::ostream& s) { write_time_short_year(s, t); }), "20-01-05 12:34:56");
  EXPECT_EQ(stream_text([&](std::ostream& s) { write_time_seconds(s, t); }), "2020-01-05 12:34:56");
  std::wostringstream ws;
  write_time_or_zero_wide(ws, t);
  EXPECT_EQ(ws.str(), L"20-01-05 12:34:56.789");
  // Appending keeps the text already in the string and returns the result, hence the surviving "at
  // ".
  std::string appended = "at ";
  EXPECT_EQ(append_time_text(appended, t), "at 2020-01-05 12:34:56.789");

  // Two-digit years of other centuries.
  const jx::time y1999(ft_of(1999, 3, 4), jx::tt_filetime), y2105(ft_of(2105, 3, 4), jx::tt_filetime);
  // The short year is an offset from the century, not a value modulo 100: 1999 gives 99, 2020
  // gives 20 and 2105 gives 105. The field can therefore grow to three characters.
  EXPECT_EQ(stream_text([&](std::ostream& s) { write_time_short_year(s, y1999); }), "99-03-04 00:00:00");
  EXPECT_EQ(stream_text([&](std::ostream& s) { write_time_short_year(s, y2105); }), "105-03-04 00:00:00");

  EXPECT_EQ(filetime_text_by_patterns(k_ft, "dd/mm/yyyy", "hh:mm"), "05/01/2020 12:34");
  // On failure this function leaves the caller's text untouched, whereas format_filetime_with_spec
  // clears it.
  std::string ns = "keep";
  EXPECT_FALSE(filetime_text_ns(ns, 0));
  EXPECT_EQ(ns, "keep");
  EXPECT_TRUE(filetime_text_ns(ns, long64(k_ft)));
  // The nine digits are the seven of the FILETIME in nanoseconds: 7890123 * 100 = 789012300.
  EXPECT_EQ(ns, "2020-01-05 12:34:56.789012300");
}

// A default-constructed record is invalid, and the writers have different placeholders for it: a
// lone space, zeros with dashes, zeros with slashes, or nothing. Code that reads such output back
// has to know which writer produced it.
TEST(TimeFormat, InvalidTime) {
  const jx::time bad;
  std::string date = "x", time_text = "x";
  // The single space is the separator between an empty date and an empty time.
  EXPECT_EQ(stream_text([&](std::ostream& s) { s << bad; }), " ");
  EXPECT_EQ(stream_text([&](std::ostream& s) { write_time_or_zero(s, bad); }), "0000-00-00 00:00:00");
  EXPECT_EQ(stream_text([&](std::ostream& s) { write_time_short_year(s, bad); }), "00/00/00 00:00:00");
  EXPECT_EQ(stream_text([&](std::ostream& s) { write_time_seconds(s, bad); }), "00/00/00 00:00:00");
  EXPECT_FALSE(bad.format_by_pattern(date, time_text, "yyyy-mm-dd", "hh:mm:ss"));
  EXPECT_EQ(date + time_text, "");
  date_time_format spec;
  spec.parse("yyyy-mm-dd", "hh:mm:ss", false);
  EXPECT_FALSE(bad.format_with_spec(date, time_text, spec));
  EXPECT_EQ(date + time_text, "");
  std::ostringstream s;
  EXPECT_FALSE(write_time_with_spec(s, bad, spec));
  EXPECT_EQ(s.str(), "");
  std::string ns;
  // A negative FILETIME is refused just as 0 is, and the string keeps its former, empty value.
  EXPECT_FALSE(filetime_text_ns(ns, -5));
  EXPECT_EQ(ns, "");
}

TEST(TimeFormat, LocaleDate) {
  const char* old = getenv("LC_ALL");
  // The value is copied because the pointer from getenv may stop being valid once setenv changes
  // the variable.
  const std::string saved = old ? old : "";
  setenv("LC_ALL", "C", 1);
  std::string date, time_text;
  // Passing true takes the date from the locale. The C locale writes month/day/two-digit year,
  // while the time keeps its usual form.
  instant().format_fixed(date, time_text, true);
  EXPECT_EQ(date, "01/05/20");
  EXPECT_EQ(time_text, "12:34:56.789");
  // A variable that was unset must be unset again, since setting it to an empty string is not the
  // same state. The checks above use EXPECT, so a mismatch there still reaches this restore.
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

// Stamps join hours and minutes into one group, 1234, with underscores around the other fields. A
// FILETIME of 0 gives a stamp of zeros with the same width, not an empty string.
TEST(TimeFormat, UnderscoredStamps) {
  EXPECT_EQ(stream_text([](std::ostream& s) { write_stamp_underscored(s, k_ft, true); }), "2020_01_05_1234_56_789");
  EXPECT_EQ(stream_text([](std::ostream& s) { write_stamp_underscored(s, 0, true); }), "0000_00_00_0000_00_000");
  EXPECT_EQ(stream_text([](std::ostream& s) { write_stamp_underscored(s, k_ft, false); }), "2020_01_05");
  // With these flags the seconds are left out while the milliseconds stay, so 789 directly follows
  // 1234.
  EXPECT_EQ(stream_text([](std::ostream& s) { format_stamp_underscored(s, k_ft, true, false, true); }),
            "2020_01_05_1234_789");
  std::wostringstream ws;
  write_stamp_underscored_wide(ws, k_ft, true);
  EXPECT_EQ(ws.str(), L"2020_01_05_1234_56_789");
}

TEST(TimeFormat, SmallForms) {
  const jx::time t = instant();
  std::string text;
  EXPECT_TRUE(format_systemtime(text, t.m_st.m_st));
  EXPECT_EQ(text, "01/05/2020 : 12:34:56.789");
  std::ostringstream s;
  // The unusual fill character shows two things: the writers pad with zeros whatever fill the
  // stream has, and they put the caller's fill back afterwards.
  s.fill('*');
  write_date_mdy(s, t, false) << "|";
  write_date_mdy(s, t, true) << "|";
  write_date_iso(s, t) << "|";
  EXPECT_EQ(s.str(), "01/05/2020 : 12:34:56 [ 789 ms ]|01/05/2020|2020-01-05|");
  EXPECT_EQ(s.fill(), '*');
  std::wostringstream ws;
  write_date_mdy_wide(ws, t, false);
  EXPECT_EQ(ws.str(), L"01/05/2020 : 12:34:56 [ 789 ms ]");

  // The upper and lower 32 bits show separately in the text. With a non-zero upper half the lower
  // one is padded to eight digits, so 1 and 1 give 100000001; with a zero upper half a 0 is
  // followed by the unpadded lower half, giving 0x01234.
  const struct {
    ulong64 value;
    const char* text;
  } hex[] = {
      {0x1d5c3c489a97ccbULL, "0x1d5c3c489a97ccb"},
      {0x100000001ULL, "0x100000001"},
      {0x1234, "0x01234"},
  };
  for (const auto& h : hex) {
    std::ostringstream hs;
    // The 10 written afterwards must come out in decimal; if the writer left the stream in hex it
    // would read "a".
    write_hex64(hs, h.value) << " " << 10;
    EXPECT_EQ(hs.str(), std::string(h.text) + " 10");
  }
}

namespace {

// Builds a 16-byte rule with the month at offset 2, the occurrence at 4 and the hour at 6. The
// remaining bytes stay zero, so the rule names no year. Occurrence 5 stands for the last one in
// the month.
byte_array transition(int month, int occurrence, int hour) {
  byte_array b(16, 0);
  b[2] = byte(month);
  b[4] = byte(occurrence);
  b[6] = byte(hour);
  return b;
}

}  // namespace

// The writers must turn a yearless rule into a date of a given year. The year 2020 in the expected
// text has to come from k_ft, since the rule bytes do not contain one.
TEST(TimeFormat, ZoneTransitions) {
  zone_rule rule;
  rule.m_first = transition(3, 5, 2);    // last Sunday of March, 02:00
  rule.m_second = transition(10, 5, 3);  // last Sunday of October, 03:00
  cmd_params opts(k_ft, false);
  opts.m_date_format = "dd/mm/yyyy";
  opts.m_time_format = "hh:mm:ss.xxx";
  opts.m_date_time_format.reset();
  std::ostringstream a, b;
  write_zone_first_transition(rule, a, opts, long64(k_ft));
  write_zone_second_transition(rule, b, opts, long64(k_ft));
  const std::string first = a.str(), second = b.str();
  // The options' patterns, without fraction.
  ASSERT_EQ(first.size(), std::string("29/03/2020 02:00:00").size()) << first;
  // The size assertion above ends the test on a short result, because substr throws when its start
  // lies past the end of the string.
  EXPECT_EQ(first.substr(2, 9), "/03/2020 ");
  EXPECT_EQ(second.substr(2, 9), "/10/2020 ");
  EXPECT_EQ(first.find('.'), std::string::npos);
}
