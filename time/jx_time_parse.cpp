// Reading times back from text.
#include "time/jx_time_parse.h"

#include <cstdlib>
#include <cstring>

#include "fileio/text_conversions.h"
#include "util/date_time_text.h"
#include "util/text_case.h"
#include "util/text_trim.h"

namespace {

// Splits "date time" at the first blank; a text without one is all date and
// the time stays as given.
void split_at_first_blank(const std::string& text, std::string& date, std::string& time_text) {
  // Further blanks stay in the time part: "2024-03-07 10:20 pm" gives "2024-03-07" and "10:20 pm".
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) {
    date = text;
    return;
  }
  date = text.substr(0, blank);
  time_text = text.substr(blank + 1);
}

// The time of day (null or empty: midnight) joined to a date read already.
bool fill_systemtime(jx::_windows_systemtime& out, uint32 day, uint32 month, uint32 year, const char* time_text) {
  int32 hour = 0, minute = 0;
  double seconds = 0.0;
  if (time_text && *time_text && !parse_time_of_day(time_text, hour, minute, seconds)) return false;
  // A field the record cannot hold (negative, huge, not a number) is a
  // parse failure, not a value wrapped into some other time.
  if (hour < 0 || hour > 0xFFFF || minute < 0 || minute > 0xFFFF || !(seconds >= 0.0 && seconds < 65536.0))
    return false;
  // The record is changed only from here on, so a failed parse leaves the caller's value as it
  // was.
  out.clear();
  out.wYear = ushort16(year);
  out.wMonth = ushort16(month);
  out.wDay = ushort16(day);
  out.wHour = ushort16(hour);
  out.wMinute = ushort16(minute);
  const int32 whole = int32(seconds);
  out.wSecond = ushort16(whole);
  out.wMilliseconds = ushort16(int32((seconds - whole) * 1000.0 + 0.5));
  return true;
}

}  // namespace

bool parse_date_time_text(const char* date, const char* time_text, const std::string& order, char separator,
                          jx::_windows_systemtime& out) {
  if (!date || !*date) return false;
  // parse_date_fields gets a copy of the order text, so the caller's string stays as given.
  std::string ord = order;
  uint32 day, month, year;
  // The && matters: day, month and year have no value until parse_date_fields succeeds, and
  // fill_systemtime must not read them before that.
  return parse_date_fields(date, ord, separator, day, month, year) && fill_systemtime(out, day, month, year, time_text);
}

bool parse_date_time_mdy(const char* date, const char* time_text, jx::_windows_systemtime& out) {
  if (!date || !*date) return false;
  uint32 day, month, year;
  return parse_date_mdy(date, day, month, year) && fill_systemtime(out, day, month, year, time_text);
}

// Either text may be null, but not both. Without a date the date fields come from zeros (tm_year
// -1900, tm_mon -1, tm_mday 0), so only the time of day is meaningful then.
bool parse_date_time_to_tm(const char* date, const char* time_text, struct tm& out) {
  if (!date && !time_text) return false;
  uint32 day = 0, month = 0, year = 0;
  if (date && !parse_date_mdy(date, day, month, year)) return false;
  int32 ms = 0;
  if (time_text && !parse_time_of_day_ms(time_text, ms)) return false;
  out = tm();
  out.tm_year = int(year) - 1900;
  out.tm_mon = int(month) - 1;
  out.tm_mday = int(day);
  // Splits milliseconds since midnight: 37230500 gives 10 hours, 20 minutes and 30 seconds. The
  // remaining 500 ms are dropped, as struct tm has no field for them.
  out.tm_hour = ms / 3600000;
  out.tm_min = (ms / 60000) % 60;
  out.tm_sec = (ms / 1000) % 60;
  return true;
}

bool parse_date_time_wide(const wchar_t* date, const wchar_t* time_text, jx::_windows_systemtime& out) {
  const std::string d = date ? wide_to_utf8(date) : std::string();
  const std::string t = time_text ? wide_to_utf8(time_text) : std::string();
  // Empty texts are passed as null, so null and empty behave alike: no date is a failure, no time
  // is midnight.
  return parse_date_time_mdy(d.empty() ? nullptr : d.c_str(), t.empty() ? nullptr : t.c_str(), out);
}

int utc_offset_of_text(bool& daylight, const char* text) {
  if (!text) return 0;
  daylight = false;
  std::string date, time_text = "00:00:00";
  split_at_first_blank(text, date, time_text);
  struct tm tm;
  // Unreadable text gives 0, the same as a true offset of zero, so the result alone cannot tell
  // the two apart.
  if (!parse_date_time_to_tm(date.c_str(), time_text.c_str(), tm)) return 0;
  return utc_offset_of_tm(daylight, tm);
}

// Each half is converted separately because unsigned long has only 32 bits on some platforms,
// Windows among them. "1A2B3C4D5" splits into "1" and "A2B3C4D5" and gives 0x1A2B3C4D5. A leading
// "0x" is accepted by strtoul in base 16.
ulong64 hex_text_to_u64(const std::string& text) {
  auto half = [](const std::string& s) { return ulong64(strtoul(s.c_str(), nullptr, 16)) & 0xFFFFFFFFull; };
  if (text.size() <= 8) return half(text);
  return (half(text.substr(0, text.size() - 8)) << 32) | half(text.substr(text.size() - 8));
}

bool check_date_format_length(int& length, const std::string& pattern) {
  length = 0;
  // Only the length is checked, not the letters: 8 fits "yy-mm-dd" and 10 fits "yyyy-mm-dd".
  if (pattern.size() != 8 && pattern.size() != 10) return false;
  length = int(pattern.size());
  return true;
}

bool check_date_format_length(const std::string& pattern) {
  int length;
  return check_date_format_length(length, pattern);
}

bool check_time_format(int& length, const std::string& pattern) {
  length = 0;
  const size_t n = pattern.size();
  if (n < 8 || n > 18 || pattern.find(':') == std::string::npos) return false;
  // Length 8 is "hh:mm:ss"; 12 to 18 is the same with three to nine x's after the dot. Lengths 9
  // to 11 are refused.
  if (n != 8 && (n < 12 || pattern.find(".xxx") == std::string::npos)) return false;
  length = int(n);
  return true;
}

bool check_time_format(const std::string& pattern) {
  int length;
  return check_time_format(length, pattern);
}

namespace jx {

time::time(const char* text, int utc) {
  reset();
  if (!text) return;
  std::string date, time_text = "00:00:00";
  split_at_first_blank(text, date, time_text);
  // If parsing fails, the object stays as reset left it. Fractions of a second in the text are
  // lost, because struct tm carries whole seconds and 0 is passed for the milliseconds.
  if (parse_date_time_to_tm(date.c_str(), time_text.c_str(), m_tm)) set_from_tm(m_tm, 0, utc != 0);
}

time::time(const char* text, std::string& order, char separator) {
  reset();
  if (!text) return;
  const std::string s = text;
  std::string date, time_text = "00:00:00";
  if (separator == ' ') {
    // The date itself contains blanks here, so the time is looked for from the end: "07 03 2024
    // 10:20:30" is cut at its last blank.
    const size_t last = s.rfind(' ');
    if (last == std::string::npos) {
      date = s;
    } else {
      std::string tail = s.substr(last + 1);
      trim_whitespace(tail);
      if (!tail.empty() && tail[0] >= '0' && tail[0] <= '9') {
        // A number without ':' is the last date field, not a time.
        if (tail.find(':') == std::string::npos) {
          date = s;
        } else {
          date = s.substr(0, last);
          time_text = s.substr(last + 1);
        }
      } else {
        // The last word is a zone name: the time is the word before
        // it. Without an earlier blank the text is a date and the
        // zone word.
        // An "am" or "pm" ends the time instead.
        to_lower(tail);
        const bool meridian = tail == "am" || tail == "pm";
        // With the blank at index 0, last - 1 would wrap to the largest size_t and the search
        // would find that same blank again.
        const size_t before = last == 0 ? std::string::npos : s.rfind(' ', last - 1);
        if (before == std::string::npos) {
          date = s.substr(0, last);
        } else {
          date = s.substr(0, before);
          // For "03 07 2024 10:20 pm" the time keeps its "pm"; for a zone word, as in "03 07 2024
          // 10:20 UTC", it ends before that word. The zone name is dropped and has no effect on
          // the result.
          time_text = meridian ? s.substr(before) : s.substr(before, last - before);
        }
      }
    }
  } else {
    size_t cut = s.find(' ');
    // 'T' is tried only when there is no blank, for forms such as "2024-03-07T10:20:30".
    if (cut == std::string::npos) cut = s.find('T');
    if (cut == std::string::npos) {
      date = s;
    } else {
      date = s.substr(0, cut);
      time_text = s.substr(cut + 1);
    }
  }
  // An order containing "Mon" is resolved first and the date rewritten in numbers as
  // year/month/day. Order and separator must change with it to match the new text; order is the
  // caller's string, so the caller sees "YMD" afterwards.
  if (order.find("Mon") != std::string::npos) {
    std::string ord = order;
    uint32 day, month, year;
    if (!parse_date_fields(date.c_str(), ord, separator, day, month, year)) return;
    date = std::to_string(year) + "/" + std::to_string(month) + "/" + std::to_string(day);
    order = "YMD";
    separator = '/';
  }
  _windows_systemtime st;
  if (!parse_date_time_text(date.c_str(), time_text.c_str(), order, separator, st)) return;
  // The milliseconds are passed separately because struct tm cannot hold them.
  set_from_tm(systemtime_to_tm(st), st.wMilliseconds, true);
}

}  // namespace jx
