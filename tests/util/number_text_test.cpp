/*
 * Checks the conversions between numbers and text in both directions: integers in decimal, hex,
 * octal and quoted-character notation, lists and ranges, floating point, and formatted output. The
 * parsing tests mostly run tables of text, expected success and expected value. Their output
 * variable starts at a value the parser should not produce by chance, so a row also shows what a
 * refused text does to it. That differs between the parsers, and callers may depend on it. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "util/number_text.h"

TEST(ParseUint, Notations) {
  struct row {
    const char* text;
    bool ok;
    uint32 value;
  };
  const row rows[] = {
      {"0x1F", true, 31},        {"X1f", true, 31},
      {"o17", true, 15},         {"'A'", true, 65},
      {"'a'", true, 97},         {"abc", false, 0},
      {" 12 ", true, 12},        {"", false, 0},
      {"-5", true, 4294967291u}, {"4294967296", true, 0xFFFFFFFFu},  // too large for 32 bits saturates
      {"0x", true, 0},           {"+7", true, 7},
      {"12abc", true, 12},
  };
  for (const row& r : rows) {
    // A refused text must overwrite the 123 with 0. A minus sign wraps around, so "-5" gives
    // 4294967296 - 5 = 4294967291, whereas a value that is too large stops at the maximum.
    uint32 v = 123;
    EXPECT_EQ(parse_uint(r.text, v), r.ok) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
  uint32 v = 5;
  EXPECT_FALSE(parse_uint(nullptr, v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(parse_uint_w(L"0x10", v));
  EXPECT_EQ(v, 16u);
}

TEST(ParseInt, SignsAndBases) {
  struct row {
    const char* text;
    bool ok;
    int32 value;
  };
  const row rows[] = {
      {"-0x10", true, -16}, {"0x1f", true, 31}, {"box", true, 0},   {"-o17", true, -15},
      {"-42", true, -42},   {"+3", true, 3},    {"abc", false, 99}, {"", false, 99},
  };
  for (const row& r : rows) {
    // Unlike parse_uint, a refused text leaves the caller's value alone, so the 99 must survive
    // "abc" and "". "box" still counts as a success with 0.
    int32 v = 99;
    EXPECT_EQ(parse_int(r.text, v), r.ok) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
}

TEST(ParseUint64, Forms) {
  struct row {
    const char* text;
    bool ok;
    ulong64 value;
  };
  const row rows[] = {
      {"0xffffffffffffffff", true, ~0ull},
      {"0x1ffffffffffffffff", false, 0},
      {"o777", true, 511},
      {" 42", true, 42},
      {"42 ", false, 0},
      {"x5", true, 0},  // two characters: read as decimal, gives 0
      {"0x100000000", true, 0x100000000ull},
      {"1234567890123456789012345678901", false, 0},
      {"", false, 0},
  };
  for (const row& r : rows) {
    // A refusal writes 0 over the 7. Seventeen hex digits do not fit and are refused, not cut to
    // the maximum as in parse_uint. A blank in front is accepted, one behind is not.
    ulong64 v = 7;
    EXPECT_EQ(parse_uint64(r.text, v), r.ok) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
}

TEST(ParseUint64Trim, FullSixtyFourBits) {
  struct row {
    const char* text;
    ulong64 value;
  };
  // Offsets of partitions at 2 GiB and beyond come through whole.
  const row rows[] = {
      {"0xFFFFFFFF", 0xFFFFFFFFull},
      {"0x100000000", 0x100000000ull},
      {"4831838208", 4831838208ull},  // 4.5 GiB
      {" 0X12345678AB ", 0x12345678ABull},
      {"-1", ~0ull},
      {"o17", 15},
  };
  for (const row& r : rows) {
    // The parser rewrites the string it is given, so it works on a copy. As " 0XAB " shows below,
    // blanks and prefix are removed and the digits end in lower case.
    std::string t = r.text;
    ulong64 v = 0;
    EXPECT_TRUE(parse_uint64_trim(t, v)) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
  std::string in_place = " 0XAB ";
  ulong64 v = 0;
  parse_uint64_trim(in_place, v);
  EXPECT_EQ(in_place, "ab");
  std::string bad = "zz";
  EXPECT_FALSE(parse_uint64_trim(bad, v));
  EXPECT_TRUE(parse_uint64_w(L"0x200000000", v));
  EXPECT_EQ(v, 0x200000000ull);
  EXPECT_TRUE(parse_uint64_cstr_trim("9", v));
  EXPECT_EQ(v, 9u);
}

TEST(NumberLists, RangesWordsAndBases) {
  std::vector<std::pair<ulong64, ulong64>> ranges;
  EXPECT_TRUE(parse_range_list(ranges, "1-5, 9", ',', '-'));
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], std::make_pair(ulong64(1), ulong64(5)));
  // A single number becomes a range with equal ends, and the blank after the comma does no harm.
  EXPECT_EQ(ranges[1], std::make_pair(ulong64(9), ulong64(9)));
  std::vector<ulong64> numbers;
  // The unreadable word is passed over without failing the call, and o7 is read as octal.
  EXPECT_TRUE(parse_number_list("1 0x10 junk o7", numbers));
  EXPECT_EQ(numbers, (std::vector<ulong64>{1, 16, 7}));
  EXPECT_EQ(read_u64_with_base("ff", std::ios::hex), 255u);
  EXPECT_EQ(read_u64_with_base("17", std::ios::oct), 15u);
  EXPECT_EQ(read_u64_with_base_w(L"99", std::ios::dec), 99u);
  // Text without a number gives 0, which a caller cannot tell from a real "0".
  EXPECT_EQ(read_u64_with_base("zz", std::ios::dec), 0u);
  EXPECT_TRUE(is_hex_digit('F'));
  EXPECT_FALSE(is_hex_digit('g'));
  std::string text = "  alpha beta", word;
  EXPECT_TRUE(pop_first_word(text, word));
  EXPECT_EQ(word, "alpha");
  // Only the word is cut out: the two blanks before it and the one after it remain, three in all.
  EXPECT_EQ(text, "   beta");
}

TEST(ParseFloating, Forms) {
  struct row {
    const char* text;
    bool ok;
    double value;
  };
  const row rows[] = {
      {"0x1.8p3", true, 12.0}, {"-0x1.8", true, -1.5}, {"0x.8", true, 0.5},
      {"0x1p-2", true, 0.25},  {"0x1g", false, 0.0},   {"12", false, 0.0},
  };
  for (const row& r : rows) {
    std::string t = r.text;
    // The 9 must turn into 0.0 when a text is refused; "12" is, for want of the hex prefix. In
    // "0x1.8p3" the mantissa is 1.5 and the exponent a power of two: 1.5 * 8 = 12.
    double v = 9;
    EXPECT_EQ(parse_hex_double(t, v), r.ok) << r.text;
    EXPECT_DOUBLE_EQ(v, r.value) << r.text;
  }
  double d = 0;
  EXPECT_TRUE(parse_double("2.5", d));
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_FALSE(parse_double("", d));
  float f = 1;
  // Empty text is a success with 0 here, though parse_double refuses it.
  EXPECT_TRUE(parse_float("", f));
  EXPECT_EQ(f, 0.0f);
}

TEST(FormatHex, WidthByMagnitude) {
  struct row {
    ulong64 v;
    const char* text;
  };
  const row rows[] = {
      {0, "0x00"},
      {254, "0xfe"},
      {255, "0x00ff"},
      {65534, "0xfffe"},
      {65535, "0x00ffff"},
      {0xFFFFFE, "0xfffffe"},
      {0xFFFFFF, "0x00ffffff"},
      {0xFFFFFFFF, "0xffffffff"},
      {0x100000000ull, "0x100000000"},
  };
  // Width 0 lets the value choose the digits. 254 fits two, but 255, 65535 and 0xFFFFFF, with all
  // bits of their bytes set, already move up to the next byte. 0xFFFFFFFF does not and keeps
  // eight.
  for (const row& r : rows) EXPECT_EQ(format_hex(r.v, true, 0), r.text) << r.v;
  EXPECT_EQ(format_hex(255, false, 8), "255");
  EXPECT_EQ(format_hex(5, true, 4), "0x0005");
  // The width is a minimum, so a longer number is never cut.
  EXPECT_EQ(format_hex(0x12345, true, 2), "0x12345");
  // The hex field the dumps and reports share, as text and into a stream
  // that keeps its own base, fill and adjustment.
  EXPECT_EQ(hex_field(0xAB, 4), "00ab");
  EXPECT_EQ(hex_field(0xAB, 0), "ab");
  EXPECT_EQ(hex_field(0x12345, 2, "0x"), "0x12345");
  EXPECT_EQ(hex_field(0, 0), "0");
  std::ostringstream out;
  // Set against what the hex field needs, so that "17**" proves the stream's own settings are back
  // afterwards.
  out << std::dec << std::setfill('*') << std::left;
  out << hex_padded{0x1F, 6} << " " << std::setw(4) << 17;
  EXPECT_EQ(out.str(), "00001f 17**");
  // Empty text is reported as "NaN", while text that is no number counts as 0.
  EXPECT_EQ(number_text_to_hex("", true, 0), "NaN");
  EXPECT_EQ(number_text_to_hex("abc", true, 0), "0x00");
}

TEST(NumberFormatting, Doubles) {
  std::string s;
  EXPECT_EQ(double_to_text(s, 3.25, 6), "3.25");
  EXPECT_EQ(double_to_text(s, 7.0, 6), "7");
  EXPECT_EQ(double_to_text_2dp(3.14159), "3.14");
  // Compared with a tolerance, as 2.35 has no exact binary form.
  EXPECT_NEAR(round_to_hundredths(2.345), 2.35, 1e-6);
  EXPECT_TRUE(int_to_text(-5, s));
  EXPECT_EQ(s, "-5");
  EXPECT_TRUE(u64_to_text(18446744073709551615ull, s));
  EXPECT_EQ(s, "18446744073709551615");
  std::ostringstream o;
  // Sets up the stream and returns the prefix without writing it: the 10 comes out as "000a"
  // alone, so the caller has to print the "0x".
  EXPECT_EQ(hex_manipulators(o, true, 4), "0x");
  o << 10;
  EXPECT_EQ(o.str(), "000a");
  std::ostringstream b;
  write_blanks(b, 0);
  write_blanks(b, 3);
  EXPECT_EQ(b.str(), "   ");
}
