// Conversions between raw counts of the timestamp encodings and FILETIME
// (100 ns since 1601-01-01 UTC) or Unix seconds, FILETIME differences,
// offsets between local time and UTC, and daylight-saving rules.
#pragma once

#include <ctime>
#include <string>

#include "time/jx_time_types.h"

// FILETIME to Unix seconds. False for a FILETIME that is negative as signed
// 64-bit. Instants before 1970 give negative seconds, rounded down, so only
// the first second of 1970 gives 0.
bool filetime_to_unix(ulong64 ft, long64& out);

// Raw counts to FILETIME; false (out untouched) when the result lies outside
// 0 to 2^63 - 1.
bool csharp_ticks_to_filetime(ulong64 v, ulong64& out);
bool firefox_to_filetime(long64 v, ulong64& out);
bool chrome_to_filetime(ulong64 v, ulong64& out);
bool unix_to_filetime(ulong64 v, ulong64& out);
bool unix_to_filetime(ulong64 v, jx::_windows_filetime& out);
bool vhd_to_filetime(uint32 v, ulong64& out);
ulong64 filetime_to_vhd(ulong64 ft);
bool snowflake_to_filetime(ulong64 v, ulong64& out);
ulong64 filetime_to_snowflake_ms(ulong64 ft);
// Apple absolute time: seconds below 2^32, nanoseconds from 2^32 up.
bool safari_to_filetime(ulong64 v, ulong64& out);
bool safari_double_to_filetime(double x, ulong64& out);
bool safari_to_unix(ulong64 v, long64& out);
bool safari_double_to_unix(double x, long64& out);
bool chrome_to_unix(ulong64 v, long64& out);
bool firefox_to_unix(long64 v, long64& out);
ulong64 filetime_to_chrome(ulong64 ft);
ulong64 filetime_to_ms(ulong64 ft);
ulong64 ms_to_filetime(ulong64 v);
ulong64 filetime_to_seconds(ulong64 ft);
ulong64 seconds_to_filetime(ulong64 v);
ulong64 filetime_to_minutes(ulong64 ft);
ulong64 minutes_to_filetime(ulong64 v);
ulong64 filetime_plus_ms(ulong64 ft, long64 ms);
// tt_filetime: out = value; tt_unix: out = the value's FILETIME; any other
// type leaves out unchanged.
void filetime_from_type(ulong64& out, ulong64 value, jx::type_time type);
bool store_u64(ulong64 v, ulong64& out);
bool store_words(uint32 low, uint32 high, ulong64& out);
bool always_true();

// Differences |a - b|; false when either is negative as signed 64-bit
// (filetime_diff then leaves out unchanged, the others set it to 0).
bool filetime_diff(ulong64 a, ulong64 b, ulong64& out);
bool filetime_diff_us(ulong64 a, ulong64 b, ulong64& out);
bool filetime_diff_ms(ulong64 a, ulong64 b, ulong64& out);
bool filetime_diff_s_double(ulong64 a, ulong64 b, double& out);
bool filetime_diff_seconds(ulong64 a, ulong64 b, ulong64& out);

ulong64 next_power_of_two(ulong64 v);
// "0x" + high and low 32-bit halves as 8 lowercase hexadecimal digits each.
void u64_to_hex_text(std::string& out, ulong64 v);
// Normalises a broken-down UTC time and gives its seconds since 1970 plus
// 9 h 30 min; false (out = -1) before 1970 or outside 32 bits.
bool tm_normalise_to_unix(const struct tm& tm, long64& out);
// Offset UTC minus local, in seconds, of a broken-down local time.
int utc_offset_of_tm(bool& daylight, const struct tm& tm);
// A FILETIME read as local time, moved to UTC by the current offset; 0 when
// it is not a valid time.
ulong64 local_shift_filetime(ulong64 ft);

// A daylight-saving rule: two transitions (16 bytes each: eight 16-bit
// little-endian fields: year (unused), month, occurrence 1 to 5 (5 = last),
// hour, minute, second, milliseconds, day of week (unused)), a bias, and the
// biases inside and outside the two transitions, all in seconds.
struct zone_rule {
  byte_array m_first;
  byte_array m_second;
  long64 m_bias = 0;
  long64 m_inner_bias = 0;
  long64 m_outer_bias = 0;
};

// The two transition instants in the UTC year of ft (0 = now). False unless
// both transitions hold 16 bytes with a month of 1 to 12.
bool zone_transitions(ulong64& first, ulong64& second, const zone_rule& rule, ulong64 ft);
ulong64 zone_first_transition(const zone_rule& rule, ulong64 ft);
ulong64 zone_second_transition(const zone_rule& rule, ulong64 ft);
ulong64 zone_utc_to_local(ulong64 ft, const zone_rule& rule);
ulong64 zone_local_to_utc(ulong64 ft, const zone_rule& rule);
