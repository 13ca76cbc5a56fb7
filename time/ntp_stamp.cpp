// NTP time stamps: conversions to and from FILETIME and SYSTEMTIME, the
// clock, and 32.32 fixed-point arithmetic.
#include "time/ntp_stamp.h"

#include "util/le_bytes.h"
#include "util/random_text.h"

namespace {

// Converts eight-byte NTP stamps to and from FILETIME and SYSTEMTIME and calculates with them.
// FILETIME is the hub: SYSTEMTIME and clock values become FILETIMEs first, filetime_to_ntp turns
// those into stamps, and ntp_to_filetime leads back. Sums and quotients join the two words into
// one 64-bit number, work on that and split it again through stamp_of_fixed or signed_of_fixed.
// The fraction helpers edit the stored bytes instead. A failed conversion to a stamp leaves it all
// zero.
const ulong64 k_100ns_per_second = 10000000ULL;

// The stamp as one 32.32 fixed-point number and back.
ulong64 fixed_value(const profile_stamp& s) { return (ulong64(s.seconds()) << 32) | s.fraction(); }

profile_stamp stamp_of_fixed(ulong64 v) {
  profile_stamp s;
  s.set_seconds(uint32(v >> 32));
  s.set_fraction(uint32(v));
  return s;
}

// Clears the sign of a zero result, which keeps the rule that zero is not negative for the sums
// and quotients built here.
signed_ntp signed_of_fixed(ulong64 v, bool negative) {
  signed_ntp r;
  r.m_stamp = stamp_of_fixed(v);
  r.m_negative = negative && v != 0;
  return r;
}

// v's bytes least significant first.
void memory_bytes(uint32 v, byte out[4]) { put_le32(out, v); }

// The last n (1 to 3) fraction bytes become the first n bytes of v.
void replace_fraction_tail(profile_stamp& stamp, uint32 v, uint32 n) {
  byte src[4];
  memory_bytes(v, src);
  // For n = 2 and v = 0x11223344, bytes 6 and 7 of the stamp become 44 33; the bytes before them
  // stay.
  for (uint32 i = 0; i < n; ++i) stamp.m_bytes[profile_stamp::k_size - n + i] = src[i];
}

void set_fraction_scaled(profile_stamp& stamp, uint32 count, double scale, uint32 fill, uint32 tail) {
  // count x scale stays below 2^55: exact enough in a double and no
  // overflow on the way to 64 bits.
  const ulong64 f = ulong64(double(count) * scale);
  // 300 ms x 4294967.296 gives 0x4CCCCCCC. With a tail of 3 and fill 0x00030201 the fraction ends
  // as 0x4C010203, so only the top byte still comes from the count.
  stamp.set_fraction(uint32(f));
  replace_fraction_tail(stamp, fill, tail);
}

}  // namespace

uint32 profile_stamp::seconds() const { return be32_at(m_bytes + k_seconds_at); }
uint32 profile_stamp::fraction() const { return be32_at(m_bytes + k_fraction_at); }
void profile_stamp::set_seconds(uint32 v) { put_be32(m_bytes + k_seconds_at, v); }
void profile_stamp::set_fraction(uint32 v) { put_be32(m_bytes + k_fraction_at, v); }

ushort16 ntp_swap16(ushort16 v) { return ushort16((v >> 8) | (v << 8)); }
uint32 ntp_swap32(uint32 v) { return __builtin_bswap32(v); }

bool filetime_to_ntp(ulong64 ft, profile_stamp& out) {
  out.clear();
  if (long64(ft) < 0) return false;
  const ulong64 d = ft - ntp::k_epoch_filetime;
  const ulong64 r = d % k_100ns_per_second;
  // The quotient is kept modulo 2^32, so the seconds restart at 0 in February 2036, and
  // ntp_to_filetime maps such a stamp back to the years from 1900.
  out.set_seconds(uint32(d / k_100ns_per_second));
  // r x 2^28 < 2^52: exact in 64 bits.
  out.set_fraction(uint32(((r << 28) / k_100ns_per_second) << 4));
  return true;
}

bool filetime_to_ntp(const ulong64* ft, profile_stamp& out) {
  if (!ft) {
    out.clear();
    return false;
  }
  return filetime_to_ntp(*ft, out);
}

// The largest seconds value gives a FILETIME of about 1.4 x 10^17, well below 2^63, so no stamp
// can overflow here. Going from FILETIME to stamp and back can lose one unit: a remainder of 1
// becomes fraction 416, which truncates to 0 units.
bool ntp_to_filetime(const profile_stamp& stamp, ulong64& ft, double& fraction_100ns) {
  const ulong64 f = stamp.fraction();
  // f x 10^7 < 2^56: the whole 100-ns units exactly, rounded down.
  ft = ulong64(stamp.seconds()) * k_100ns_per_second + ntp::k_epoch_filetime + ((f * k_100ns_per_second) >> 32);
  // Measured from the start of the second, so it overlaps what ft already contains: for fraction
  // 0x80000000, ft includes 5000000 units and this is 5000000.0 as well.
  fraction_100ns = double(f) * 1e7 / 4294967296.0;
  return true;
}

bool ntp_to_filetime(const profile_stamp& stamp, ulong64& ft) {
  double unused;
  return ntp_to_filetime(stamp, ft, unused);
}

ulong64 ntp_to_filetime(const profile_stamp& stamp) {
  ulong64 ft;
  ntp_to_filetime(stamp, ft);
  return ft;
}

profile_stamp stamp_from_filetime(ulong64 ft) {
  profile_stamp s;
  filetime_to_ntp(ft, s);  // clears on failure
  return s;
}

void stamp_from_filetime(ulong64 ft, profile_stamp& out) { out = stamp_from_filetime(ft); }

bool stamp_to_systemtime_ex(const profile_stamp& stamp, systemtime_ex& out) {
  return filetime_to_systemtime_ex(ntp_to_filetime(stamp), out);
}

bool systemtime_to_ntp(const jx::_windows_systemtime& st, profile_stamp& out) {
  const ulong64 ft = systemtime_to_filetime(st);
  // 0 is taken as the failure value of the conversion, so it is not passed on as an instant.
  if (ft == 0) {
    out.clear();
    return false;
  }
  return filetime_to_ntp(ft, out);
}

profile_stamp stamp_from_systemtime(const jx::_windows_systemtime& st) {
  profile_stamp s;
  systemtime_to_ntp(st, s);
  return s;
}

void stamp_from_systemtime(const jx::_windows_systemtime& st, profile_stamp& out) { out = stamp_from_systemtime(st); }

bool systemtime_to_unix(const jx::_windows_systemtime& st, long64& out) {
  const ulong64 ft = systemtime_to_filetime(st);
  return ft != 0 && filetime_to_unix(ft, out);
}

profile_stamp stamp_now() {
  profile_stamp s;
  long64 seconds = 0, microseconds = 0;
  if (!jx::clock_now(seconds, microseconds)) return s;
  const jx::time t(seconds, jx::tt_unix);
  // An unreadable clock or an invalid time leaves the stamp all zero, which print_elapsed and
  // print_profile treat as no start.
  if (t.m_valid) filetime_to_ntp(t.m_filetime, s);
  return s;
}

profile_stamp& get_stamp_now(profile_stamp& out) {
  out = stamp_now();
  return out;
}

// Present-day seconds take 32 of a double's 53 bits, so each operand is already rounded to about
// half a microsecond before the wider subtraction. The order of the arguments does not show in the
// result.
long double stamp_diff_seconds(const profile_stamp& a, const profile_stamp& b) {
  const double scale = 1.0 / 4294967296.0;
  const double x = double(a.seconds()) + double(a.fraction()) * scale;
  const double y = double(b.seconds()) + double(b.fraction()) * scale;
  return x >= y ? static_cast<long double>(x) - y : static_cast<long double>(y) - x;
}

profile_stamp stamp_make(uint32 word0, uint32 word1) {
  profile_stamp s;
  // Least significant byte first: word0 = 0x44332211 is stored as 11 22 33 44, and seconds() then
  // returns 0x11223344.
  put_le32(s.m_bytes + profile_stamp::k_seconds_at, word0);
  put_le32(s.m_bytes + profile_stamp::k_fraction_at, word1);
  return s;
}

bool stamp_less(const profile_stamp& a, const profile_stamp& b) { return fixed_value(a) < fixed_value(b); }

void stamp_sub_seconds(profile_stamp& stamp, uint32 n) {
  const uint32 s = stamp.seconds();
  stamp.set_seconds(s < n ? 0 : s - n);
}

void stamp_add_fraction(profile_stamp& stamp, uint32 v, bool host_order) {
  stamp.set_fraction(stamp.fraction() + (host_order ? v : ntp_swap32(v)));
}

// Reverses the bytes inside each word; the words keep their places, and a second call restores the
// stamp.
profile_stamp stamp_swap(const profile_stamp& stamp) {
  profile_stamp s;
  s.set_seconds(ntp_swap32(stamp.seconds()));
  s.set_fraction(ntp_swap32(stamp.fraction()));
  return s;
}

signed_ntp signed_stamp_swap(const signed_ntp& value) {
  signed_ntp r = value;
  r.m_stamp = stamp_swap(value.m_stamp);
  return r;
}

signed_ntp signed_from_stamp(const profile_stamp& stamp) {
  signed_ntp r;
  r.m_stamp = stamp;
  return r;
}

void signed_from_stamp(const profile_stamp& stamp, signed_ntp& out) { out = signed_from_stamp(stamp); }

bool signed_stamp_less(const signed_ntp& a, const signed_ntp& b) {
  const ulong64 x = fixed_value(a.m_stamp), y = fixed_value(b.m_stamp);
  // The sign flag is a public field, so a zero marked negative can arrive here; it is compared as
  // plain zero.
  const bool an = a.m_negative && x != 0, bn = b.m_negative && y != 0;
  if (an != bn) return an;
  // Among negative values the larger magnitude is the smaller number: -3 sorts before -2.
  return an ? y < x : x < y;
}

signed_ntp signed_stamp_add(const signed_ntp& a, const signed_ntp& b) {
  const ulong64 x = fixed_value(a.m_stamp), y = fixed_value(b.m_stamp);
  if (a.m_negative == b.m_negative) return signed_of_fixed(x + y, a.m_negative);
  // With unlike signs the smaller magnitude is taken from the larger, whose sign wins, so the
  // unsigned subtraction cannot wrap: 1.5 + (-2.25) gives 0.75, negative.
  if (x >= y) return signed_of_fixed(x - y, a.m_negative);
  return signed_of_fixed(y - x, b.m_negative);
}

signed_ntp signed_stamp_sub(const signed_ntp& a, const signed_ntp& b) {
  signed_ntp minus_b = b;
  // Flipping a zero b makes a negative zero for a moment; signed_stamp_add still returns a's
  // value, and signed_of_fixed clears the sign of a zero result.
  minus_b.m_negative = !b.m_negative;
  return signed_stamp_add(a, minus_b);
}

// A SYSTEMTIME that does not convert counts as a zero stamp, so a's value comes back, unlike in
// the FILETIME forms, which then return zero.
signed_ntp stamp_minus_systemtime(const signed_ntp& a, const jx::_windows_systemtime& st) {
  return signed_stamp_sub(a, signed_from_stamp(stamp_from_systemtime(st)));
}

signed_ntp systemtime_plus_stamp(const signed_ntp& a, const jx::_windows_systemtime& st) {
  return signed_stamp_add(signed_from_stamp(stamp_from_systemtime(st)), a);
}

signed_ntp filetime_plus_stamp(const signed_ntp& a, ulong64 ft) {
  profile_stamp s;
  if (!filetime_to_ntp(ft, s)) return signed_ntp();
  return signed_stamp_add(signed_from_stamp(s), a);
}

signed_ntp stamp_minus_filetime(const signed_ntp& a, ulong64 ft) {
  profile_stamp s;
  if (!filetime_to_ntp(ft, s)) return signed_ntp();
  return signed_stamp_sub(a, signed_from_stamp(s));
}

profile_stamp stamp_divide(const profile_stamp& stamp, uint32 n) {
  if (n == 0) return profile_stamp();
  // Dividing the joined value carries the remainder of the seconds into the fraction: 3 s / 2 is
  // 0x300000000 / 2 = 0x180000000, or 1.5 s.
  return stamp_of_fixed(fixed_value(stamp) / n);
}

signed_ntp signed_stamp_divide(const signed_ntp& value, uint32 n) {
  if (n == 0) return signed_ntp();
  // The magnitude is what gets rounded down, so negative quotients round toward zero.
  return signed_of_fixed(fixed_value(value.m_stamp) / n, value.m_negative);
}

void stamp_set_fraction_ns(profile_stamp& stamp, uint32 count, uint32 fill) {
  set_fraction_scaled(stamp, count, 4.294967296, fill, 1);
}

void stamp_set_fraction_us(profile_stamp& stamp, uint32 count, uint32 fill) {
  set_fraction_scaled(stamp, count, 4294.967296, fill, 2);
}

void stamp_set_fraction_ms(profile_stamp& stamp, uint32 count, uint32 fill) {
  set_fraction_scaled(stamp, count, 4294967.296, fill, 3);
}

void stamp_set_fraction_tail(profile_stamp& stamp, uint32 v, uint32 n, bool swap) {
  if (n < 1 || n > 4) n = 1;
  // swap matters only for n = 4; shorter tails take v's bytes in memory order whatever its value.
  if (n < 4) {
    replace_fraction_tail(stamp, v, n);
    return;
  }
  if (swap)
    put_be32(stamp.m_bytes + profile_stamp::k_fraction_at, v);
  else
    put_le32(stamp.m_bytes + profile_stamp::k_fraction_at, v);
}

void stamp_set_fraction_parts(profile_stamp& stamp, uint32 first, uint32 second, uint32 n, bool swap) {
  if (n < 1 || n > 4) n = 4;
  stamp_set_fraction_tail(stamp, first, 4, swap);
  // Must follow the full write above, which would otherwise overwrite the tail. With first
  // 0x44332211, second 0xDDCCBBAA, n = 1 and no swap, the bytes become 11 AA BB CC.
  if (n < 4) replace_fraction_tail(stamp, second, 4 - n);
}

bool fixed_tail_copy(byte* dest4, const byte* src, uint32 src_len, uint32 n) {
  if (n < 2 || n > 4) n = 1;
  if (!dest4 || !src || src_len < n) return false;
  // The first 4 - n destination bytes keep their old content; n = 2 writes only dest4[2] and
  // dest4[3].
  for (uint32 i = 0; i < n; ++i) dest4[4 - n + i] = src[i];
  return true;
}

bool fixed_tail_copy(profile_stamp& stamp, const byte* src, uint32 src_len, uint32 n) {
  return fixed_tail_copy(stamp.m_bytes + profile_stamp::k_fraction_at, src, src_len, n);
}

void fixed_tail_append(const byte* src4, byte_array& out, uint32 n) {
  if (!src4) return;
  if (n < 1 || n > 3) n = 4;
  // src4 must point to four readable bytes, even when fewer are appended.
  out.insert(out.end(), src4 + 4 - n, src4 + 4);
}

void fixed_tail_append(const profile_stamp& stamp, byte_array& out, uint32 n) {
  fixed_tail_append(stamp.m_bytes + profile_stamp::k_fraction_at, out, n);
}

void fixed_split(const profile_stamp& stamp, uint32& integer, uint32& fraction, uint32 n) {
  const byte* p = stamp.m_bytes + profile_stamp::k_fraction_at;
  // Also keeps the shifts below in range: n = 0 or 4 would shift a 32-bit word by 32, which is
  // undefined.
  if (n < 1 || n > 3) {
    integer = le32_at(p);
    fraction = 0;
    return;
  }
  const uint32 word = be32_at(p);
  integer = word >> (8 * (4 - n));
  // Bytes 01 80 00 00 with n = 1 give integer 1 and a left-aligned 0x80000000, returned swapped as
  // 0x00000080.
  fraction = ntp_swap32(word << (8 * n));
}

uint32 fixed_fraction(const profile_stamp& stamp, uint32 n, bool swap) {
  const uint32 word = stamp.fraction();
  const uint32 f = (n >= 1 && n <= 3) ? word << (8 * n) : word;
  return swap ? ntp_swap32(f) : f;
}

void stamp_jitter_fraction(profile_stamp& stamp) {
  const uint32 high = random_byte(1, 15);
  const uint32 low = random_byte(1, 255);
  // Draws of 2 and 5 add 517 units of 2^-32 s, about 0.12 microseconds. When the sum wraps, the
  // seconds stay, so the stamp moves back by almost a second.
  stamp.set_fraction(stamp.fraction() + high * 256 + low);
}

void stamp_randomise(profile_stamp& stamp) {
  const uint32 b = random_byte(2, 255);
  const uint32 s = stamp.seconds();
  // One draw sets both distance and direction: 200 moves the stamp back 200 seconds, 100 moves it
  // forward 100.
  stamp.set_seconds(b >= 128 ? s - b : s + b);
  stamp.set_fraction(random_u32());
}
