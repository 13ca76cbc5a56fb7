// NTP time stamps: 32-bit seconds since 1900-01-01 00:00 UTC and a 32-bit
// binary fraction of a second (units of 2^-32 s), both big-endian, as the
// Network Time Protocol carries them. The profile timers take stamps with
// stamp_now and measure with stamp_diff_seconds; the timestamp scanner
// decodes NTP values with ntp_to_filetime. Signed stamps carry durations.
#pragma once

#include "time/jx_time.h"
#include "util/byte_array.h"

// Eight bytes: seconds (bytes 0 to 3) and fraction (bytes 4 to 7), both
// big-endian.
struct profile_stamp {
  enum : uint32 { k_seconds_at = 0, k_fraction_at = 4, k_size = 8 };
  byte m_bytes[k_size] = {0, 0, 0, 0, 0, 0, 0, 0};

  // The two words in host order.
  uint32 seconds() const;
  uint32 fraction() const;
  void set_seconds(uint32 v);
  void set_fraction(uint32 v);
  bool is_zero() const { return seconds() == 0 && fraction() == 0; }
  void clear() { set_seconds(0), set_fraction(0); }
};

// A stamp as a magnitude plus a sign (true = negative); durations and
// differences. A zero value is never negative.
struct signed_ntp {
  profile_stamp m_stamp;
  bool m_negative = false;
};

namespace ntp {
// FILETIME of 1900-01-01 00:00:00 UTC.
const ulong64 k_epoch_filetime = 94354848000000000ULL;
}  // namespace ntp

ushort16 ntp_swap16(ushort16 v);
uint32 ntp_swap32(uint32 v);

// Conversions.
// out is cleared first; false for a FILETIME negative as signed 64-bit. The
// fraction keeps 28 bits (its lowest four bits are 0).
bool filetime_to_ntp(ulong64 ft, profile_stamp& out);
bool filetime_to_ntp(const ulong64* ft, profile_stamp& out);  // false for null
// Always true. ft = seconds x 10^7 + the NTP epoch + the fraction in whole
// 100-ns units (truncated); fraction_100ns receives the sub-second part in
// 100-ns units with its own fraction.
bool ntp_to_filetime(const profile_stamp& stamp, ulong64& ft, double& fraction_100ns);
bool ntp_to_filetime(const profile_stamp& stamp, ulong64& ft);
ulong64 ntp_to_filetime(const profile_stamp& stamp);
// filetime_to_ntp, or an all-zero stamp when it fails.
profile_stamp stamp_from_filetime(ulong64 ft);
void stamp_from_filetime(ulong64 ft, profile_stamp& out);
bool stamp_to_systemtime_ex(const profile_stamp& stamp, systemtime_ex& out);
// A SYSTEMTIME (UTC) as a stamp; zeros when it does not convert.
profile_stamp stamp_from_systemtime(const jx::_windows_systemtime& st);
void stamp_from_systemtime(const jx::_windows_systemtime& st, profile_stamp& out);
bool systemtime_to_ntp(const jx::_windows_systemtime& st, profile_stamp& out);
bool systemtime_to_unix(const jx::_windows_systemtime& st, long64& out);

// Clock and timing. stamp_now reads whole seconds of the library's clock
// (jx::clock_now), so its fraction is always 0; all zero when the clock
// cannot be read.
profile_stamp stamp_now();
profile_stamp& get_stamp_now(profile_stamp& out);
// |a - b| in seconds.
long double stamp_diff_seconds(const profile_stamp& a, const profile_stamp& b);

// Arithmetic and comparison. Words are worked on in host order; a fraction
// carries into the seconds only where stated.
// The two words stored as they are in memory (already in network order).
profile_stamp stamp_make(uint32 word0, uint32 word1);
bool stamp_less(const profile_stamp& a, const profile_stamp& b);
// Seconds minus n, or 0 when the seconds are below n; the fraction stays.
void stamp_sub_seconds(profile_stamp& stamp, uint32 n);
// fraction += v modulo 2^32, no carry; host_order false: v is big-endian.
void stamp_add_fraction(profile_stamp& stamp, uint32 v, bool host_order);
profile_stamp stamp_swap(const profile_stamp& stamp);
signed_ntp signed_stamp_swap(const signed_ntp& value);
signed_ntp signed_from_stamp(const profile_stamp& stamp);
void signed_from_stamp(const profile_stamp& stamp, signed_ntp& out);
bool signed_stamp_less(const signed_ntp& a, const signed_ntp& b);
// Exact sign-magnitude sums and differences of 32.32 values (the seconds
// wrap modulo 2^32 when a sum overflows them).
signed_ntp signed_stamp_add(const signed_ntp& a, const signed_ntp& b);
signed_ntp signed_stamp_sub(const signed_ntp& a, const signed_ntp& b);
signed_ntp stamp_minus_systemtime(const signed_ntp& a, const jx::_windows_systemtime& st);
signed_ntp systemtime_plus_stamp(const signed_ntp& a, const jx::_windows_systemtime& st);
// All zero when the FILETIME does not convert.
signed_ntp filetime_plus_stamp(const signed_ntp& a, ulong64 ft);
signed_ntp stamp_minus_filetime(const signed_ntp& a, ulong64 ft);
// The 32.32 value divided by n, rounded down (the seconds' remainder goes
// into the fraction in 2^-32 units); all zero for n = 0. The signed form
// keeps the sign (a zero result is not negative).
profile_stamp stamp_divide(const profile_stamp& stamp, uint32 n);
signed_ntp signed_stamp_divide(const signed_ntp& value, uint32 n);

// Fraction precision and fill. "Memory order" of a 32-bit value below means
// its bytes least significant first.
// fraction = trunc(count x 4.294967296) (ns), x 4294.967296 (us) or
// x 4294967.296 (ms), modulo 2^32; then its last 1, 2 or 3 bytes become the
// first 1, 2 or 3 bytes of fill in memory order.
void stamp_set_fraction_ns(profile_stamp& stamp, uint32 count, uint32 fill);
void stamp_set_fraction_us(profile_stamp& stamp, uint32 count, uint32 fill);
void stamp_set_fraction_ms(profile_stamp& stamp, uint32 count, uint32 fill);
// n outside 1 to 4 counts as 1. n = 1 to 3: the last n fraction bytes become
// the first n bytes of v in memory order; n = 4: the fraction bytes become
// v's bytes in memory order, or in reverse order (v as a big-endian word)
// when swap is set.
void stamp_set_fraction_tail(profile_stamp& stamp, uint32 v, uint32 n, bool swap);
// n outside 1 to 4 counts as 4. The fraction becomes first (as by
// stamp_set_fraction_tail with 4), then for n < 4 its last 4 - n bytes come
// from second.
void stamp_set_fraction_parts(profile_stamp& stamp, uint32 first, uint32 second, uint32 n, bool swap);
// The last n of the four destination bytes receive the first n source bytes
// (n outside 2 to 4 counts as 1); false, nothing copied, when the source
// holds fewer than n bytes.
bool fixed_tail_copy(byte* dest4, const byte* src, uint32 src_len, uint32 n);
bool fixed_tail_copy(profile_stamp& stamp, const byte* src, uint32 src_len, uint32 n);
// Appends the last n of the four bytes (n outside 1 to 3 counts as 4).
void fixed_tail_append(const byte* src4, byte_array& out, uint32 n);
void fixed_tail_append(const profile_stamp& stamp, byte_array& out, uint32 n);
// The fraction word (bytes 4 to 7) as a fixed-point number with n integer
// bytes (n = 1 to 3): integer = the first n bytes big-endian, right-aligned;
// fraction = the other 4 - n bytes left-aligned in 32 bits, then
// byte-swapped. Any other n: integer = bytes 4 to 7 in memory order,
// fraction 0.
void fixed_split(const profile_stamp& stamp, uint32& integer, uint32& fraction, uint32 n);
// The left-aligned fraction of fixed_split for n = 1 to 3 (not swapped), else
// bytes 4 to 7 big-endian; byte-swapped when swap is set.
uint32 fixed_fraction(const profile_stamp& stamp, uint32 n, bool swap);

// Randomisation (util/random_text.h).
// fraction += random_byte(1, 15) x 256 + random_byte(1, 255), modulo 2^32.
void stamp_jitter_fraction(profile_stamp& stamp);
// b = random_byte(2, 255): seconds - b when b >= 128, else seconds + b
// (modulo 2^32); fraction = random_u32().
void stamp_randomise(profile_stamp& stamp);
