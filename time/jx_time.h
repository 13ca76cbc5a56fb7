// Chief header of the time library: jx::time, one instant held in every
// representation at once (FILETIME as the master value, Unix seconds, DOS
// words, a local struct tm and a broken-down UTC date down to picoseconds).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "time/jx_clock.h"
#include "time/jx_local_tm.h"
#include "time/jx_time_calendar.h"
#include "time/jx_time_convert.h"
#include "time/jx_time_types.h"
#include "util/date_time_text.h"
#include "util/output_spec.h"

namespace jx {

class time {
 public:
  long64 m_unix_seconds = 0;  // seconds since 1970-01-01 UTC
  ulong64 m_filetime = 0;     // 100 ns since 1601-01-01 UTC: the master value
  _windows_filetime m_filetime_copy;
  dos_date_time m_dos;  // meaningful for the years 1980 to 2037 only
  struct tm m_tm {};    // local breakdown (current offset, tm_isdst 0)
  systemtime_ex m_st;   // broken-down UTC date
  bool m_valid = false;
  bool m_tm_failed = false;  // the local breakdown failed

  time() = default;

  // Source encodings. A value an encoding rejects, an encoding a
  // constructor does not take, or an instant outside 1900 to 3000 leaves a
  // cleared, invalid record.
  time(ulong64 value, type_time type);
  time(long64 value, type_time type);
  time(double value, type_time type);
  time(const byte_array& bytes, type_time type);
  time(const byte_array& bytes, uint32 offset, type_time type);
  // DOS date word, time word; utc non-zero: the words are UTC, zero: local
  // wall-clock time.
  time(const ushort16* dos_words, int utc);
  // 32-bit Unix seconds; 0 leaves the record invalid.
  explicit time(uint32 unix_seconds);
  explicit time(const _windows_systemtime& st);  // taken as UTC
  time(const struct tm& tm, int utc);
  explicit time(const _windows_filetime& ft);
  // A FILETIME plus a fraction in 100-ns units (below 10 000 000).
  time(long64 filetime, double fraction);
  // Performance counter: tt_qpc (frequency per second) or tt_qpc_us
  // (frequency per microsecond).
  time(ulong64 base_filetime, ulong64 counter_at_base, ulong64 counter_now, ulong64 frequency, type_time type);
  // tt_unix only: signed 32-bit seconds plus microseconds.
  time(uint32 seconds, uint32 microseconds, type_time type);
  // tt_filetime, tt_chrome, tt_firefox, tt_vhd as hexadecimal text; tt_unix
  // as decimal text.
  time(std::string text, type_time type);
  // A value of the encoding an output field spec names by its time tokens
  // ("!TF" FILETIME, "!TU" Unix seconds, "!TS", "!TAA", "!TH", "!TC",
  // "!TMZ"); a spec that was never parsed leaves the record invalid. flag:
  // an Apple time is a double of seconds.
  time(ulong64 value, const output_field_spec& spec, bool flag);
  // A date ("1/2/2003", month first) optionally followed by a blank and a
  // time ("4:05:06", "7:05 pm"); utc non-zero: the text is UTC, zero:
  // local wall-clock time. A text that does not parse leaves the record
  // invalid.
  time(const char* text, int utc);
  // A date in the field order ("YMD", "DMonY", ...) with the separator,
  // optionally followed by a time (after a blank or a "T"); always UTC.
  // After a month name was read the order becomes "YMD".
  time(const char* text, std::string& order, char separator);

  // Clears the Unix seconds, the FILETIME and its copy, the struct tm and
  // both flags; leaves the DOS words and the broken-down date.
  void reset();
  // Derives every representation from the FILETIME; returns the valid flag.
  bool set_from_filetime(ulong64 ft);
  // A broken-down time plus milliseconds, as UTC or as local wall-clock
  // time (then the FILETIME carries the wall-clock reading itself).
  bool set_from_tm(const struct tm& tm, int ms, bool utc);
  bool set_from_filetime_fraction(ulong64 ft, double fraction);
  // Decodes little-endian bytes at the offset by the bytes available.
  bool set_from_bytes(const byte_array& bytes, uint32 offset, type_time type);
  // A value described by an output field's enable byte and flag word
  // (0x8/0x2000 FILETIME, 0x100 SYSTEMTIME, 0x200 Apple absolute time,
  // 0x400 HFS+, 0x10 Unix seconds, 0x800 browser us since 1601, 0x1000
  // browser us since 1970); flag: an Apple time is a double of seconds.
  bool set_from_field_spec(ulong64 value, byte enable, uint32 spec_flags, bool flag);

  static time now();

  // Text forms; every one reads the broken-down UTC date. An invalid
  // record gives empty strings.
  // Date "yyyy-mm-dd" (or "yy-mm-dd", or the locale's date form) and time
  // "hh:mm:ss" with ".mmm" milliseconds or ".nnnnnnnnn" nanoseconds.
  void format_by_flags(std::string& date, std::string& time_text, bool fraction, bool two_digit_year, bool locale_date,
                       bool nanoseconds) const;
  void format_fixed(std::string& date, std::string& time_text, bool locale_date) const;
  void format_fixed_seconds(std::string& date, std::string& time_text, bool locale_date) const;
  void format_fixed_wide(std::wstring& date, std::wstring& time_text, bool locale_date) const;
  // One pattern "date-pattern time-pattern"; empty: format_by_flags.
  bool format_by_combined_pattern(std::string& date, std::string& time_text, const std::string& pattern, bool fraction,
                                  bool two_digit_year, bool locale_date, bool nanoseconds) const;
  // Date patterns such as "yyyy-mm-dd", "mmm dd, yyyy"; time patterns such
  // as "hh:mm:ss.xxx" (one "x" per fraction digit, up to nine).
  bool format_by_pattern(std::string& date, std::string& time_text, const std::string& date_pattern,
                         const std::string& time_pattern) const;
  bool format_by_pattern_no_fraction(std::string& date, std::string& time_text, const std::string& date_pattern,
                                     const std::string& time_pattern) const;
  // Null patterns: format_fixed.
  bool format_with_patterns(std::string& date, std::string& time_text, const char* date_pattern,
                            const char* time_pattern) const;
  // The compiled patterns; an unset spec gives the default form and false.
  bool format_with_spec(std::string& date, std::string& time_text, const date_time_format& spec) const;

  ushort16 year() const { return m_st.m_st.wYear; }
  ushort16 month() const { return m_st.m_st.wMonth; }
  ushort16 day() const { return m_st.m_st.wDay; }
  ushort16 hour() const { return m_st.m_st.wHour; }
  ushort16 minute() const { return m_st.m_st.wMinute; }
  ushort16 second() const { return m_st.m_st.wSecond; }
  uint32 milliseconds(bool round) const;
  ulong64 microseconds(bool round) const;
  ulong64 nanoseconds() const { return m_st.m_nanoseconds; }
  // Valid and the year within the bounds (inclusive).
  bool year_in_window(ushort16 min_year, ushort16 max_year) const;

  bool operator<(const time& o) const { return long64(m_filetime) < long64(o.m_filetime); }
  bool operator<=(const time& o) const { return long64(m_filetime) <= long64(o.m_filetime); }
  bool operator==(const time& o) const { return long64(m_filetime) == long64(o.m_filetime); }
  bool operator!=(const time& o) const { return long64(m_filetime) != long64(o.m_filetime); }
  bool operator>=(const time& o) const { return long64(m_filetime) >= long64(o.m_filetime); }
  bool operator>(const time& o) const { return long64(m_filetime) > long64(o.m_filetime); }

  // Each does nothing on an invalid record; otherwise moves the FILETIME
  // and derives the record again (a result outside FILETIME's range
  // leaves it invalid).
  time& add_months(int32 n);  // 30-day months
  time& add_weeks(int32 n);
  time& add_days(int32 n);
  time& add_hours(int32 n);
  time& add_minutes(int32 n);
  time& add_seconds(int32 n);
  time& add_milliseconds(int32 n);
  time& add_microseconds(int32 n);
  time& subtract_days(int32 n);
  time& add(const time& other);
  time& subtract(const time& other);

 private:
  time& shift(long64 n, long64 unit);
  // Sets the record from a FILETIME computed in wide arithmetic; a value
  // outside 1 to 2^63 - 1 leaves it invalid.
  bool set_checked(__int128 ft);
  void clear_all();
  bool set_from_u64(ulong64 v, type_time type);
  bool set_from_s64(long64 v, type_time type);
};

}  // namespace jx

// FILETIME to the broken-down date; false (output cleared) for a negative
// FILETIME.
bool filetime_to_systemtime_ex(ulong64 ft, systemtime_ex& out);
// The SYSTEMTIME part of the above; the output is untouched on failure.
bool filetime_to_systemtime(ulong64 ft, jx::_windows_systemtime& out);
bool filetime_to_systemtime(const jx::_windows_filetime* ft, jx::_windows_systemtime& out);
// A broken-down time taken as UTC, plus milliseconds; normalises tm_mon in
// the caller's structure. 0 when the instant is outside FILETIME's range.
ulong64 tm_to_filetime(struct tm& tm, ulong64 ms);
ulong64 systemtime_to_filetime(const jx::_windows_systemtime& st);
// The struct tm of a SYSTEMTIME (day of week and milliseconds left out).
struct tm systemtime_to_tm(const jx::_windows_systemtime& st);
// FAT date and time words (years 1980 to 2037; seconds truncated to even).
bool filetime_to_dos(ulong64 ft, dos_date_time& out);
void tm_to_systemtime(const struct tm& tm, jx::_windows_systemtime& out);

// A version-1 UUID (16 bytes, little-endian memory layout): its FILETIME,
// clock sequence and node.
bool guid_v1_time(ulong64& ft, ushort16& clock_seq, byte_array& node, const byte* uuid16);
bool guid_v1_time_from_array(ulong64& ft, ushort16& clock_seq, byte_array& node, const byte_array& bytes,
                             uint32 offset);
// A 16-byte record whose bytes 8 to 15 hold a FILETIME; first and second
// receive the 32-bit words at bytes 0 and 4.
bool record16_time(ulong64& ft, uint32& first, uint32& second, const byte* rec16);
// Decodes a packed time list; returns the bytes consumed, 0 when the list is
// shorter than its header says.
uint32 decode_packed_times(const byte* bytes, uint32 size, std::vector<ulong64>& out);
