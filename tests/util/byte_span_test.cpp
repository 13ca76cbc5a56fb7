/*
 * Checks that byte_span reads integers, sub-views and text out of a byte buffer and refuses
 * anything that doesn't fit. Each test copies its input into a heap block of exactly the input's
 * size and lays the span over it. A field that doesn't fit yields zero or false.
 */
#include "util/byte_span.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Exact-size heap copies, so a read past the view leaves the allocation.
std::unique_ptr<byte[]> exact(std::initializer_list<byte> b) {
  std::unique_ptr<byte[]> p(new byte[b.size()]);
  size_t i = 0;
  for (byte v : b) p[i++] = v;
  return p;
}

TEST(ByteSpan, FieldsInsideAreReadLittleEndian) {
  auto p = exact({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  byte_span s(p.get(), 8);
  EXPECT_EQ(s.u8(7), 0x08u);
  EXPECT_EQ(s.u16(0), 0x0201u);
  EXPECT_EQ(s.u32(4), 0x08070605u);
  EXPECT_EQ(s.u64(0), 0x0807060504030201ull);
  // Three bytes from offset 1 are 02 03 04; the lowest address is the lowest byte, which gives
  // 0x040302.
  EXPECT_EQ(s.uint_n(1, 3), 0x040302ull);
  uint32 v = 0;
  EXPECT_TRUE(s.read_u16(6, v));
  EXPECT_EQ(v, 0x0807u);
}

TEST(ByteSpan, FieldsPastTheEndAreNotRead) {
  auto p = exact({0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  byte_span s(p.get(), 5);
  // The offsets near the top would wrap if added to the width: ~0ull - 1 plus 4 is 2, which looks
  // as if it fits in 5 bytes.
  struct {
    ulong64 off;
    uint32 width;
  } cases[] = {{4, 2}, {2, 4}, {0, 8}, {5, 1}, {~0ull - 1, 4}, {~0ull, 8}};
  for (auto c : cases) {
    EXPECT_FALSE(s.has(c.off, c.width)) << c.off << "+" << c.width;
    EXPECT_EQ(s.uint_n(c.off, c.width), 0u);
  }
  EXPECT_EQ(s.u16(4), 0u);
  EXPECT_EQ(s.u32(2), 0u);
  EXPECT_EQ(s.u64(0), 0u);
  // The value 7 shows that a refused read leaves the caller's variable unchanged.
  uint32 v = 7;
  ulong64 w = 7;
  EXPECT_FALSE(s.read_u8(5, v));
  EXPECT_FALSE(s.read_u32(3, v));
  EXPECT_FALSE(s.read_u64(0, w));
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(w, 7u);
}

TEST(ByteSpan, SubViewsAreClipped) {
  auto p = exact({1, 2, 3, 4, 5, 6});
  byte_span s(p.get(), 6);
  byte_span sub;
  ASSERT_TRUE(s.sub(2, 4, sub));
  EXPECT_EQ(sub.size(), 4u);
  EXPECT_EQ(sub.u8(0), 3u);
  EXPECT_EQ(sub.u16(3), 0u);  // would reach past the parent
  EXPECT_FALSE(s.sub(3, 4, sub));
  EXPECT_FALSE(s.sub(~0ull, 2, sub));
  // Starting exactly at the end and starting past it both give an empty view.
  EXPECT_EQ(s.from(6).size(), 0u);
  EXPECT_EQ(s.from(7).size(), 0u);
  EXPECT_EQ(s.first(100).size(), 6u);
}

TEST(ByteSpan, TextAndUnits) {
  auto p = exact({'F', 'I', 'L', 'E', 0x41, 0x00, 0x42});
  byte_span s(p.get(), 7);
  EXPECT_TRUE(s.matches(0, "FILE", 4));
  EXPECT_FALSE(s.matches(4, "FILE", 4));
  std::vector<ushort16> units;
  EXPECT_TRUE(s.utf16_units(4, 1, units));
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0], 0x41u);
  EXPECT_FALSE(s.utf16_units(4, 2, units));
  EXPECT_FALSE(s.utf16_units(0, ~0ull / 2, units));
  std::string t;
  EXPECT_TRUE(s.text(0, 4, t));
  EXPECT_EQ(t, "FILE");
  EXPECT_FALSE(s.text(5, 3, t));
  EXPECT_EQ(byte_span(nullptr, 10).size(), 0u);
}

}  // namespace
