/*
 * Checks strings and string lists stored behind a length or count, in both directions. Lengths up
 * to 127 take one prefix byte and longer ones two, up to 0x7FFF. The readers return how many bytes
 * they consumed, so a caller can step on from there, and damaged input gives empty text, not a
 * read past the end.
 */
#include <gtest/gtest.h>

#include "util/jx_string.h"

namespace {

TEST(CountedString, Prefixes) {
  // A two-byte prefix holds the high byte first with its top bit set. 300 is 0x012C, so it is
  // stored as 81 2C.
  struct Case {
    size_t length;
    std::vector<byte> prefix;
  } cases[] = {
      {0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x80}}, {300, {0x81, 0x2C}}, {0x7FFF, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    byte_array buf;
    const std::string s(c.length, 'x');
    ASSERT_TRUE(append_counted_string(buf, s, false));
    ASSERT_EQ(buf.size(), c.prefix.size() + c.length);
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), buf.begin())) << c.length;
    // And back.
    std::string back;
    EXPECT_EQ(byte_array_read_counted_string(back, buf), buf.size());
    EXPECT_EQ(back, s);
  }
}

TEST(CountedString, TooLongIsRefused) {
  // Starts with five bytes to show that a refused write without append still empties the buffer.
  // With append the old contents stay.
  byte_array buf(5);
  EXPECT_FALSE(append_counted_string(buf, std::string(0x8000, 'x'), false));
  EXPECT_TRUE(buf.empty());
  buf = byte_array{1, 2};
  EXPECT_FALSE(append_counted_string(buf, std::string(0x8000, 'x'), true));
  EXPECT_EQ(buf.size(), 2u);
}

TEST(CountedString, AppendMode) {
  byte_array buf;
  append_counted_string(buf, "ab", false);
  append_counted_string(buf, "c", true);
  EXPECT_EQ(buf, (byte_array{2, 'a', 'b', 1, 'c'}));
}

TEST(CountedString, ReadCases) {
  struct Case {
    byte_array in;
    unsigned consumed;
    std::string text;
  } cases[] = {
      {byte_array{3, 'a', 'b', 'c'}, 4, "abc"},
      {byte_array{5, 'a', 'b'}, 1, ""},  // declared length beyond the input
      {byte_array{0x81, 0x00}, 2, ""},   // nothing follows a 2-byte prefix
      {byte_array{0x81}, 0, ""},         // 2-byte prefix cut off
      {byte_array{0x00}, 1, ""},
      {byte_array{2, 'a', 'b', 'z', 'z'}, 3, "ab"},
  };
  for (const Case& c : cases) {
    // The old text shows that the output is replaced even when nothing can be read.
    std::string out = "junk";
    EXPECT_EQ(read_counted_string(out, c.in.data(), static_cast<unsigned>(c.in.size())), c.consumed);
    EXPECT_EQ(out, c.text);
    out = "junk";
    EXPECT_EQ(byte_array_read_counted_string(out, c.in), c.consumed);
    EXPECT_EQ(out, c.text);
  }
  byte_array long_one{0x81, 0x00};
  // The prefix 81 00 means 256 bytes, so the whole input is 2 + 256 = 258. resize keeps the two
  // prefix bytes and fills up the rest.
  long_one.resize(258, 'q');
  std::string out;
  EXPECT_EQ(read_counted_string(out, long_one.data(), 258), 258u);
  EXPECT_EQ(out, std::string(256, 'q'));
  EXPECT_EQ(read_counted_string(out, nullptr, 5), 0u);
}

TEST(CountedString, Lists) {
  const byte_array in{2, 1, 'a', 1, 'b'};
  std::vector<std::string> list{"old"};
  EXPECT_EQ(read_counted_string_list(list, in.data(), 5), 5u);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));

  // Round trip, including a long item.
  std::vector<std::string> items{"", "x", std::string(200, 'y')};
  byte_array buf;
  ASSERT_TRUE(append_counted_string_list(buf, items, false));
  EXPECT_EQ(read_counted_string_list(list, buf.data(), static_cast<unsigned>(buf.size())), buf.size());
  EXPECT_EQ(list, items);

  // Fewer bytes than the count: only the header.
  const byte_array short_in{5, 1, 'a'};
  EXPECT_EQ(read_counted_string_list(list, short_in.data(), 3), 1u);
  EXPECT_TRUE(list.empty());

  // An item longer than what remains stays empty; only its header counts.
  const byte_array cut{2, 1, 'a', 9, 'b'};
  EXPECT_EQ(read_counted_string_list(list, cut.data(), 5), 4u);
  EXPECT_EQ(list, (std::vector<std::string>{"a", ""}));

  // A 2-byte item header cut off by the end does not loop forever.
  const byte_array cut2{2, 1, 'a', 0x81};
  EXPECT_EQ(read_counted_string_list(list, cut2.data(), 4), 3u);

  EXPECT_EQ(read_counted_string_list(list, nullptr, 4), 0u);
}

TEST(CountedString, ListWithOverlongItemWritesNothing) {
  byte_array buf{7};
  // The first item would fit, but nothing of it may stay in the buffer once the second is refused.
  EXPECT_FALSE(append_counted_string_list(buf, {"a", std::string(0x8000, 'x')}, true));
  EXPECT_EQ(buf, byte_array{7});
  // These items are all empty, so it is the count of 0x8000 that is refused.
  EXPECT_FALSE(append_counted_string_list(buf, std::vector<std::string>(0x8000), false));
  EXPECT_TRUE(buf.empty());
}

}  // namespace
