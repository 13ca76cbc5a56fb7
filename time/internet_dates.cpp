// ISO 8601 and e-mail dates: both written with their zone and read back
// with it, so that a text always names the instant it was made from.
#include "time/internet_dates.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "time/jx_time_parse.h"
#include "util/date_time_text.h"
#include "util/text_case.h"
#include "util/text_trim.h"

namespace {

// "+hh:mm", "+hhmm" or "+hh" (or "-"), after the sign; false when malformed.
bool read_numeric_zone(const std::string& text, long64& offset_seconds) {
  if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) return false;
  std::string digits;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ':' && i == 3) continue;
    if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
    digits += text[i];
  }
  if (digits.size() != 2 && digits.size() != 4) return false;
  const int hours = atoi(digits.substr(0, 2).c_str());
  const int minutes = digits.size() == 4 ? atoi(digits.substr(2).c_str()) : 0;
  if (hours > 23 || minutes > 59) return false;
  offset_seconds = (long64(hours) * 3600 + minutes * 60) * (text[0] == '-' ? -1 : 1);
  return true;
}

// Removes a zone from the end of an ISO time text: "Z", or a sign and
// digits. The offset is local minus UTC; false for a malformed zone.
bool take_iso_zone(std::string& time_text, long64& offset_seconds) {
  offset_seconds = 0;
  if (!time_text.empty() && (time_text.back() == 'Z' || time_text.back() == 'z')) {
    time_text.pop_back();
    return true;
  }
  const size_t sign = time_text.find_first_of("+-");
  if (sign == std::string::npos) return true;
  if (!read_numeric_zone(time_text.substr(sign), offset_seconds)) return false;
  time_text.erase(sign);
  return true;
}

// The offset of an e-mail zone (local minus UTC); false for a malformed
// numeric zone. Unknown zone names count as UTC.
bool read_mail_zone(const std::string& word, long64& offset_seconds) {
  offset_seconds = 0;
  if (!word.empty() && (word[0] == '+' || word[0] == '-'))
    return word.size() == 5 && read_numeric_zone(word, offset_seconds);
  static const struct {
    const char* name;
    int hours;
  } k_zones[] = {{"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5},
                 {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  std::string lower = word;
  to_lower(lower);
  for (const auto& z : k_zones)
    if (lower == z.name) offset_seconds = long64(z.hours) * 3600;
  return true;
}

// A FILETIME moved from local time at the offset to UTC; 0 when the result
// leaves the FILETIME range.
ulong64 shift_to_utc(ulong64 ft, long64 offset_seconds) {
  if (ft == 0) return 0;
  const __int128 v = __int128(ft) - __int128(offset_seconds) * jx::k_filetime_per_second;
  if (v <= 0 || v > __int128(INT64_MAX)) return 0;
  return ulong64(v);
}

// The FILETIME of a broken-down time at a zone offset, moved to UTC; 0
// when it does not convert.
ulong64 fields_to_utc(uint32 year, uint32 month, uint32 day, int32 hour, int32 minute, int32 second,
                      long64 offset_seconds, ulong64 extra_100ns) {
  struct tm tm {};
  tm.tm_year = int(year) - 1900;
  tm.tm_mon = int(month) - 1;
  tm.tm_mday = int(day);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const ulong64 ft = tm_to_filetime(tm, 0);
  return ft == 0 ? 0 : shift_to_utc(ft + extra_100ns, offset_seconds);
}

bool systemtime_to_utc(jx::_windows_systemtime& st, long64 offset_seconds) {
  if (offset_seconds == 0) return true;
  const ulong64 ft = shift_to_utc(systemtime_to_filetime(st), offset_seconds);
  if (ft == 0 || !filetime_to_systemtime(ft, st)) return false;
  st.wDayOfWeek = 0;
  return true;
}

}  // namespace

bool format_iso8601_utc(long64 unix_seconds, std::string& out, float offset_hours) {
  // A NaN or absurd offset, or one that carries the time out of 64 bits,
  // names no instant.
  if (unix_seconds < 0 || !(std::fabs(offset_hours) < 1e8f)) return false;
  // The offset to whole minutes, as zones are written.
  const long64 offset = long64(offset_hours * 60.0f + (offset_hours < 0 ? -0.5f : 0.5f)) * 60;
  long64 s;
  if (__builtin_add_overflow(unix_seconds, offset, &s) || s < 0) return false;
  long64 year;
  int month, day;
  jx::civil_from_days(s / 86400, year, month, day);
  const long64 sod = s % 86400;
  char buf[64];
  snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d", (long long)year, month, day, int(sod / 3600),
           int(sod / 60 % 60), int(sod % 60));
  out = buf;
  if (offset == 0) {
    out += "Z";
  } else {
    const long64 a = offset < 0 ? -offset : offset;
    snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', int(a / 3600), int(a / 60 % 60));
    out += buf;
  }
  return true;
}

bool format_rfc822_date(std::string& out, long64 unix_seconds, int zone_minutes_west) {
  if (unix_seconds == 0) {
    long64 us = 0;
    jx::clock_now(unix_seconds, us);
  }
  struct tm tm;
  long64 local;
  if (__builtin_sub_overflow(unix_seconds, long64(zone_minutes_west) * 60, &local) || !unix_to_tm(local, tm))
    return false;
  const int a = zone_minutes_west < 0 ? -zone_minutes_west : zone_minutes_west;
  char buf[96];
  snprintf(buf, sizeof buf, "%s, %02d %s %d %02d:%02d:%02d %c%02d%02d", jx::k_day_names[tm.tm_wday % 7], tm.tm_mday,
           jx::k_month_names[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
           zone_minutes_west > 0 ? '-' : '+', a / 60, a % 60);
  out = buf;
  return true;
}

bool format_gmt_date_now(std::string& out) {
  const jx::time now = jx::time::now();
  const jx::_windows_systemtime& st = now.m_st.m_st;
  char buf[96];
  snprintf(buf, sizeof buf, "%s, %d %s %d %02d:%02d:%02d GMT", jx::k_day_names[st.wDayOfWeek % 7], st.wDay,
           month_abbrev(st.wMonth).c_str(), st.wYear, st.wHour, st.wMinute, st.wSecond);
  out = buf;
  return true;
}

ulong64 parse_iso8601(const std::string& text) {
  std::string date = text, time_text;
  const size_t t = text.find('T');
  if (t != std::string::npos) {
    date = text.substr(0, t);
    time_text = text.substr(t + 1);
  }
  long64 offset = 0;
  if (date.empty() || !take_iso_zone(time_text, offset)) return 0;
  std::string order = "YMD";
  uint32 day, month, year;
  if (!parse_date_fields(date.c_str(), order, '-', day, month, year)) return 0;
  int32 hour = 0, minute = 0;
  double seconds = 0.0;
  if (!time_text.empty() && !parse_time_of_day(time_text.c_str(), hour, minute, seconds)) return 0;
  if (!(seconds >= 0.0 && seconds < 2147483647.0))  // also refuses NaN
    return 0;
  const ulong64 ns = ulong64((seconds - int(seconds)) * 1e9 + 0.5);
  return fields_to_utc(year, month, day, hour, minute, int(seconds), offset, ns / 100);
}

ulong64 parse_rfc822_date(const std::string& text) {
  if (text.size() < 20) return 0;
  const size_t comma = text.find(',');
  std::string s = comma == std::string::npos ? text : text.substr(comma + 1);
  trim_whitespace(s);
  // Words: [day name] day month year time [zone].
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = s.find_first_not_of(" \t\r\n", i);
    if (start == std::string::npos) break;
    const size_t end = s.find_first_of(" \t\r\n", start);
    words.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    i = end == std::string::npos ? s.size() : end;
  }
  if (!words.empty() && isalpha(static_cast<unsigned char>(words[0][0])))
    words.erase(words.begin());  // a day name without its comma
  long64 offset = 0;
  if (!words.empty() && words.back().find(':') == std::string::npos) {
    if (!read_mail_zone(words.back(), offset)) return 0;
    words.pop_back();
  }
  if (words.size() != 4) return 0;
  const std::string date = words[0] + "-" + words[1] + "-" + words[2];
  std::string order = "DMonY";
  uint32 day, month, year;
  int32 hour, minute, second;
  if (!parse_date_fields(date.c_str(), order, '-', day, month, year) ||
      !parse_time_of_day_int(words[3].c_str(), hour, minute, second))
    return 0;
  return fields_to_utc(year, month, day, hour, minute, second, offset, 0);
}

bool parse_iso_date_time(const char* text, const std::string& order, char separator, jx::_windows_systemtime& out) {
  if (!text) return false;
  const std::string s = text;
  const size_t t = s.find('T');
  if (t == std::string::npos) return false;
  const std::string date = s.substr(0, t);
  std::string time_text = s.substr(t + 1);
  long64 offset = 0;
  if (!take_iso_zone(time_text, offset)) return false;
  jx::_windows_systemtime st;
  if (!parse_date_time_text(date.c_str(), time_text.c_str(), order, separator, st) || !systemtime_to_utc(st, offset))
    return false;
  out = st;
  return true;
}
