/*
 * Checks that write_bytes_or_strings writes either a hex listing or the ASCII and UTF-16 strings
 * it finds, joined by the separator. It returns false when nothing was written.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "util/hex_text.h"

namespace {

const byte* b(const char* s) { return reinterpret_cast<const byte*>(s); }

TEST(BytesOrStrings, HexWhenNoStringsAsked) {
  std::ostringstream out;
  EXPECT_TRUE(write_bytes_or_strings(out, b("\x0a\xff\x01"), 3, false, 4, "|"));
  EXPECT_EQ(out.str(), "0a ff 01");
  out << 255;  // the stream stays in hex
  EXPECT_EQ(out.str(), "0a ff 01ff");
  EXPECT_FALSE(write_bytes_or_strings(out, nullptr, 3, false, 4, "|"));
  EXPECT_FALSE(write_bytes_or_strings(out, b("x"), 0, false, 4, "|"));
}

TEST(BytesOrStrings, StringsInOffsetOrder) {
  // The inputs carry explicit lengths because they hold zero bytes, which would end a plain
  // literal early. In "x\0y\0z\0\x01" each ASCII run is one character, below the minimum of 3, so
  // only the two-byte reading "xyz" is reported.
  struct Case {
    std::string bytes;
    int min;
    std::string out;
    bool result;
  } cases[] = {
      {std::string("hello\0\0W\0o\0r\0d\0\0\0", 17), 3, "hello|Word", true},
      {std::string("\x01hello\x02", 7), 4, "hello", true},
      {std::string("x\0y\0z\0\x01", 7), 3, "xyz", true},
      // ASCII first where both kinds start at the same offset.
      {std::string("a\0b\0c\0", 6), 1, "a|abc|b|c", true},
      {std::string("\x01\x02\x03\x04", 4), 2, "", false},
      {"abc", 4, "", false},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(write_bytes_or_strings(out, b(c.bytes.data()), static_cast<uint32>(c.bytes.size()), true, c.min, "|"),
              c.result);
    EXPECT_EQ(out.str(), c.out);
  }
}

}  // namespace
