#include "util/random_text.h"

#include <gtest/gtest.h>

#include <set>

TEST(RandomText, ByteBoundsAreInclusiveAndMayComeSwapped) {
  struct {
    uint32 lo, hi;
    unsigned want_lo, want_hi;
  } cases[] = {{200, 10, 10, 200}, {5, 5, 5, 5}, {0, 255, 0, 255}, {0x1FF, 0x100, 0, 0xFF}};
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
  for (char c : s) ASSERT_TRUE(isalnum(static_cast<unsigned char>(c))) << int(c);
  EXPECT_NE(random_alnum_string(16), random_alnum_string(16));
}

TEST(RandomText, U32UsesAllFourBytes) {
  uint32 any = 0;
  for (int i = 0; i < 64; ++i) any |= random_u32();
  EXPECT_EQ(any, 0xFFFFFFFFu);
}
