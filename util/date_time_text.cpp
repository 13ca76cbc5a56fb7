/*
 * Turns date and time text into numbers and formats month names and durations.
 * date_time_format::parse compiles a pattern into a separator and flag bits, which the accessors
 * read. parse_date_fields follows an order string from the caller, while parse_date_mdy works out
 * the order from the text itself. The time-of-day parsers share split_time_of_day, which cuts the
 * text into fields, and differ in the units they return. Parsers report failure by returning
 * false, and their outputs are then not meant for use.
 */
#include "util/date_time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <vector>

#include "fileio/text_conversions.h"
#include "util/number_text.h"
#include "util/paths_env.h"
#include "util/text_case.h"
#include "util/text_replace.h"
#include "util/text_trim.h"

namespace {

const char* const k_month_abbrev[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::map<std::string, int32>& month_map() {
  static std::map<std::string, int32> map;
  return map;
}

std::string trimmed_lower(const char* text) {
  std::string s(text);
  trim_whitespace(s);
  return to_lower(s);
}

// Decimal field of a date.
bool read_uint_field(const std::string& field, uint32& value) {
  // The first character after trimming must be a digit, so signs that strtoul would accept are
  // refused. Reading stops at the first non-digit: "12th" gives 12.
  value = 0;
  std::string t = field;
  if (!trim_whitespace(t) || t[0] < '0' || t[0] > '9') return false;
  value = static_cast<uint32>(std::strtoul(t.c_str(), nullptr, 10));
  return true;
}

// The whole field must equal a three-letter key, in any case: "JAN" is found, "January" is not,
// unlike in month_index.
bool lookup_month(std::string field, uint32& month) {
  std::map<std::string, int32>& map = month_map();
  if (map.empty()) fill_month_map(map);
  auto it = map.find(to_lower(field));
  if (it == map.end()) return false;
  month = static_cast<uint32>(it->second);
  return true;
}

// The letter from the order string picks the output to fill; the other two are left as they were.
bool read_date_target(char letter, const std::string& field, uint32& day, uint32& month, uint32& year) {
  switch (letter) {
    case 'D':
      return read_uint_field(field, day);
    case 'M':
      return read_uint_field(field, month);
    case 'Y':
      return read_uint_field(field, year);
    default:
      return false;
  }
}

// The fields of a time of day as both parsers read them.
struct time_fields {
  std::string hour, minute, seconds;
  bool has_seconds = false;
  bool pm = false;
  bool am = false;
};

// Cuts the text at its colons and at an am/pm marker. For "1:05:30 pm" the marker starts at index
// 8 and the blank before it is dropped, so the fields are "1", "05" and "30" with pm set. At least
// one colon and a non-empty minute are required; the hour may be empty.
bool split_time_of_day(const char* text, time_fields& f) {
  if (!text) return false;
  std::string t = trimmed_lower(text);
  size_t c1 = t.find(':');
  if (c1 == std::string::npos) return false;
  size_t c2 = t.find(':', c1 + 1);
  size_t end = t.size();
  size_t m = t.find('m', c1 + 1);
  // Only the first 'm' after the first colon is examined, and whatever follows the marker is
  // ignored.
  if (m != std::string::npos && m > c1 + 1 && (t[m - 1] == 'a' || t[m - 1] == 'p')) {
    f.pm = t[m - 1] == 'p';
    f.am = !f.pm;
    end = m - 1;
    if (end > c1 + 1 && t[end - 1] == ' ') --end;
  }
  f.hour = t.substr(0, c1);
  size_t minute_end = c2 != std::string::npos ? c2 : end;
  if (minute_end < c1 + 1) return false;
  f.minute = t.substr(c1 + 1, minute_end - c1 - 1);
  if (f.minute.empty() || f.minute.size() > 31 || f.hour.size() > 31) return false;
  if (c2 != std::string::npos) {
    if (end < c2 + 1) return false;  // the am/pm marker stands before the second ':'
    f.seconds = t.substr(c2 + 1, end - c2 - 1);
    if (f.seconds.size() > 31) return false;
    f.has_seconds = true;
  }
  return true;
}

// Numbers of a time of day are read as doubles; one outside the target type
// (or not a number) converts to the type's lowest value, as the x86
// conversion gives, instead of being undefined.
int32 double_to_int32(double v) { return (v > -2147483649.0 && v < 2147483648.0) ? static_cast<int32>(v) : INT32_MIN; }

// NaN fails both comparisons and so takes the fallback; -2^63 itself also lands there, with the
// same result.
long64 double_to_long64(double v) {
  return (v > -9223372036854775808.0 && v < 9223372036854775808.0) ? static_cast<long64>(v) : INT64_MIN;
}

// Hour on the 24-hour clock from the 12-hour markers: 12 am is 0, 12 pm is 12.
int32 hour_24(int32 hour, const time_fields& f) {
  // An hour already past 12 is kept, so "13 pm" stays 13 while "3 pm" becomes 15.
  if (f.pm && hour < 12) return hour + 12;
  if (f.am && hour == 12) return 0;
  return hour;
}

}  // namespace

void date_time_format::reset() {
  m_date_separator = 0;
  m_date_flags = 0;
  m_time_flags = 0;
  m_min_year = 1900;
  m_max_year = 2600;
  m_extra_word = 0;
}

// Fields are located by position and their order is derived from those positions. Since everything
// is reset first and filled step by step, a false result can leave a partly compiled format
// behind.
bool date_time_format::parse(const std::string& date_pattern, const std::string& time_pattern, bool paired) {
  reset();
  if (paired) m_time_flags |= 1;
  if (!date_pattern.empty()) {
    const std::string& d = date_pattern;
    if (d.find('/') != std::string::npos)
      m_date_separator = '/';
    else if (d.find('-') != std::string::npos)
      m_date_separator = '-';
    else if (d.find(' ') != std::string::npos)
      m_date_separator = ' ';

    // The longer form is tried first because "mm" is also found inside "mmm"; the year below
    // follows the same rule.
    size_t month = d.find("mmm");
    if (month != std::string::npos) {
      m_date_flags |= DATE_MONTH_NAME;
    } else {
      month = d.find("mm");
      if (month == std::string::npos) return false;
      m_date_flags |= DATE_MONTH_NUMBER;
    }
    size_t year = d.find("yyyy");
    if (year != std::string::npos) {
      m_date_flags |= DATE_YEAR_4;
    } else {
      year = d.find("yy");
      if (year == std::string::npos) return false;
      m_date_flags |= DATE_YEAR_2;
    }
    if (d.find(',') != std::string::npos) m_date_flags |= DATE_COMMA;
    size_t day = d.find("dd");
    if (day == std::string::npos) return false;
    if (day < month && month < year)
      m_date_flags |= DATE_ORDER_DMY;
    else if (month < day && day < year)
      m_date_flags |= DATE_ORDER_MDY;
    else if (year < month && month < day)
      m_date_flags |= DATE_ORDER_YMD;
    else
      return false;
  }
  if (time_pattern.empty()) return true;
  size_t first = time_pattern.find("xxx");
  if (first != std::string::npos) {
    size_t last = time_pattern.rfind('x');
    size_t digits = last - first + 1;
    // Nine is the cap, which fits the four bits above the paired bit. A pattern ending in
    // ".xxxxxx" gives 6, stored as 12, or 13 when paired. Runs shorter than three x's set no
    // digits.
    if (digits > 9) digits = 9;
    m_time_flags = static_cast<uint8_t>((m_time_flags & 1) | (digits << 1));
  }
  return true;
}

std::string month_abbrev(uint32 month) {
  if (month < 1 || month > 12) return std::string();
  return k_month_abbrev[month - 1];
}

// Only the first three letters count, in any case, so "March" and "mar" both give 3; no match
// gives -1.
int32 month_index(const char* name) {
  if (!name || std::strlen(name) < 3) return -1;
  for (int32 i = 0; i < 12; ++i)
    if (strncasecmp(name, k_month_abbrev[i], 3) == 0) return i + 1;
  return -1;
}

void fill_month_map(std::map<std::string, int32>& map) {
  if (!map.empty()) return;
  static const char* const lower[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int32 i = 0; i < 12; ++i) map[lower[i]] = i + 1;
}

// Rewrites order in place, "DMonY" becoming "DMY", and with that the mark of a month name is lost.
// Pass a fresh order string for each call.
bool parse_date_fields(const char* text, std::string& order, char separator, uint32& day, uint32& month, uint32& year) {
  day = month = year = 0;
  if (!text || order.size() < 3) return false;
  std::istringstream in{std::string(text)};
  std::string field;
  if (!std::getline(in, field, separator)) return false;

  // The position must be taken before to_upper, after which "Mon" can no longer be found.
  size_t mon = order.find("Mon");
  to_upper(order);
  replace_first(order, "MON", "M", false);
  if (order.size() < 3) return false;

  if (mon == 0) {
    if (!lookup_month(field, month)) return false;
  } else if (!read_date_target(order[0], field, day, month, year)) {
    return false;
  }

  // Empty fields from repeated separators are skipped, for at most three reads; a field still
  // empty then fails in the lookup below.
  for (int reads = 0; reads < 3; ++reads) {
    if (!std::getline(in, field, separator)) return false;
    if (!field.empty()) break;
  }
  if (mon != std::string::npos && mon >= 1) {
    if (!lookup_month(field, month)) return false;
  } else if (!read_date_target(order[1], field, day, month, year)) {
    return false;
  }

  do {
    if (!std::getline(in, field, separator)) return false;
  } while (field.empty());
  if (!read_date_target(order[2], field, day, month, year)) return false;

  // Two-digit years pivot at 30: 24 becomes 2024, 31 becomes 1931. Years from 100 up are kept as
  // written.
  if (year >= 31 && year <= 99)
    year += 1900;
  else if (year <= 30)
    year += 2000;
  return month <= 12 && day <= 31;
}

// Reads month/day/year, or day/month/year when the second field is a name: "1/15/24" is 15 January
// 2024, and "05-Jan-2024" is 5 January 2024. A '-' anywhere takes precedence over '/' as
// separator.
bool parse_date_mdy(const char* text, uint32& day, uint32& month, uint32& year) {
  day = month = year = 0;
  if (!text) return false;
  // At most 512 bytes are examined, so a longer text is cut rather than read to its end.
  std::string t(text, strnlen(text, 512));
  char sep;
  if (t.find('-') != std::string::npos)
    sep = '-';
  else if (t.find('/') != std::string::npos)
    sep = '/';
  else
    return false;
  size_t s1 = t.find(sep);
  size_t s2 = t.find(sep, s1 + 1);
  if (s2 == std::string::npos) return false;
  std::string f1 = t.substr(0, s1);
  std::string f2 = t.substr(s1 + 1, s2 - s1 - 1);
  if (f1.size() > 2 || f2.size() > 3 || s2 + 1 >= t.size()) return false;

  auto is_digit = [](const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; };
  // A failed month_index gives -1, which becomes 4294967295 as uint32 and is refused by the range
  // test at the end.
  uint32 v1 = is_digit(f1) ? static_cast<uint32>(std::strtoul(f1.c_str(), nullptr, 10))
                           : static_cast<uint32>(month_index(f1.c_str()));
  bool month_name_order = !is_digit(f2);
  uint32 v2 = month_name_order ? static_cast<uint32>(month_index(f2.c_str()))
                               : static_cast<uint32>(std::strtoul(f2.c_str(), nullptr, 10));

  // The year ends at the first blank and after four characters, so a time following the date is
  // ignored.
  std::string y = t.substr(s2 + 1);
  size_t blank = y.find(' ');
  if (blank != std::string::npos) y.erase(blank);
  if (y.size() > 4) y.erase(4);
  if (!is_digit(y)) return false;
  year = static_cast<uint32>(std::strtoul(y.c_str(), nullptr, 10));
  // Only a year written with exactly two characters gets a century; "30" becomes 2030 and "31"
  // becomes 1931.
  if (y.size() == 2) year += year > 30 ? 1900 : 2000;

  if (month_name_order) {
    day = v1;
    month = v2;
  } else {
    month = v1;
    day = v2;
  }
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Fields are converted without range checks, so "25:70" succeeds with 25 and 70. An empty hour
// reads as 0.
bool parse_time_of_day(const char* text, int32& hour, int32& minute, double& seconds) {
  hour = 0;
  minute = 0;
  seconds = 0.0;
  time_fields f;
  if (!split_time_of_day(text, f)) return false;
  hour = hour_24(double_to_int32(std::atof(f.hour.c_str())), f);
  minute = double_to_int32(std::atof(f.minute.c_str()));
  if (f.has_seconds) seconds = std::atof(f.seconds.c_str());
  return true;
}

// Drops the fraction of a second, 30.9 becoming 30. On failure seconds is not written, unlike hour
// and minute, which are zeroed.
bool parse_time_of_day_int(const char* text, int32& hour, int32& minute, int32& seconds) {
  double s = 0.0;
  if (!parse_time_of_day(text, hour, minute, s)) return false;
  seconds = static_cast<int32>(double_to_long64(s));
  return true;
}

// Sums the fields into milliseconds since midnight: "1:05:30.25 pm" is 46800000 + 300000 + 30250 =
// 47130250. An empty hour is refused here.
bool parse_time_of_day_ms(const char* text, int32& milliseconds) {
  milliseconds = 0;
  time_fields f;
  if (!split_time_of_day(text, f) || f.hour.empty()) return false;
  int32 hour = hour_24(double_to_int32(std::atof(f.hour.c_str())), f);
  // Summed modulo 2^64 and kept to 32 bits: out-of-range parts wrap, never overflow.
  ulong64 ms = static_cast<ulong64>(static_cast<long64>(hour) * 3600000);
  // Scaling comes before truncation, so a fractional minute counts: "1.5" adds 90000. The hour was
  // already cut to a whole number.
  ms += static_cast<ulong64>(double_to_long64(std::atof(f.minute.c_str()) * 60000.0));
  if (f.has_seconds) ms += static_cast<ulong64>(double_to_long64(std::atof(f.seconds.c_str()) * 1000.0));
  milliseconds = static_cast<int32>(static_cast<uint32>(ms));
  return true;
}

// The std::locale constructor throws for a name the system does not know, so constructing one is
// the test.
bool locale_name_usable(const char* name) {
  if (!name) return false;
  try {
    std::locale loc(name);
    (void)loc;
    return true;
  } catch (...) {
    return false;
  }
}

// name is empty after the first success as well as after failure, so only the return value tells
// them apart. LC_TIME is tried before LANG.
bool locale_name(std::string& name) {
  name.clear();
  if (locale_name_usable("")) return true;
  name = "%LC_TIME%";
  expand_env_vars(name, false);
  if (locale_name_usable(name.c_str())) return true;
  name = "%LANG%";
  expand_env_vars(name, false);
  if (locale_name_usable(name.c_str())) return true;
  name.clear();
  return false;
}

// Splits into days, hours, minutes and seconds and omits zero parts: 93784 gives "1 day 2 hours 3
// mins 4 secs", 3605 gives "1 hour 5 secs". Zero and 0xFFFFFFFF give an empty string.
std::string format_elapsed_seconds(uint32 seconds) {
  if (seconds == 0 || seconds == 0xFFFFFFFFu) return std::string();
  const uint32 parts[4] = {seconds / 86400, (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60};
  static const char* const units[4] = {" day", " hour", " min", " sec"};
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (parts[i] == 0) continue;
    out += std::to_string(parts[i]);
    out += units[i];
    if (parts[i] > 1) out += 's';
    out += ' ';
  }
  // Each part was written with a trailing blank; the last one is removed.
  if (!out.empty()) out.pop_back();
  return out;
}

// A null pointer gives an empty string.
std::string latin1_cstr_to_utf8(const char* text) {
  std::string out;
  if (text) latin1_to_utf8(out, text);
  return out;
}

// Converts to UTF-8 first, so parse_uint_str alone decides which numbers are accepted. Null gives
// false with value 0.
bool parse_uint_wide(const wchar_t* text, uint32& value) {
  value = 0;
  if (!text) return false;
  return parse_uint_str(wide_to_utf8(std::wstring(text)), value);
}
