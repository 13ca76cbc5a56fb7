/*
 * Checks 64-bit NTP stamps, 32 bits of seconds since 1900 and 32 bits of binary fraction, and the
 * text printed from them. Small builders turn plain numbers into stamps, which then go through
 * conversion, arithmetic, byte filling, randomising and printing. Where rounding matters, the
 * inputs are written to a file, a python script works out the answers in big integers, and its
 * output lines are matched to the inputs by position, so both sides must keep the same order.
 * Tests that read the current time first pin it with a scoped clock.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/test_guard.h"
#include "tests/time/time_test_util.h"
#include "time/ntp_stamp.h"
#include "time/profile_print.h"
#include "util/le_bytes.h"

namespace {

using time_test::ft_of;

// FILETIME of 1900-01-01 in 100 ns ticks since 1601: 109207 days x 86400 s x 10^7. It is the zero
// point of a stamp.
const ulong64 k_epoch = 94354848000000000ULL;
const ulong64 k_ntp_unix = 2208988800ULL;  // seconds from 1900 to 1970

// Takes both words as ordinary host integers; the setters store them big-endian in m_bytes, so
// expectations can be written as plain numbers.
profile_stamp stamp_of(uint32 seconds, uint32 fraction) {
  profile_stamp s;
  s.set_seconds(seconds);
  s.set_fraction(fraction);
  return s;
}

// The value is sign and magnitude, not two's complement: minus 1.25 s is seconds 1, fraction
// 0x40000000 and the flag set.
signed_ntp signed_of(uint32 seconds, uint32 fraction, bool negative) {
  signed_ntp v;
  v.m_stamp = stamp_of(seconds, fraction);
  v.m_negative = negative;
  return v;
}

// Runs a python script over lines of input; returns its output lines.
std::vector<std::string> python_lines(const std::string& script, const std::string& input) {
  const std::string dir = nesk_test::make_temp_dir("ntp");
  const std::string path = dir + "/in.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before python opens it.
  std::ofstream(path) << input;
  std::string out;
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns one. Callers compare the line count before indexing the result.
  EXPECT_EQ(nesk_test::run_capture({"python3", "-c", script, path}, out), 0);
  return nesk_test::split_lines(out);
}

}  // namespace

TEST(NtpStamp, ConversionExamples) {
  profile_stamp s = stamp_of(1, 1);
  EXPECT_TRUE(filetime_to_ntp(k_epoch, s));
  for (byte b : s.m_bytes) EXPECT_EQ(b, 0);
  // Half a second is 5000000 ticks, and half of 2^32 is 0x80000000.
  EXPECT_TRUE(filetime_to_ntp(k_epoch + 5000000, s));
  EXPECT_EQ(s.seconds(), 0u);
  EXPECT_EQ(s.fraction(), 0x80000000u);
  EXPECT_EQ(s.m_bytes[4], 0x80);  // big-endian in memory

  // Starts from a nonzero stamp so that the zero check shows a refused FILETIME clears the output
  // instead of leaving the old value.
  s = stamp_of(1, 1);
  EXPECT_FALSE(filetime_to_ntp(1ULL << 63, s));
  EXPECT_TRUE(s.is_zero());
  EXPECT_FALSE(filetime_to_ntp(static_cast<const ulong64*>(nullptr), s));
  EXPECT_TRUE(stamp_from_filetime(ulong64(-1)).is_zero());

  ulong64 ft = 0;
  double fraction = 0;
  // 1.5 s after 1900 is the epoch plus 15000000 ticks. The double receives only the part below a
  // second, also in ticks, hence 5000000.
  EXPECT_TRUE(ntp_to_filetime(stamp_of(1, 0x80000000), ft, fraction));
  EXPECT_EQ(ft, 94354848015000000ULL);
  EXPECT_DOUBLE_EQ(fraction, 5000000.0);

  // SYSTEMTIME forms.
  jx::_windows_systemtime st;
  st.wYear = 2020;
  st.wMonth = 1;
  st.wDay = 5;
  st.wHour = 12;
  st.wMinute = 34;
  st.wSecond = 56;
  st.wMilliseconds = 500;
  // Unix second 1578227696 plus 2208988800 is 3787216496, which is 0xE1BC5670; 500 ms is half of
  // 2^32.
  const profile_stamp from_st = stamp_from_systemtime(st);
  EXPECT_EQ(from_st.seconds(), 0xE1BC5670u);
  EXPECT_EQ(from_st.fraction(), 0x80000000u);
  long64 unix_seconds = 0;
  EXPECT_TRUE(systemtime_to_unix(st, unix_seconds));
  EXPECT_EQ(unix_seconds, 1578227696);
  systemtime_ex ex;
  EXPECT_TRUE(stamp_to_systemtime_ex(from_st, ex));
  EXPECT_EQ(ex.m_st.wYear, 2020);
  EXPECT_EQ(ex.m_st.wMilliseconds, 500);
  jx::_windows_systemtime bad;  // month 0
  EXPECT_TRUE(stamp_from_systemtime(bad).is_zero());
  EXPECT_FALSE(systemtime_to_ntp(bad, s));
}

// Random FILETIMEs of 1900 to 2035: the stamp's words equal python's exact
// 32.32 arithmetic and the way back lands within 100 ns.
TEST(NtpStamp, RandomFiletimesRoundTripAgainstPython) {
  std::mt19937_64 rng(1900);
  const ulong64 lo = k_epoch, hi = ft_of(2035, 12, 31, 23, 59, 59, 999);
  std::uniform_int_distribution<ulong64> pick(lo, hi);
  // Fixed edge cases come before the random ones: the epoch itself, one tick after it, the last
  // tick of the first second, and the top of the range.
  std::vector<ulong64> fts = {lo, lo + 1, lo + 9999999, hi};
  while (fts.size() < 10000) fts.push_back(pick(rng));
  std::ostringstream in;
  for (ulong64 ft : fts) in << ft << "\n";
  // The fraction is cut to 28 bits and then multiplied by 16, so its low four bits are zero. One
  // tick gives 2^28 / 10^7 = 26, stored as 416; on the way back 416 x 10^7 >> 32 is 0, so that
  // tick is lost.
  const char* script =
      "import sys\n"
      "E=94354848000000000\n"
      "for l in open(sys.argv[1]):\n"
      "  d=int(l)-E; s,r=divmod(d,10**7); f=(r*2**28//10**7)*16\n"
      "  print(s, f, s*10**7+E+(f*10**7>>32))\n";
  const std::vector<std::string> lines = python_lines(script, in.str());
  ASSERT_EQ(lines.size(), fts.size());
  for (size_t i = 0; i < fts.size(); ++i) {
    std::istringstream want(lines[i]);
    ulong64 seconds, fraction, back;
    want >> seconds >> fraction >> back;
    profile_stamp s;
    ASSERT_TRUE(filetime_to_ntp(fts[i], s));
    ASSERT_EQ(s.seconds(), seconds) << fts[i];
    ASSERT_EQ(s.fraction(), fraction) << fts[i];
    const ulong64 ft = ntp_to_filetime(s);
    ASSERT_EQ(ft, back) << fts[i];
    // The subtraction is unsigned, so a result later than the input would wrap to a huge number
    // and fail too. The way back may lose one tick but may not gain any.
    ASSERT_LE(fts[i] - ft, 1u) << fts[i];
  }
}

TEST(NtpStamp, SignedArithmetic) {
  struct sub_case {
    signed_ntp a, b, want;
  };
  // In decimal: 1.25 - 2.5 = -1.25, -1 - -3 = 2, -1 - 2 = -3, 2.5 - 2.5 = 0 and 1.75 - -0.5 =
  // 2.25. The fourth case also fixes that a zero result is not negative.
  const std::vector<sub_case> cases = {
      {signed_of(1, 0x40000000, false), signed_of(2, 0x80000000, false), signed_of(1, 0x40000000, true)},
      {signed_of(1, 0, true), signed_of(3, 0, true), signed_of(2, 0, false)},
      {signed_of(1, 0, true), signed_of(2, 0, false), signed_of(3, 0, true)},
      {signed_of(2, 0x80000000, false), signed_of(2, 0x80000000, false), signed_of(0, 0, false)},
      {signed_of(1, 0xC0000000, false), signed_of(0, 0x80000000, true), signed_of(2, 0x40000000, false)},
  };
  for (const sub_case& c : cases) {
    const signed_ntp r = signed_stamp_sub(c.a, c.b);
    EXPECT_EQ(r.m_stamp.seconds(), c.want.m_stamp.seconds());
    EXPECT_EQ(r.m_stamp.fraction(), c.want.m_stamp.fraction());
    EXPECT_EQ(r.m_negative, c.want.m_negative);
  }
  // 1.5 + 1.5 = 3: the two half fractions overflow 32 bits, and the carry must reach the seconds.
  const signed_ntp sum = signed_stamp_add(signed_of(1, 0x80000000, false), signed_of(1, 0x80000000, false));
  EXPECT_EQ(sum.m_stamp.seconds(), 3u);
  EXPECT_EQ(sum.m_stamp.fraction(), 0u);

  EXPECT_TRUE(signed_stamp_less(signed_of(1, 0, true), signed_of(0, 0, false)));
  // Among negative values the larger magnitude is the smaller number: -3 is less than -1.
  EXPECT_TRUE(signed_stamp_less(signed_of(3, 0, true), signed_of(1, 0, true)));
  EXPECT_TRUE(signed_stamp_less(signed_of(1, 0, false), signed_of(1, 1, false)));
  EXPECT_FALSE(signed_stamp_less(signed_of(1, 0, false), signed_of(1, 0, false)));
  EXPECT_TRUE(stamp_less(stamp_of(1, 5), stamp_of(2, 0)));
  EXPECT_FALSE(stamp_less(stamp_of(2, 0), stamp_of(1, 0xFFFFFFFF)));

  // Taking 7 from 5 stops at zero instead of wrapping to about 2^32, and the fraction is left
  // alone.
  profile_stamp s = stamp_of(5, 0x1234);
  stamp_sub_seconds(s, 7);
  EXPECT_EQ(s.seconds(), 0u);
  EXPECT_EQ(s.fraction(), 0x1234u);
  s = stamp_of(5, 0xFFFFFFFF);
  // The last argument tells whether the addend is a host-order number (true) or has its bytes in
  // big-endian order (false).
  stamp_add_fraction(s, 2, true);
  EXPECT_EQ(s.seconds(), 5u);  // no carry
  EXPECT_EQ(s.fraction(), 1u);
  stamp_add_fraction(s, 0x01000000, false);  // big-endian 1
  EXPECT_EQ(s.fraction(), 2u);

  // Each word has its own four bytes reversed; the seconds and the fraction do not change places.
  s = stamp_swap(stamp_of(0x01020304, 0x0A0B0C0D));
  EXPECT_EQ(s.seconds(), 0x04030201u);
  EXPECT_EQ(s.fraction(), 0x0D0C0B0Au);
  const signed_ntp sw = signed_stamp_swap(signed_of(0x01000000, 0, true));
  EXPECT_EQ(sw.m_stamp.seconds(), 1u);
  EXPECT_TRUE(sw.m_negative);
  EXPECT_FALSE(signed_from_stamp(stamp_of(1, 0)).m_negative);
  EXPECT_EQ(ntp_swap16(0x0102), 0x0201);

  // stamp_make keeps the words as they lie in memory.
  s = stamp_make(0x04030201, 0x08070605);
  EXPECT_EQ(s.m_bytes[0], 1);
  EXPECT_EQ(s.m_bytes[7], 8);

  // FILETIME and SYSTEMTIME sums.
  const ulong64 ft = k_epoch + 10 * 10000000ULL;
  // The FILETIME lies 10 s after 1900, so 10 + -2 = 8 here, and 2 - 10 = -8 in the reversed
  // subtraction below.
  signed_ntp r = filetime_plus_stamp(signed_of(2, 0, true), ft);
  EXPECT_EQ(r.m_stamp.seconds(), 8u);
  EXPECT_FALSE(r.m_negative);
  r = stamp_minus_filetime(signed_of(2, 0, false), ft);
  EXPECT_EQ(r.m_stamp.seconds(), 8u);
  EXPECT_TRUE(r.m_negative);
  // A FILETIME that cannot be converted makes the whole sum zero and non-negative; the 2 s operand
  // is not returned on its own.
  r = filetime_plus_stamp(signed_of(2, 0, false), 1ULL << 63);
  EXPECT_TRUE(r.m_stamp.is_zero() && !r.m_negative);
  jx::_windows_systemtime st;
  st.wYear = 1900;
  st.wMonth = 1;
  st.wDay = 1;
  st.wSecond = 10;
  EXPECT_EQ(systemtime_plus_stamp(signed_of(5, 0, false), st).m_stamp.seconds(), 15u);
  r = stamp_minus_systemtime(signed_of(5, 0, false), st);
  EXPECT_EQ(r.m_stamp.seconds(), 5u);
  EXPECT_TRUE(r.m_negative);
}

// True 32.32 division and the fixed-point split, against python.
TEST(NtpStamp, DivisionAndFixedSplitAgainstPython) {
  struct div_case {
    uint32 seconds, fraction, n;
  };
  // Dividing treats the stamp as one 64-bit integer, so the remainder of the seconds flows into
  // the fraction: 7 / 2 is 3 and 0x80000000, 1 / 3 is 0 and 0x55555555. All ones divided by
  // 0xFFFFFFFF is 0x100000001, giving 1 and 1.
  const std::vector<div_case> cases = {{7, 0, 2},
                                       {1, 0, 3},
                                       {0, 0x80000000, 3},
                                       {10, 0x12345678, 7},
                                       {0xFFFFFFFF, 0xFFFFFFFF, 1},
                                       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                       {3, 0x1, 0x10000}};
  std::ostringstream in;
  for (const div_case& c : cases) in << "D " << c.seconds << " " << c.fraction << " " << c.n << "\n";
  // For 0x12345678 and n = 1 the top byte is the integer, 0x12, and the rest moves up to
  // 0x34567800, which the split returns byte-swapped as 0x00785634. An n of 0, 4 or 5 takes the
  // whole word as a byte-swapped integer with no fraction.
  const uint32 words[] = {0x12345678, 0x80FF0001, 0};
  for (uint32 w : words)
    for (uint32 n = 0; n <= 5; ++n) in << "S " << w << " " << n << "\n";
  const char* script =
      "import sys\n"
      "sw=lambda x: int.from_bytes(x.to_bytes(4,'little'),'big')\n"
      "for l in open(sys.argv[1]):\n"
      "  p=l.split()\n"
      "  if p[0]=='D':\n"
      "    q=((int(p[1])<<32)|int(p[2]))//int(p[3]); print(q>>32, q&0xffffffff)\n"
      "  else:\n"
      "    w,n=int(p[1]),int(p[2])\n"
      "    if 1<=n<=3: print(w>>(8*(4-n)), sw((w<<(8*n))&0xffffffff), (w<<(8*n))&0xffffffff)\n"
      "    else: print(sw(w), 0, w)\n";
  const std::vector<std::string> lines = python_lines(script, in.str());
  // Three words times six values of n make the 18 split lines, which follow the division lines.
  ASSERT_EQ(lines.size(), cases.size() + 18);
  size_t at = 0;
  for (const div_case& c : cases) {
    SCOPED_TRACE(lines[at]);
    std::istringstream want(lines[at++]);
    uint32 seconds, fraction;
    want >> seconds >> fraction;
    const profile_stamp q = stamp_divide(stamp_of(c.seconds, c.fraction), c.n);
    EXPECT_EQ(q.seconds(), seconds);
    EXPECT_EQ(q.fraction(), fraction);
    const signed_ntp sq = signed_stamp_divide(signed_of(c.seconds, c.fraction, true), c.n);
    EXPECT_EQ(sq.m_stamp.fraction(), fraction);
    // A zero quotient would have to drop its sign, so negative is expected only while some part of
    // the result is nonzero.
    EXPECT_EQ(sq.m_negative, seconds != 0 || fraction != 0);
  }
  EXPECT_TRUE(stamp_divide(stamp_of(1, 1), 0).is_zero());
  for (uint32 w : words) {
    for (uint32 n = 0; n <= 5; ++n) {
      SCOPED_TRACE(lines[at]);
      std::istringstream want(lines[at++]);
      uint32 integer, fraction, left;
      want >> integer >> fraction >> left;
      // Starting at 1 shows that a zero result is really written.
      uint32 got_integer = 1, got_fraction = 1;
      fixed_split(stamp_of(0, w), got_integer, got_fraction, n);
      EXPECT_EQ(got_integer, integer);
      EXPECT_EQ(got_fraction, fraction);
      EXPECT_EQ(fixed_fraction(stamp_of(0, w), n, false), left);
      EXPECT_EQ(fixed_fraction(stamp_of(0, w), n, true), ntp_swap32(left));
    }
  }
}

TEST(NtpStamp, FractionFill) {
  profile_stamp s = stamp_of(9, 0);
  // Only the top byte comes from the time; the fill's bytes DD, CC and BB follow, and its highest
  // byte AA goes unused.
  stamp_set_fraction_ms(s, 500, 0xAABBCCDD);
  // trunc(500 x 4294967.296) = 0x80000000, last three bytes from the fill
  // (least significant first).
  EXPECT_EQ(s.fraction(), 0x80DDCCBBu);
  EXPECT_EQ(s.seconds(), 9u);
  // Finer units leave less room for fill: microseconds keep two bytes of the time (0.25 s is
  // 0x4000....) and nanoseconds keep three.
  stamp_set_fraction_us(s, 250000, 0x1122);
  EXPECT_EQ(s.fraction(), 0x40002211u);
  stamp_set_fraction_ns(s, 999999999, 0x77);
  EXPECT_EQ(s.fraction(), 0xFFFFFF77u);
  stamp_set_fraction_ms(s, 0xFFFFFFFF, 0);  // far beyond a second: wraps, no overflow
  EXPECT_EQ(s.fraction() & 0xFFFFFF, 0u);

  s = stamp_of(0, 0x01020304);
  // Replaces the last two bytes, writing the least significant byte of the value first: 0xAABB
  // lands as BB AA. With true, as in the four-byte call below, the value keeps its normal order.
  stamp_set_fraction_tail(s, 0xAABB, 2, false);
  EXPECT_EQ(s.fraction(), 0x0102BBAAu);
  stamp_set_fraction_tail(s, 0xCC, 9, false);  // counts as 1
  EXPECT_EQ(s.fraction(), 0x0102BBCCu);
  stamp_set_fraction_tail(s, 0x11223344, 4, true);
  EXPECT_EQ(s.fraction(), 0x11223344u);
  stamp_set_fraction_tail(s, 0x11223344, 4, false);
  EXPECT_EQ(s.fraction(), 0x44332211u);
  // The count is how many leading bytes of the first value stay. Here 11 22 remain and the tail
  // supplies AA, then BB.
  stamp_set_fraction_parts(s, 0x11223344, 0x0000BBAA, 2, true);
  EXPECT_EQ(s.fraction(), 0x1122AABBu);
  stamp_set_fraction_parts(s, 0x11223344, 0xFF, 0, true);  // counts as 4
  EXPECT_EQ(s.fraction(), 0x11223344u);

  byte dest[4] = {1, 2, 3, 4};
  const byte src[3] = {9, 8, 7};
  // The source's first bytes overwrite the end of the destination: 01 02 03 04 becomes 01 09 08
  // 07.
  EXPECT_TRUE(fixed_tail_copy(dest, src, 3, 3));
  EXPECT_EQ(be32_at(dest), 0x01090807u);
  EXPECT_TRUE(fixed_tail_copy(dest, src, 3, 7));  // counts as 1
  EXPECT_EQ(be32_at(dest), 0x01090809u);
  EXPECT_FALSE(fixed_tail_copy(dest, src, 3, 4));  // the source is too short
  EXPECT_EQ(be32_at(dest), 0x01090809u);
  EXPECT_TRUE(fixed_tail_copy(s, src, 3, 2));
  EXPECT_EQ(s.fraction(), 0x11220908u);

  byte_array out;
  // Takes bytes from the end, so a count of 2 appends 08 09 rather than 01 09.
  fixed_tail_append(dest, out, 2);
  fixed_tail_append(s, out, 0);  // counts as 4
  EXPECT_EQ(out, (byte_array{0x08, 0x09, 0x11, 0x22, 0x09, 0x08}));
}

TEST(NtpStamp, RandomisingStaysInItsBounds) {
  for (int i = 0; i < 200; ++i) {
    // 1000 seconds leaves room for the largest backward move, 255, without passing zero.
    profile_stamp s = stamp_of(1000, 0x10);
    stamp_jitter_fraction(s);
    EXPECT_EQ(s.seconds(), 1000u);
    EXPECT_GE(s.fraction(), 0x10u + 256 + 1);
    EXPECT_LE(s.fraction(), 0x10u + 15 * 256 + 255);
    stamp_randomise(s);
    // Widened to a signed type before subtracting, so that a move backwards shows as a negative
    // number.
    const long64 moved = long64(s.seconds()) - 1000;
    EXPECT_TRUE((moved >= 2 && moved < 128) || (moved <= -128 && moved >= -255)) << moved;
  }
}

TEST(NtpStamp, NowReadsTheClockSeconds) {
  time_test::scoped_clock clock(1578227696);
  const profile_stamp a = stamp_now();
  EXPECT_EQ(a.seconds(), 1578227696u + k_ntp_unix);
  EXPECT_EQ(a.fraction(), 0u);  // microseconds are not used
  profile_stamp b;
  EXPECT_EQ(get_stamp_now(b).seconds(), a.seconds());
  EXPECT_EQ(ntp_stamp_now().seconds(), a.seconds());
  EXPECT_EQ(stamp_diff_seconds(a, stamp_of(a.seconds() - 3, 0)), 3.0L);
  // The difference is a magnitude: 1.25 - 2.5 gives 1.25, whichever stamp is the later.
  EXPECT_EQ(stamp_diff_seconds(stamp_of(1, 0x40000000), stamp_of(2, 0x80000000)), 1.25L);
}

TEST(ProfilePrint, StampAndDurationText) {
  std::ostringstream s;
  s << stamp_of(0xE1BC5670, 0x80000000);
  EXPECT_EQ(s.str(), "e1bc5670.80000000 : [2020-01-05 12:34:56.500000000 UTC]");
  // Printing leaves the zero fill and hex mode set on the caller's stream, so numbers written to
  // it afterwards are affected.
  EXPECT_EQ(s.fill(), '0');
  EXPECT_TRUE(s.flags() & std::ios::hex);
  std::ostringstream zero;
  zero << profile_stamp();
  EXPECT_EQ(zero.str(), "00000000.00000000 : [1900-01-01 00:00:00.000000000 UTC]");

  ntp_short d;
  d.m_seconds = 1;
  // This short form has a 16-bit fraction: 0x8000 / 65536 is 0.5.
  d.m_fraction = 0x8000;
  std::ostringstream t;
  t << d;
  t << "|";
  write_ntp_short_fields(t, d);
  EXPECT_EQ(t.str(), "1.5 secs|1 : 32768");
}

TEST(ProfilePrint, ElapsedAndProfileLines) {
  time_test::scoped_clock clock(1578227696);
  // Three seconds before the pinned clock plus half a second, so 2.5 s have elapsed.
  const profile_stamp start = stamp_of(uint32(1578227696 + k_ntp_unix - 3), 0x80000000);
  std::ostringstream s;
  print_elapsed(profile_stamp(), s);
  EXPECT_EQ(s.str(), "");
  print_elapsed(start, s);
  EXPECT_EQ(s.str(), "2.5 secs \n");

  const std::string dir = nesk_test::make_temp_dir("profile");
  const std::string log = dir + "/debug.txt";
  cmd_params params(0, false);
  ASSERT_TRUE(nesk_test::open_log(params, log));
  params.m_debug = true;
  print_profile(start, params, "parse");
  print_profile(start, params, "");
  // A zero start stamp writes nothing, just as a cleared m_debug does below; an empty label only
  // drops the bracketed part.
  print_profile(profile_stamp(), params, "zero");
  params.m_debug = false;
  print_profile(start, params, "off");
  params.close_debug_log();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // Opening the log writes a line of its own; then only the two profile lines.
  std::vector<std::string> lines = nesk_test::split_lines(text.str());
  ASSERT_GE(lines.size(), 2u);
  // Safe for end() - 2 because of the size check above.
  lines.erase(lines.begin(), lines.end() - 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"->[parse] Profile: 2.5 secs", "->Profile: 2.5 secs"}));
  EXPECT_EQ(text.str().find("zero"), std::string::npos);
  EXPECT_EQ(text.str().find("off"), std::string::npos);
}
