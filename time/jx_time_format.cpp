// The text forms of jx::time: fixed formats, patterns and the compiled
// patterns of the options record.
#include "time/jx_time_format.h"

#include <cstdarg>
#include <cstdio>
#include <locale>
#include <sstream>

#include "fileio/text_conversions.h"

namespace {

// Turns jx::time values into date and time text along three paths. format_by_flags writes the
// fixed layouts, format_by_pattern searches pattern text for its fields, and format_with_spec
// follows the flags of a compiled date_time_format. Each keeps date and time in separate strings
// and leaves both empty for an invalid time. The stream and string writers below call one of these
// and join the halves with date_and_time, some putting a row of zeros in place of an invalid time.
std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string printf_text(const char* format, ...) {
  char buf[96];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the text at 95 characters and still terminates it, so a long field is shortened
  // and cannot overrun the buffer.
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Used as a divisor to drop digits. An exponent of 0 gives 1, which leaves the value as it is, and
// 10^19 is the largest power that fits in 64 bits.
ulong64 pow10(uint32 n) {
  ulong64 v = 1;
  while (n--) v *= 10;
  return v;
}

// The fraction of the second in n digits, with its leading "."; nothing for
// 0 or more than nine digits. Digits are cut, never rounded.
std::string fraction_text(const jx::time& t, uint32 n) {
  // The coarsest unit that still has n digits is read, then divided down. For n = 2, 123456
  // microseconds / 10^4 gives 12, written ".12"; for n = 7, nanoseconds are divided by 100.
  ulong64 v;
  if (n == 0 || n > 9) return std::string();
  if (n == 3)
    v = t.milliseconds(false);
  else if (n <= 6)
    v = t.microseconds(false) / pow10(6 - n);
  else
    v = t.nanoseconds() / pow10(9 - n);
  // Padding to n digits keeps the leading zeros that give the fraction its value: 5 ms with n = 3
  // is ".005", not ".5".
  return printf_text(".%0*llu", int(n), (unsigned long long)v);
}

std::string two_digits(uint32 v) { return printf_text("%02u", v); }

// The locale's date form ('x') of the broken-down date; false when no
// usable locale is found.
bool locale_date_text(const jx::time& t, std::string& out) {
  std::string name;
  if (!locale_name(name)) return false;
  // The std::locale constructor throws when the library does not know the name. Catching that here
  // lets format_by_flags fall back to its numeric date.
  try {
    std::locale loc(name.c_str());
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0.
    tm.tm_year = t.year() - 1900;
    tm.tm_mon = t.month() - 1;
    tm.tm_mday = t.day();
    tm.tm_hour = t.hour();
    tm.tm_min = t.minute();
    tm.tm_sec = t.second();
    std::ostringstream s;
    s.imbue(loc);
    const std::time_put<char>& put = std::use_facet<std::time_put<char>>(loc);
    put.put(std::ostreambuf_iterator<char>(s), s, ' ', &tm, 'x');
    out = s.str();
    return true;
  } catch (...) {
    return false;
  }
}

std::string date_and_time(const std::string& date, const std::string& time_text) { return date + " " + time_text; }

}  // namespace

namespace jx {

void time::format_by_flags(std::string& date, std::string& time_text, bool fraction, bool two_digit_year,
                           bool locale_date, bool ns_fraction) const {
  date.clear();
  time_text.clear();
  if (!m_valid) return;
  // The locale form wins over two_digit_year. When it fails, date is still empty, because
  // locale_date_text assigns it only on success, and the numeric form below is used.
  if (!(locale_date && locale_date_text(*this, date))) {
    if (two_digit_year) {
      // Taking off 2000 or 1900 gives two digits for the years 1900 to 2099: 2024 becomes 24 and
      // 1999 becomes 99.
      const int y = year() >= 2000 ? year() - 2000 : year() - 1900;
      date = printf_text("%02d-%02d-%02d", y, month(), day());
    } else {
      date = printf_text("%04d-%02d-%02d", year(), month(), day());
    }
  }
  if (!fraction)
    time_text = printf_text("%02d:%02d:%02d", hour(), minute(), second());
  else if (ns_fraction)
    time_text = printf_text("%02d:%02d:%02d.%09llu", hour(), minute(), second(), (unsigned long long)nanoseconds());
  else
    time_text = printf_text("%02d:%02d:%02d.%03u", hour(), minute(), second(), milliseconds(false));
}

void time::format_fixed(std::string& date, std::string& time_text, bool locale_date) const {
  format_by_flags(date, time_text, true, false, locale_date, false);
}

void time::format_fixed_seconds(std::string& date, std::string& time_text, bool locale_date) const {
  format_by_flags(date, time_text, false, false, locale_date, false);
}

void time::format_fixed_wide(std::wstring& date, std::wstring& time_text, bool locale_date) const {
  date.clear();
  time_text.clear();
  std::string d, t;
  format_fixed(d, t, locale_date);
  date = utf8_to_wide(d);
  time_text = utf8_to_wide(t);
}

// The four flags count only when the pattern is empty; otherwise the pattern alone sets the
// layout. A pattern with no blank, slash, hyphen or colon leaves both halves empty, so a valid
// time then gives true with no text.
bool time::format_by_combined_pattern(std::string& date, std::string& time_text, const std::string& pattern,
                                      bool fraction, bool two_digit_year, bool locale_date, bool nanoseconds) const {
  if (pattern.empty()) {
    if (!m_valid) {
      date.clear();
      time_text.clear();
      return false;
    }
    format_by_flags(date, time_text, fraction, two_digit_year, locale_date, nanoseconds);
    return true;
  }
  std::string date_pattern, time_pattern;
  // The split is at the first blank, so the date half of a combined pattern cannot contain one.
  // Date patterns with blanks have to go to format_by_pattern directly.
  const size_t blank = pattern.find(' ');
  if (blank != std::string::npos) {
    date_pattern = pattern.substr(0, blank);
    time_pattern = pattern.substr(blank + 1);
  } else if (pattern.find_first_of("/-") != std::string::npos) {
    date_pattern = pattern;
  } else if (pattern.find(':') != std::string::npos) {
    time_pattern = pattern;
  }
  return format_by_pattern(date, time_text, date_pattern, time_pattern);
}

// The patterns are not copied character by character. They are searched for known fields, whose
// presence and positions select the order, the separator and the digits; other characters in them
// are not carried over, apart from a comma after the day.
bool time::format_by_pattern(std::string& date, std::string& time_text, const std::string& date_pattern,
                             const std::string& time_pattern) const {
  date.clear();
  time_text.clear();
  if (!m_valid) return false;
  const size_t none = std::string::npos;
  if (!date_pattern.empty()) {
    const std::string& p = date_pattern;
    std::string sep = "/";
    if (p.find('/') != none)
      sep = "/";
    else if (p.find('-') != none)
      sep = "-";
    else if (p.find(' ') != none)
      sep = " ";
    // "mm" is also found at the start of "mmm", so M is set for month names too and can serve
    // below as the test for a month and for its order against the day.
    const size_t Y = p.find("yy"), M = p.find("mm"), D = p.find("dd"), N = p.find("mmm");
    const std::string month_text = N != none ? month_abbrev(month()) : two_digits(month());
    const std::string day_text = two_digits(day());
    std::string year_text = printf_text("%04d", year());
    // Only "yy" without "yyyy" shortens the year, keeping its last two digits: 2024 becomes "24".
    if (Y != none && p.find("yyyy") == none) year_text = year_text.substr(year_text.size() - 2);
    const size_t month_pos = N != none ? N : M;
    // Covers the form "mmm dd, yyyy": the separator is a blank, the month comes before the day,
    // and a comma follows the day in the pattern. The comma is then written directly after the day
    // number.
    const bool comma = sep == " " && month_pos != none && D != none && month_pos < D && p.find(',', D) != none;
    // With a field missing there is no order to follow, so the full date is written as
    // month/day/year with slashes, whatever separator the pattern has.
    if (Y == none || M == none || D == none) {
      date = month_text + "/" + day_text + "/" + year_text;
    } else {
      const std::string body = M < D ? month_text + sep + day_text + (comma ? "," : "") : day_text + sep + month_text;
      // The year leads only when the pattern starts with it; in any other position it goes last.
      // For 7 March 2024, "yyyy-mm-dd" gives "2024-03-07" and "dd/mm/yyyy" gives "07/03/2024".
      date = Y == 0 ? year_text + sep + body : body + sep + year_text;
    }
  }
  if (time_pattern.empty()) return true;
  const std::string& p = time_pattern;
  if (p.find("hh:mm") != none) time_text = two_digits(hour()) + ":" + two_digits(minute());
  if (p.find("ss") != none) time_text += ":" + two_digits(second());
  const size_t X = p.find("xxx");
  // The digit count runs from the first x of "xxx" to the last x. In "hh:mm:ss.xxx" these are at 9
  // and 11, giving 3 digits; nine x's give 9. Fewer than three x's in a row give no fraction.
  if (X != none) time_text += fraction_text(*this, uint32(p.rfind('x') - X + 1));
  return true;
}

bool time::format_by_pattern_no_fraction(std::string& date, std::string& time_text, const std::string& date_pattern,
                                         const std::string& time_pattern) const {
  const bool ok = format_by_pattern(date, time_text, date_pattern, time_pattern);
  // fraction_text is the only source of a dot in the time text, so cutting at the first one
  // removes just the fraction.
  const size_t dot = time_text.find('.');
  if (dot != std::string::npos) time_text.erase(dot);
  return ok;
}

bool time::format_with_patterns(std::string& date, std::string& time_text, const char* date_pattern,
                                const char* time_pattern) const {
  // One null pattern is enough to switch both halves to the fixed form. This path returns true
  // even for an invalid time, whose strings are then empty.
  if (!date_pattern || !time_pattern) {
    format_fixed(date, time_text, false);
    return true;
  }
  return format_by_pattern(date, time_text, date_pattern, time_pattern);
}

bool time::format_with_spec(std::string& date, std::string& time_text, const date_time_format& spec) const {
  date.clear();
  time_text.clear();
  if (!m_valid) return false;
  // False here does not mean there is no text: both strings hold the default form, and the result
  // only says that the spec was not used. Callers that need to know whether the time was valid
  // must check m_valid themselves.
  if (spec.is_unset()) {
    format_with_patterns(date, time_text, "yyyy-mm-dd", "hh:mm:ss.xxx");
    return false;
  }
  // A pattern without a separator ("yyyymmdd") compiles to separator 0:
  // its fields are then written next to each other.
  const std::string sep = spec.m_date_separator ? std::string(1, spec.m_date_separator) : std::string();
  const uint8_t f = spec.m_date_flags;
  const std::string month_text = (f & DATE_MONTH_NUMBER) ? two_digits(month()) : month_abbrev(month());
  const std::string day_text = two_digits(day());
  const std::string year_text = (f & DATE_YEAR_4) ? printf_text("%04d", year()) : two_digits(year() % 100);
  // The order flags are tested in this sequence and the first match wins. Year-first order also
  // needs a numeric month; if no case matches, the date stays empty while the time is still
  // written.
  if (f & DATE_ORDER_MDY)
    date = month_text + sep + day_text + sep + year_text;
  else if (f & DATE_ORDER_DMY)
    date = day_text + sep + month_text + sep + year_text;
  else if ((f & DATE_ORDER_YMD) && (f & DATE_MONTH_NUMBER))
    date = year_text + sep + month_text + sep + day_text;
  // Hours, minutes and seconds are written for every spec; only the number of fraction digits
  // varies, and 0 digits leaves out the dot as well.
  time_text = printf_text("%02d:%02d:%02d", hour(), minute(), second()) + fraction_text(*this, spec.fraction_digits());
  return true;
}

}  // namespace jx

std::string& append_time_text(std::string& out, const jx::time& t) {
  std::string d, tt;
  t.format_fixed(d, tt, false);
  out += date_and_time(d, tt);
  return out;
}

std::ostream& operator<<(std::ostream& out, const jx::time& t) {
  std::string d, tt;
  t.format_fixed(d, tt, false);
  return out << date_and_time(d, tt);
}

namespace {

std::string time_or_zero_text(const jx::time& t) {
  if (!t.m_valid) return "0000-00-00 00:00:00";
  std::string d, tt;
  t.format_by_flags(d, tt, true, true, false, false);
  return date_and_time(d, tt);
}

}  // namespace

std::ostream& write_time_or_zero(std::ostream& out, const jx::time& t) { return out << time_or_zero_text(t); }

std::ostream& write_filetime_or_zero(std::ostream& out, long64 filetime) {
  return write_time_or_zero(out, jx::time(filetime, jx::tt_filetime));
}

std::wostream& write_time_or_zero_wide(std::wostream& out, const jx::time& t) {
  return out << utf8_to_wide(time_or_zero_text(t));
}

std::ostream& write_time_short_year(std::ostream& out, const jx::time& t) {
  if (!t.m_valid) return out << "00/00/00 00:00:00";
  std::string d, tt;
  t.format_by_flags(d, tt, false, true, false, false);
  return out << date_and_time(d, tt);
}

std::ostream& write_time_seconds(std::ostream& out, const jx::time& t) {
  if (!t.m_valid) return out << "00/00/00 00:00:00";
  std::string d, tt;
  t.format_by_flags(d, tt, false, false, false, false);
  return out << date_and_time(d, tt);
}

std::string filetime_text_by_patterns(ulong64 filetime, const std::string& date_pattern,
                                      const std::string& time_pattern) {
  const jx::time t(filetime, jx::tt_filetime);
  std::string d, tt;
  // Validity is tested through the formatter's result, so an invalid FILETIME gives an empty
  // string and not the lone blank that joining two empty halves would leave.
  if (!t.format_by_pattern(d, tt, date_pattern, time_pattern)) return std::string();
  return date_and_time(d, tt);
}

bool filetime_text_ns(std::string& out, long64 filetime) {
  static const std::string date_pattern("yyyy-mm-dd");
  static const std::string time_pattern("hh:mm:ss.xxxxxxxxx");
  // Tested before the clear, so for 0 the caller's string keeps its old text.
  if (filetime == 0) return false;
  out.clear();
  const jx::time t(filetime, jx::tt_filetime);
  std::string d, tt;
  if (!t.format_by_pattern(d, tt, date_pattern, time_pattern)) return false;
  out = date_and_time(d, tt);
  return true;
}

bool write_time_with_spec(std::ostream& out, const jx::time& t, date_time_format& spec) {
  if (!t.m_valid) return false;
  // The defaults are compiled into the caller's own object, so it is changed by the call and a
  // later call can use the stored result. They are the same patterns that format_with_spec falls
  // back to.
  if (spec.is_unset()) spec.parse("yyyy-mm-dd", "hh:mm:ss.xxx", true);
  std::string d, tt;
  t.format_with_spec(d, tt, spec);
  out << date_and_time(d, tt);
  return true;
}

std::string filetime_text_with_spec(ulong64 filetime, date_time_format& spec) {
  const jx::time t(filetime, jx::tt_filetime);
  std::ostringstream s;
  if (!write_time_with_spec(s, t, spec)) return std::string();
  return s.str();
}

bool format_filetime_with_spec(std::string& date, std::string& time_text, ulong64 filetime,
                               const date_time_format& spec) {
  date.clear();
  time_text.clear();
  const jx::time t(filetime, jx::tt_filetime);
  if (!t.m_valid) return false;
  // The spec is const and cannot be filled in here, so an unset one gives the default text
  // together with false.
  return t.format_with_spec(date, time_text, spec);
}

namespace {

std::ostream& write_zone_transition(std::ostream& out, ulong64 transition, const cmd_params& opts) {
  const jx::time t(long64(transition), jx::tt_filetime);
  if (!t.m_valid) return out;
  // The options are shared and const, so the pattern compilation and the flag change below are
  // made on a copy.
  date_time_format copy = opts.m_date_time_format;
  if (copy.is_unset()) copy.parse(opts.m_date_format, opts.m_time_format, opts.m_pair_datetime);
  // Clears bits 1 to 4 of the time flags, which removes the fraction digits; the other time flags
  // keep their values.
  copy.m_time_flags = uint8_t(copy.m_time_flags & ~0x1E);
  std::string d, tt;
  t.format_with_spec(d, tt, copy);
  return out << date_and_time(d, tt);
}

}  // namespace

std::ostream& write_zone_first_transition(const zone_rule& rule, std::ostream& out, const cmd_params& opts,
                                          long64 filetime) {
  return write_zone_transition(out, zone_first_transition(rule, ulong64(filetime)), opts);
}

std::ostream& write_zone_second_transition(const zone_rule& rule, std::ostream& out, const cmd_params& opts,
                                           long64 filetime) {
  return write_zone_transition(out, zone_second_transition(rule, ulong64(filetime)), opts);
}
