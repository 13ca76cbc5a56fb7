// The constructors of jx::time: each source encoding turned into a FILETIME.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/le_bytes.h"
#include "time/jx_time.h"
#include "time/jx_time_parse.h"

namespace {

// FILETIME units of 100 ns in one second. The 128-bit type makes each product with it a 128-bit
// one, even when the other factor is a 64-bit integer.
const __int128 k_e7 = 10000000;

// The FILETIME of an integer value of an encoding, in wide arithmetic so
// that no value wraps into a plausible date. False when the encoding
// rejects the value or takes no integer.
bool integer_filetime(ulong64 raw, bool is_signed, jx::type_time type, __int128& ft) {
  // The same 64 bits read two ways: all ones is -1 when is_signed, otherwise 2^64 - 1.
  // set_from_s64 relies on this when it casts a negative value to ulong64.
  const __int128 v = is_signed ? __int128(long64(raw)) : __int128(raw);
  switch (type) {
    case jx::tt_filetime:
      ft = v;
      return true;
    case jx::tt_chrome:
      ft = v * 10;
      return true;
    case jx::tt_firefox: {
      const long64 s = long64(raw);  // signed in every form
      // Quotient and remainder both carry the sign, so times before 1970 work: -1500000 us gives
      // -10000000 - 5000000 units, which is 1.5 s before the epoch.
      ft = __int128(s / 1000000) * k_e7 + (s % 1000000) * 10 + jx::k_unix_epoch_filetime;
      return true;
    }
    case jx::tt_unix:
      // Zero counts as no time here, so an empty field does not turn into 1970-01-01.
      if (v <= 0) return false;
      ft = v * k_e7 + jx::k_unix_epoch_filetime;
      return true;
    case jx::tt_unix_ms:
      // The test is on whole seconds, so 999 is refused along with zero and negative values, while
      // 1000 is accepted. A value of 1500 adds 10000000 units for the second and 5000000 for the
      // 500 ms.
      if (v / 1000 <= 0) return false;
      ft = (v / 1000) * k_e7 + jx::k_unix_epoch_filetime + (v % 1000) * 10000;
      return true;
    case jx::tt_vhd:
      // Only the low 32 bits count; whatever stands above them is ignored.
      ft = __int128(raw & 0xFFFFFFFFull) * k_e7 + jx::k_vhd_epoch_filetime;
      return true;
    case jx::tt_csharp:
      ft = v - jx::k_csharp_epoch_offset;
      return true;
    case jx::tt_snowflake:
      // The low 22 bits are not part of the time. The shift is done in the form the caller asked
      // for, so a signed negative value stays negative; the milliseconds left over become units of
      // 100 ns.
      ft = (is_signed ? __int128(long64(raw) >> 22) : __int128(raw >> 22)) * 10000 + jx::k_snowflake_epoch_filetime;
      return true;
    // The smallest value read as nanoseconds, 4294967296, lands 4.2949672 s after the epoch: the
    // division by 100 drops what is finer than one FILETIME unit.
    case jx::tt_safari:
      // Seconds while the high word is 0 (or the value negative), else
      // nanoseconds.
      if ((raw >> 32) == 0 || v < 0)
        ft = (v + jx::k_apple_epoch_seconds) * k_e7;
      else
        ft = (v / 1000000000 + jx::k_apple_epoch_seconds) * k_e7 + (v % 1000000000) / 100;
      return true;
    case jx::tt_hfsplus:
      ft = (v + jx::k_hfsplus_epoch_seconds) * k_e7;
      return true;
    case jx::tt_ole:
      // An integer OLE date is whole days and is taken in signed form only. Dates with a time of
      // day come as doubles and go through double_filetime.
      if (!is_signed) return false;
      ft = (v * jx::k_seconds_per_day + jx::k_ole_epoch_seconds) * k_e7;
      return true;
    default:
      return false;
  }
}

// The FILETIME of a double value; false for NaN, infinities, values far
// outside any date, and encodings that take no double.
bool double_filetime(double v, jx::type_time type, __int128& ft) {
  // Written as a negated "less than" because a comparison with NaN is false, so NaN is refused
  // too. The bound also keeps the casts to long64 below within range.
  if (!(std::fabs(v) < 1e15)) return false;
  switch (type) {
    case jx::tt_ole: {
      // The fraction of the day carries the time: 0.5 adds 43200 s to the epoch. The sum is formed
      // in long double, and units finer than 100 ns are cut off by the truncation.
      const long double f = (static_cast<long double>(v) * 86400.0L + jx::k_ole_epoch_seconds) * 1e7L;
      ft = __int128(std::trunc(f));
      return true;
    }
    case jx::tt_safari:
    case jx::tt_unix: {
      // The whole seconds are converted apart from the fraction, so the large epoch is added in
      // integers and costs the fraction no digits. Both parts share the sign: -1.5 gives -1 s and
      // -5000000 units.
      const double s = std::trunc(v);
      const long64 epoch = type == jx::tt_safari ? jx::k_apple_epoch_seconds : jx::k_unix_epoch_seconds;
      ft = (__int128(long64(s)) + epoch) * k_e7 + __int128(long64((v - s) * 1e7));
      return true;
    }
    case jx::tt_unix_ms: {
      const double whole = std::trunc(v);
      // Three parts are added: 1500.25 gives 1 s, then 500 ms as 5000000 units, then 0.25 ms as
      // 2500 units.
      const long64 ms = long64(whole);
      ft = (__int128(ms / 1000) + jx::k_unix_epoch_seconds) * k_e7 + __int128(ms % 1000) * 10000 +
           __int128(long64((v - whole) * 1e4));
      return true;
    }
    default:
      return false;
  }
}

// Checks each field against its own range only. The day is not compared with the length of the
// month, and the year and the day of week are not looked at.
bool systemtime_fields_ok(const jx::_windows_systemtime& st) {
  return st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 && st.wDay <= 31 && st.wHour < 24 && st.wMinute < 60 &&
         st.wSecond < 60 && st.wMilliseconds < 1000;
}

}  // namespace

namespace jx {

// A value the encoding rejects returns before set_checked, so the record keeps its former content;
// the constructors therefore reset it first.
bool time::set_from_u64(ulong64 v, type_time type) {
  __int128 ft;
  if (!integer_filetime(v, false, type, ft)) return false;
  return set_checked(ft);
}

bool time::set_from_s64(long64 v, type_time type) {
  __int128 ft;
  if (!integer_filetime(ulong64(v), true, type, ft)) return false;
  return set_checked(ft);
}

// The result is dropped on purpose of the signature: a constructor can only report a rejected
// value by leaving the record as reset() made it.
time::time(ulong64 value, type_time type) {
  reset();
  set_from_u64(value, type);
}

time::time(long64 value, type_time type) {
  reset();
  set_from_s64(value, type);
}

time::time(double value, type_time type) {
  reset();
  __int128 ft;
  if (double_filetime(value, type, ft)) set_checked(ft);
}

// No reset() is needed here, since set_from_bytes clears the record before it looks at the bytes.
time::time(const byte_array& bytes, type_time type) { set_from_bytes(bytes, 0, type); }

time::time(const byte_array& bytes, uint32 offset, type_time type) { set_from_bytes(bytes, offset, type); }

time::time(const ushort16* w, int utc) {
  reset();
  if (!w) return;
  // w[0] is the date word and w[1] the time word. The date 0x5A21 gives day 1, month 1 and 1980 +
  // 45 = 2025; seven bits of year reach 2107.
  const int day = w[0] & 0x1F;
  const int month = (w[0] >> 5) & 0xF;
  const int year = 1980 + (w[0] >> 9);
  // Seconds are stored in steps of two, so five bits can yield 60 or 62; the check below refuses
  // both.
  const int second = (w[1] & 0x1F) * 2;
  const int minute = (w[1] >> 5) & 0x3F;
  const int hour = w[1] >> 11;
  if (day < 1 || month < 1 || month > 12 || second > 58 || minute > 59 || hour > 23) return;
  struct tm t {};
  t.tm_sec = second;
  t.tm_min = minute;
  t.tm_hour = hour;
  t.tm_mday = day;
  // struct tm counts months from 0 and years from 1900.
  t.tm_mon = month - 1;
  t.tm_year = year - 1900;
  set_from_tm(t, 0, utc != 0);
}

time::time(uint32 unix_seconds) {
  reset();
  // The full unsigned range is taken, so values above INT32_MAX give dates after January 2038.
  // Zero leaves the record reset.
  if (unix_seconds != 0) set_checked(__int128(unix_seconds) * k_e7 + k_unix_epoch_filetime);
}

time::time(const _windows_systemtime& st) {
  reset();
  // The fields are checked before the conversion, and the milliseconds travel separately because
  // struct tm has no place for them.
  if (systemtime_fields_ok(st)) set_from_tm(systemtime_to_tm(st), st.wMilliseconds, true);
}

time::time(const struct tm& t, int utc) {
  reset();
  set_from_tm(t, 0, utc != 0);
}

time::time(const _windows_filetime& ft) {
  reset();
  // The high word is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  set_from_filetime((ulong64(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

time::time(long64 filetime, double fraction) {
  reset();
  set_from_filetime_fraction(ulong64(filetime), fraction);
}

// Adds the counter's advance since the base reading to the base FILETIME. With tt_qpc and a
// frequency of 2000000 the scale is 5, so counters of 1000 and 3000 add 15000 - 5000 = 10000
// units, or 1 ms. A counter_now below counter_at_base moves the time back, and a type other than
// the two counter forms keeps a scale of 0 and yields the base itself.
time::time(ulong64 base_filetime, ulong64 counter_at_base, ulong64 counter_now, ulong64 frequency, type_time type) {
  reset();
  if (frequency == 0) return;
  double scale = 0.0;
  if (type == tt_qpc)
    scale = 1e7 / double(frequency);
  else if (type == tt_qpc_us)
    scale = 10.0 / double(frequency);
  const double a = std::trunc(scale * double(counter_now));
  const double b = std::trunc(scale * double(counter_at_base));
  const double d = a - b;
  // 9e18 lies just below 2^63, so the cast to long64 that follows is defined; NaN fails the test
  // as well.
  if (!(std::fabs(d) < 9e18)) return;
  set_checked(__int128(base_filetime) + __int128(long64(d)));
}

time::time(uint32 seconds, uint32 microseconds, type_time type) {
  reset();
  // The seconds are read as signed 32-bit, so values from 0x80000000 up count as negative and are
  // refused, as zero is.
  if (type != tt_unix || int32(seconds) <= 0) return;
  if (set_from_s64(int32(seconds), tt_unix)) add_microseconds(int32(microseconds));
}

time::time(std::string text, type_time type) {
  reset();
  switch (type) {
    case tt_filetime:
    case tt_chrome:
    case tt_firefox:
    case tt_vhd:
      set_from_u64(hex_text_to_u64(text), type);
      break;
    case tt_unix: {
      const char* s = text.c_str();
      char* end = nullptr;
      // strtoll sets errno on overflow but does not clear it, so an older error would otherwise
      // reject a good number.
      errno = 0;
      const long long v = strtoll(s, &end, 10);
      // The end pointer equals the start when no digits were found. Text after the digits is
      // tolerated, and the value must lie between 1 and INT32_MAX.
      if (end != s && errno == 0 && v > 0 && v <= INT32_MAX) set_from_s64(v, tt_unix);
      break;
    }
    default:
      // Encodings that have no text form leave the record cleared.
      break;
  }
}

// Works from the longest form to the shortest by the number of bytes left after offset. An offset
// at or past the end gives n = 0, so no length test passes and the null p is never read.
bool time::set_from_bytes(const byte_array& bytes, uint32 offset, type_time type) {
  clear_all();
  const size_t n = offset < bytes.size() ? bytes.size() - offset : 0;
  const byte* p = n ? bytes.data() + offset : nullptr;
  if (n >= 16 && (type == tt_systemtime || type == tt_systemtime_local)) {
    _windows_systemtime st;
    st.wYear = le16_at(p);
    st.wMonth = le16_at(p + 2);
    st.wDayOfWeek = le16_at(p + 4);
    st.wDay = le16_at(p + 6);
    st.wHour = le16_at(p + 8);
    st.wMinute = le16_at(p + 10);
    st.wSecond = le16_at(p + 12);
    st.wMilliseconds = le16_at(p + 14);
    if (!systemtime_fields_ok(st)) return false;
    return set_from_tm(systemtime_to_tm(st), st.wMilliseconds, type == tt_systemtime);
  }
  if (n >= 8) {
    // With eight or more bytes left, each path through this switch returns, so the four-byte form
    // below is reached only with 4 to 7 bytes. A tt_unix value with eight bytes left takes all
    // eight as one number.
    const ulong64 v = le64_at(p);
    switch (type) {
      case tt_filetime:
      case tt_chrome:
      case tt_firefox:
      case tt_unix:
      case tt_unix_ms:
      case tt_csharp:
      case tt_snowflake:
        return set_from_u64(v, type);
      case tt_ole: {
        double d;
        // Copying the bits reads them as a double without breaking the aliasing rules.
        memcpy(&d, &v, sizeof d);
        __int128 ft;
        return double_filetime(d, tt_ole, ft) && set_checked(ft);
      }
      case tt_guid: {
        // guid_v1_time reads up to byte 15, so the eight bytes checked above are not enough.
        if (n < 16) return false;
        ulong64 ft;
        ushort16 clock_seq;
        byte_array node;
        return guid_v1_time(ft, clock_seq, node, p) && set_from_filetime(ft);
      }
      case tt_record16: {
        if (n < 16) return false;
        ulong64 ft;
        uint32 first, second;
        return record16_time(ft, first, second, p) && set_from_filetime(ft);
      }
      default:
        return false;
    }
  }
  if (n >= 4) {
    const uint32 v = le32_at(p);
    if (type == tt_unix || type == tt_unix_ms || type == tt_vhd) return set_from_u64(v, type);
  }
  return false;
}

time::time(ulong64 value, const output_field_spec& spec, bool flag) {
  set_from_field_spec(value, spec.parsed ? 1 : 0, uint32(spec.flags) & SPEC_TIME_ENCODING_BITS, flag);
}

bool time::set_from_field_spec(ulong64 value, byte enable, uint32 spec_flags, bool flag) {
  // The flag bits are tested in a fixed order and the first match decides: with both 0x10 and
  // 0x800 set the value is read as tt_unix.
  clear_all();
  if (!enable) return false;
  if (spec_flags & (0x8 | 0x2000)) return set_from_u64(value, tt_filetime);
  if (spec_flags & 0x100) return false;  // eight bytes cannot hold a 16-byte SYSTEMTIME
  if (spec_flags & 0x200) {
    // flag says that value holds the bit pattern of a double rather than an integer.
    if (flag) {
      double d;
      memcpy(&d, &value, sizeof d);
      __int128 ft;
      return double_filetime(d, tt_safari, ft) && set_checked(ft);
    }
    // Always whole seconds. Going through tt_safari would read values of 2^32 and above as
    // nanoseconds.
    return set_checked((__int128(value) + k_apple_epoch_seconds) * k_e7);
  }
  if (spec_flags & 0x400) return set_from_u64(value, tt_hfsplus);
  if (spec_flags & 0x10) return set_from_s64(long64(value), tt_unix);
  if (spec_flags & 0x800) return set_from_u64(value, tt_chrome);
  if (spec_flags & 0x1000) return set_from_s64(long64(value), tt_firefox);
  return false;
}

}  // namespace jx

// ---- raw records ---------------------------------------------------------

bool guid_v1_time(ulong64& ft, ushort16& clock_seq, byte_array& node, const byte* uuid16) {
  // The outputs are emptied before any check, so a failed call leaves no earlier result in them.
  ft = 0;
  clock_seq = 0;
  node.clear();
  if (!uuid16) return false;
  const ulong64 v = le64_at(uuid16);
  // Read as one little-endian number, the first eight bytes have the version in the top four bits
  // and the 60-bit time stamp below it.
  if ((v >> 60) != 1) return false;
  const ulong64 stamp = v & 0x0FFFFFFFFFFFFFFFull;
  // An earlier stamp lies before 1601, and the unsigned subtraction below would wrap to a huge
  // FILETIME.
  if (stamp < jx::k_guid_epoch_offset) return false;
  ft = stamp - jx::k_guid_epoch_offset;
  // The clock sequence is stored high byte first, unlike the time fields, and its top two bits
  // belong to the variant.
  clock_seq = ushort16(((uuid16[8] << 8) | uuid16[9]) & 0x3FFF);
  node.insert(node.end(), uuid16 + 10, uuid16 + 16);
  return true;
}

bool guid_v1_time_from_array(ulong64& ft, ushort16& clock_seq, byte_array& node, const byte_array& bytes,
                             uint32 offset) {
  ft = 0;
  clock_seq = 0;
  node.clear();
  if (bytes.size() < 8) return false;
  size_t at = offset;
  // With offset 0, a leading opening brace (0x7B) is stepped over and the 16 bytes are taken from
  // index 1.
  if (offset == 0 && bytes.size() > 8 && bytes[0] == 0x7B) at = 1;
  // The first comparison guards the second: with at past the end, the unsigned difference would
  // wrap and look large enough.
  if (at > bytes.size() || bytes.size() - at < 16) return false;
  return guid_v1_time(ft, clock_seq, node, bytes.data() + at);
}

// On failure ft is 0, but first and second keep what the caller had in them.
bool record16_time(ulong64& ft, uint32& first, uint32& second, const byte* rec16) {
  ft = 0;
  if (!rec16) return false;
  const ulong64 v = le64_at(rec16 + 8);
  // Building a time from the value serves as the test whether it is a usable FILETIME.
  if (!jx::time(v, jx::tt_filetime).m_valid) return false;
  ft = v;
  first = le32_at(rec16);
  second = le32_at(rec16 + 4);
  return true;
}

// Reverses pack_time_set: a 9-byte header, then one delta for each time except the base. Returns
// the bytes consumed, or 0 with an empty list when the input is refused. Three times with two-byte
// deltas use 9 + 2 * 2 = 13 bytes.
uint32 decode_packed_times(const byte* bytes, uint32 size, std::vector<ulong64>& out) {
  out.clear();
  if (!bytes || size <= 8) return 0;
  const uint32 count = (bytes[0] & 0x7) + 1;
  const uint32 base_index = (bytes[0] >> 3) & 0x7;
  const bool ms_units = (bytes[0] >> 6) != 0;
  const ulong64 base = ulong64(le32_at(bytes + 1)) | (ulong64(le16_at(bytes + 5)) << 32) | (ulong64(bytes[7]) << 48) |
                       (ulong64(bytes[8] & 0xF) << 56);
  const uint32 width = ((bytes[8] >> 4) & 0x7) + 1;
  // A base index outside the list means that the base is not one of the times, so each of them has
  // its own delta.
  const uint32 deltas = base_index < count ? count - 1 : count;
  // Every delta must lie inside the buffer before any is read.
  if (ulong64(deltas) * width > ulong64(size) - 9) return 0;
  uint32 at = 9;
  for (uint32 i = 0; i < count; ++i) {
    if (i == base_index) {
      out.push_back(base);
      continue;
    }
    const byte* p = bytes + at;
    // Advanced before the switch, so a width without a value still steps over its bytes and the
    // returned size stays right.
    at += width;
    ulong64 delta;
    switch (width) {
      case 1:
        delta = p[0];
        break;
      case 2:
        delta = le16_at(p);
        break;
      case 4:
        delta = le32_at(p);
        break;
      case 6:
        delta = ulong64(le32_at(p)) | (ulong64(le16_at(p + 4)) << 32);
        break;
      case 8:
        delta = le64_at(p);
        break;
      default:
        continue;  // widths 3, 5 and 7 carry no value
    }
    // Deltas count back from the base, which pack_time_set picks as the latest time; millisecond
    // deltas are scaled to 100 ns units first.
    out.push_back(base - (ms_units ? delta * 10000 : delta));
  }
  return at;
}
