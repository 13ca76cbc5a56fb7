/*
 * Checks the helpers that build, compare, trim and edit byte arrays, the fixed 16-byte operations,
 * and the integer readers and writers, varints included. Bad input shows up as an empty buffer, a
 * false return or a zeroed output, and the tests pin down which one applies. Several tests pass
 * one buffer through a chain of calls, so its old contents show that the next call replaces them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "util/jx_string.h"

namespace {

// Spells out contents, whereas byte_array(16) means sixteen zero bytes.
byte_array bytes(std::initializer_list<byte> b) { return byte_array(b); }

TEST(ByteArray, ConstructionAndAssignment) {
  EXPECT_EQ(byte_array(16).size(), 16u);
  EXPECT_TRUE(byte_array_is_zero(byte_array(16)));
  const byte src[] = {1, 2, 3};
  EXPECT_EQ(byte_array(src, 3), bytes({1, 2, 3}));
  EXPECT_TRUE(byte_array(nullptr, 3).empty());

  byte_array b = bytes({9});
  byte_array_zero20(b);
  EXPECT_EQ(b.size(), 20u);
  byte_array_zero32(b);
  EXPECT_EQ(b.size(), 32u);
  byte_array_assign_bytes(b, src, 2);
  EXPECT_EQ(b, bytes({1, 2}));
  // A null source empties the buffer whatever length is given, instead of leaving the old bytes.
  byte_array_assign_bytes(b, nullptr, 5);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(byte_array_from_string(b, "ab"), bytes({'a', 'b'}));

  // A size that cannot be had leaves the buffer empty, without throwing.
  byte_array_assign_zeros(b, ~size_t(0));  // beyond max_size
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(byte_array(~size_t(0)).empty());
}

TEST(ByteArray, Fixed16) {
  byte a[16] = {}, c[16] = {};
  // The arrays differ in the last byte alone, so the comparison has to run through all sixteen.
  c[15] = 1;
  EXPECT_TRUE(bytes16_less(a, c));
  EXPECT_FALSE(bytes16_less(c, a));
  EXPECT_FALSE(bytes16_less(a, a));
  // The first byte now decides, despite the 1 at the end of c. Read as signed, 0x80 would be
  // negative and the order would flip.
  a[0] = 0x80;  // unsigned ordering
  EXPECT_TRUE(bytes16_less(c, a));
  EXPECT_TRUE(bytes16_differ(a, c));
  bytes16_copy(c, a);
  EXPECT_TRUE(bytes16_equal(a, c));

  byte_array b;
  byte_array_assign16(b, a);
  byte out[16] = {};
  byte_array_copy16(out, b);
  EXPECT_TRUE(bytes16_equal(out, a));
  byte untouched[16] = {7};
  byte_array_copy16(untouched, bytes({1, 2}));  // too short: nothing copied
  EXPECT_EQ(untouched[0], 7);
}

TEST(ByteArray, ComparisonAndContent) {
  EXPECT_TRUE(byte_array_equal(byte_array(), byte_array()));
  EXPECT_FALSE(byte_array_equal(bytes({1}), bytes({1, 0})));
  // Neither array is less when one is the beginning of the other, so "not less either way" does
  // not mean equal here.
  EXPECT_FALSE(byte_array_less(bytes({'a', 'b'}), bytes({'a', 'b', 'c'})));
  EXPECT_FALSE(byte_array_less(bytes({'a', 'b', 'c'}), bytes({'a', 'b'})));
  EXPECT_TRUE(byte_array_less(bytes({'a', 0x01}), bytes({'a', 0xFF})));

  // '~' (0x7E) is the last printable character; 0x7F just after it is refused, and so is an empty
  // array.
  EXPECT_TRUE(byte_array_is_text(bytes({'a', '\t', '\r', '\n', '~'})));
  EXPECT_FALSE(byte_array_is_text(bytes({'a', 0x7F})));
  EXPECT_FALSE(byte_array_is_text(byte_array()));
  EXPECT_EQ(byte_array_printable_prefix(bytes({'a', 'b', 0, 'c'})), 2u);
  EXPECT_EQ(byte_array_printable_prefix(bytes({'a'})), 1u);

  EXPECT_TRUE(byte_array_is_zero(byte_array()));
  // The nonzero byte is last in this and the next two nonzero cases, so a scan that stops short of
  // the end would miss it.
  EXPECT_FALSE(byte_array_is_zero(bytes({0, 0, 0, 0, 0, 0, 0, 1})));
  EXPECT_FALSE(byte_array_is_zero(bytes({0, 0, 1})));
  byte_array big(4096);
  EXPECT_TRUE(byte_array_is_zero(big));
  big[4095] = 1;
  EXPECT_FALSE(byte_array_is_zero(big));
}

TEST(ByteArray, ContainsInOrder) {
  const byte_array buf = bytes({'x', 'a', 'b', 'y', 'c', 'd'});
  // An empty pattern is skipped as a condition, but two empty ones give false. "cd" matches at 4
  // and leaves nothing after it for "ab".
  struct Case {
    byte_array first, second;
    bool want;
  } cases[] = {
      {bytes({'a', 'b'}), bytes({'c', 'd'}), true}, {bytes({'c', 'd'}), bytes({'a', 'b'}), false},
      {bytes({'a'}), byte_array(), true},           {byte_array(), bytes({'d'}), true},
      {byte_array(), byte_array(), false},          {bytes({'q'}), byte_array(), false},
      {bytes({'b'}), bytes({'b'}), false},  // second search starts after the first match
  };
  for (const Case& c : cases) EXPECT_EQ(byte_array_contains_in_order(buf, c.first, c.second), c.want);
  EXPECT_FALSE(byte_array_contains_in_order(byte_array(), bytes({'a'}), byte_array()));
}

TEST(ByteArray, Editing) {
  // Zeros go from the end alone; the one at index 1 stays.
  byte_array b = bytes({1, 0, 2, 0, 0});
  EXPECT_TRUE(byte_array_trim_zeros(b));
  EXPECT_EQ(b, bytes({1, 0, 2}));
  b = bytes({0, 0});
  byte_array_trim_zeros(b);
  EXPECT_TRUE(b.empty());

  b = bytes({0, 0xFF, 1, 0xFF});
  EXPECT_EQ(byte_array_remove_byte(b, 0xFF), 2u);
  EXPECT_EQ(b, bytes({0, 1}));
  byte_array_erase_byte(b, 0);
  EXPECT_EQ(b, bytes({1}));
  byte_array empty;
  EXPECT_EQ(byte_array_remove_byte(empty, 0), 0u);
}

TEST(ByteIntegers, ReadsAndWrites) {
  // The first byte is the lowest: 1 + 2*256 + 3*65536 = 0x030201. Missing high bytes count as
  // zero, and bytes after the eighth are ignored.
  EXPECT_EQ(byte_array_to_u64_le(bytes({1, 2, 3})), 0x030201u);
  EXPECT_EQ(byte_array_to_u64_le(byte_array()), 0u);
  byte_array twelve = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  EXPECT_EQ(byte_array_to_u64_le(twelve), 0x0807060504030201ull);
  EXPECT_EQ(bytes_to_u64_le(twelve.data(), 3), 0x30201u);
  EXPECT_EQ(bytes_to_u64_le(twelve.data(), 12), 0x0807060504030201ull);
  EXPECT_EQ(bytes_to_u64_le(nullptr, 4), 0u);
  EXPECT_EQ(bytes_to_u64_le(twelve.data(), -1), 0u);

  byte out[4];
  EXPECT_TRUE(store_u32_be(0x11223344u, out));
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(out[3], 0x44);
  EXPECT_FALSE(store_u32_be(1, nullptr));
}

TEST(ByteIntegers, Varints) {
  // Each byte gives seven bits, and its top bit says that another follows. For 81 00 the groups
  // are 1 and 0: 1*128 + 0 = 128 with the first group highest, 1 + 0*128 = 1 with it lowest. A
  // ninth byte gives all eight bits, 8*7 + 8 = 64, so nine FF bytes fill the value, and a 1 in the
  // first group lands at bit 57 in the be form.
  struct Case {
    byte_array in;
    size_t available;
    ulong64 be, le;
  } cases[] = {
      {bytes({0x7F}), 1, 127, 127},
      {bytes({0xFF, 0x7F}), 2, 16383, 16383},
      {bytes({0x81, 0x00}), 2, 128, 1},
      {bytes({0x85}), 1, 5, 5},
      {bytes({0x85, 0x01}), 1, 5, 5},  // collecting stops at the end of the input
      {bytes({0x01, 0xFF}), 2, 1, 1},  // no continuation bit: one group
      {byte_array(9, 0xFF), 9, ~0ull, ~0ull},
      {bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), 9, 1, 1ull << 56},
      {bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), 9, 1ull << 57, 1},
  };
  for (const Case& c : cases) {
    ulong64 v = 99;
    EXPECT_TRUE(decode_varint_be(v, c.in.data(), c.available));
    EXPECT_EQ(v, c.be);
    EXPECT_TRUE(decode_varint_le(v, c.in.data(), c.available));
    EXPECT_EQ(v, c.le);
  }
  ulong64 v = 99;
  // A refused input still writes 0 to the output, so the 99 does not survive.
  EXPECT_FALSE(decode_varint_be(v, nullptr, 4));
  EXPECT_EQ(v, 0u);
  byte one = 1;
  v = 99;
  EXPECT_FALSE(decode_varint_le(v, &one, 0));
  EXPECT_EQ(v, 0u);
}

}  // namespace
