/*
 * Samples the random byte, number and string generators many times, checking that no result leaves
 * its allowed set and that the ends of a range, or all characters of a set, do turn up. The
 * coverage checks rest on chance, so the draw counts are large enough to make a miss very
 * unlikely. The tests share no state and can run in any order.
 */
#include "util/random_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

TEST(RandomText, ByteBoundsAreInclusiveAndMayComeSwapped) {
  struct {
    uint32 lo, hi;
    unsigned want_lo, want_hi;
  } cases[] = {{200, 10, 10, 200}, {5, 5, 5, 5}, {0, 255, 0, 255}, {0x1FF, 0x100, 0, 0xFF}};
  // Only the low byte of a bound counts: 0x1FF and 0x100 become 0xFF and 0, then span 0 to 255
  // whichever comes first.
  for (const auto& c : cases) {
    std::set<unsigned> seen;
    for (int i = 0; i < 4000; ++i) {
      unsigned v = random_byte(c.lo, c.hi);
      ASSERT_GE(v, c.want_lo);
      ASSERT_LE(v, c.want_hi);
      seen.insert(v);
    }
    if (c.want_lo == c.want_hi) {
      EXPECT_EQ(seen.size(), 1u);
    }
    // Both ends are reachable.
    EXPECT_TRUE(seen.count(c.want_lo) && seen.count(c.want_hi)) << c.lo << ".." << c.hi;
  }
}

TEST(RandomText, AlnumStringsHoldOnlyDigitsAndLetters) {
  EXPECT_EQ(random_alnum_string(0), "");
  EXPECT_EQ(random_alnum_string(-3), "");
  std::string s = random_alnum_string(4096);
  ASSERT_EQ(s.size(), 4096u);
  // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
  for (char c : s) ASSERT_TRUE(isalnum(static_cast<unsigned char>(c))) << int(c);
  EXPECT_NE(random_alnum_string(16), random_alnum_string(16));
}

TEST(RandomText, U32UsesAllFourBytes) {
  uint32 any = 0;
  // A bit that is ever set stays set in the OR, so a byte the generator never filled would leave
  // zeros in the result.
  for (int i = 0; i < 64; ++i) any |= random_u32();
  EXPECT_EQ(any, 0xFFFFFFFFu);
}

TEST(RandomText, WideRangeStaysInsideAndReachesBothEnds) {
  unsigned lo = 255, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    unsigned v = random_byte(200, 10);
    ASSERT_GE(v, 10u);
    ASSERT_LE(v, 200u);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, 10u);
  EXPECT_EQ(hi, 200u);
}

TEST(RandomText, StringsHoldOnlyTheirCharacters) {
  struct {
    std::string (*make)(int);
    const char* name;
    bool (*in_set)(char);
  } kinds[] = {
      {random_hex_string, "hex", [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }},
      {random_alnum_string, "alnum", [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }},
      {random_printable_string, "printable", [](char c) { return c >= '!' && c <= '~'; }},
      {random_letters, "letters", [](char c) { return c >= 'A' && c <= 'Z'; }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.make(0), "");
    EXPECT_EQ(k.make(-1), "");
    const std::string s = k.make(20000);
    ASSERT_EQ(s.size(), 20000u);
    std::set<char> seen;
    for (char c : s) {
      ASSERT_TRUE(k.in_set(c)) << int(c);
      seen.insert(c);
    }
    // Every character of the set turns up.
    int set_size = 0;
    // Counts the set by asking the predicate about all 256 char values, for example 16 for hex and
    // 26 for letters.
    for (int c = 0; c < 256; ++c) set_size += k.in_set(char(c));
    EXPECT_EQ(int(seen.size()), set_size);
  }
  EXPECT_EQ(random_hex_string(8).size(), 8u);
}

TEST(RandomText, DigitsNeverStartWithZeroAndAlwaysHoldOne) {
  // Counts below one are raised to one digit, so the result is not empty.
  for (int count : {-2, 0, 1}) {
    std::string s = random_digits(count);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(s[0] >= '1' && s[0] <= '9');
  }
  for (int i = 0; i < 2000; ++i) {
    std::string s = random_digits(6);
    ASSERT_EQ(s.size(), 6u);
    ASSERT_TRUE(s[0] >= '1' && s[0] <= '9') << s;
    for (char c : s) ASSERT_TRUE(c >= '0' && c <= '9') << s;
  }
}
