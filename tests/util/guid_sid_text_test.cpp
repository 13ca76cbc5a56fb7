/*
 * Checks the text forms of GUIDs, security identifiers and network addresses against fixed byte
 * arrays. One GUID constant and its expected text serve the GUID tests, through the string, stream
 * and character-buffer writers and back from text to bytes. Several failing calls are also checked
 * for what they leave in the output, since stale text there could pass for a result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "util/guid_text.h"
#include "util/jx_string.h"

namespace {
const byte k_guid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// The first three fields are read little-endian, so 00 11 22 33 becomes 33221100, 44 55 becomes
// 5544 and 66 77 becomes 7766; the last eight bytes keep their order.
const char k_guid_text[] = "33221100-5544-7766-8899-aabbccddeeff";
}  // namespace

TEST(GuidText, TextBothWays) {
  std::string s = "old";
  EXPECT_TRUE(guid_to_text(s, k_guid));
  EXPECT_EQ(s, k_guid_text);
  EXPECT_FALSE(guid_to_text(s, nullptr));
  EXPECT_EQ(s, "");
  EXPECT_EQ(guid_to_string(k_guid, false), k_guid_text);
  EXPECT_EQ(guid_to_string(k_guid, true), "00112233445566778899aabbccddeeff");
  guid_struct g;
  guid_from_bytes(g, byte_array(k_guid, 16));
  EXPECT_EQ(guid_struct_to_text(g), k_guid_text);
  // Fifteen bytes are one too few; data1 must then read zero, where a partial copy would give
  // 0x33221100.
  guid_struct untouched;
  guid_from_bytes(untouched, byte_array(k_guid, 15));
  EXPECT_EQ(untouched.data1, 0u);

  byte_array back;
  ASSERT_TRUE(guid_from_text(k_guid_text, back));
  ASSERT_EQ(back.size(), 16u);
  EXPECT_EQ(std::memcmp(back.data(), k_guid, 16), 0);
  EXPECT_FALSE(guid_from_text(std::string(21, '1'), back));
  // Lenient: a leading brace stops the reading; the rest stays zero.
  ASSERT_TRUE(guid_from_text(std::string("{") + k_guid_text + "}", back));
  EXPECT_TRUE(guid_is_zero(back.data()));

  std::ostringstream braced;
  print_guid_braced(braced, k_guid) << ".";
  EXPECT_EQ(braced.str(), std::string("{ ") + k_guid_text + " }.");
}

TEST(GuidText, FormatStyles) {
  EXPECT_EQ(guid_format(k_guid, 0), k_guid_text);
  EXPECT_EQ(guid_format(k_guid, 2), "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff");
  EXPECT_EQ(guid_format(k_guid, 3).substr(0, 12), "0x00, 0x11, ");
  EXPECT_EQ(guid_format(k_guid, 1).substr(0, 32), "0x33221100, 0x5544, 0x7766, 0x88");
  EXPECT_EQ(guid_format(nullptr, 0), "");
}

TEST(GuidText, CBufferSizes) {
  char buf[64];
  // The text has 36 characters, so 36 bytes leave no room for the terminator and 37 is the least
  // that works.
  EXPECT_FALSE(guid_to_cbuffer(buf, 36, k_guid));
  EXPECT_FALSE(guid_to_cbuffer(nullptr, 64, k_guid));
  std::memset(buf, 'z', sizeof buf);
  ASSERT_TRUE(guid_to_cbuffer(buf, 37, k_guid));
  EXPECT_STREQ(buf, k_guid_text);
  byte g[16];
  std::memcpy(g, k_guid, 16);
  // With 42 bytes of room the text is followed by a blank and the first four bytes as characters:
  // 36 + 1 + 4 and the terminator. 0x41 and 0x42 show as A and B, while 0x01 and also 0x7B, a
  // printable brace, show as dots.
  g[0] = 0x41, g[1] = 0x42, g[2] = 0x01, g[3] = 0x7B;
  ASSERT_TRUE(guid_to_cbuffer(buf, 42, g));
  EXPECT_STREQ(buf, "7b014241-5544-7766-8899-aabbccddeeff AB..");
}

TEST(GuidText, TestsCopiesClears) {
  byte z[16] = {0};
  EXPECT_TRUE(guid_is_zero(z));
  // Only the last byte is set, so a test that stopped before byte 16 would miss it.
  z[15] = 1;
  EXPECT_FALSE(guid_is_zero(z));
  byte t[16];
  EXPECT_EQ(guid_copy_or_zero_ex(t, k_guid), t);
  EXPECT_EQ(std::memcmp(t, k_guid, 16), 0);
  EXPECT_EQ(guid_copy_or_zero_ex(t, nullptr), nullptr);
  EXPECT_TRUE(guid_is_zero(t));
  guid_copy_or_zero(t, k_guid);
  guid_clear_wrap2(t);
  EXPECT_TRUE(guid_is_zero(t));
}

TEST(SidText, FormsAndRefusals) {
  // revision 1, two sub-authorities, authority 5: S-1-5-21-1000
  const byte sid[16] = {1, 2, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0xE8, 0x03, 0, 0};
  std::string s;
  EXPECT_TRUE(sid_to_text(s, sid, 16));
  EXPECT_EQ(s, "S-1-5-21-1000");
  EXPECT_TRUE(sid_to_text(s, sid, 20));  // larger buffers are fine
  EXPECT_EQ(s, "S-1-5-21-1000");
  EXPECT_FALSE(sid_to_text(s, sid, 12));  // 16 bytes needed
  EXPECT_EQ(s, "");
  EXPECT_FALSE(sid_to_text(s, nullptr, 16));
  // The exact form takes only the length that the sub-authority count implies, 8 + 2 * 4 = 16.
  EXPECT_FALSE(sid_to_text_exact(s, sid, 20));
  EXPECT_TRUE(sid_to_text_exact(s, sid, 16));
  EXPECT_EQ(sid_to_string(sid, 11), "");

  // S-1-5-32-544 and the largest sub-authority, unsigned.
  const byte admins[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
  EXPECT_EQ(sid_to_string(admins, 16), "S-1-5-32-544");
  const byte big[12] = {1, 1, 0, 0, 0, 0, 0, 16, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(sid_to_string(big, 12), "S-1-16-4294967295");

  // The authority is the whole 48-bit big-endian value: decimal below
  // 2^32, else hexadecimal.
  const byte wide_auth[12] = {1, 1, 0, 0, 0, 1, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(sid_to_string(wide_auth, 12), "S-1-65536-7");
  const byte huge_auth[12] = {1, 1, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 7, 0, 0, 0};
  EXPECT_EQ(sid_to_string(huge_auth, 12), "S-1-0x123456789abc-7");
}

TEST(AddressText, Forms) {
  std::string s = "old";
  const byte mac[8] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
  // The length picks the form: four bytes give dotted decimal, six or eight give hex with colons,
  // and five are refused.
  EXPECT_FALSE(address_bytes_to_text(mac, 5, s));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(address_bytes_to_text(mac, 6, s));
  EXPECT_EQ(s, "00:1a:2b:3c:4d:5e");
  EXPECT_TRUE(address_bytes_to_text(mac, 8, s));
  EXPECT_EQ(s, "00:1a:2b:3c:4d:5e:6f:70");
  const byte ip[4] = {10, 0, 200, 255};
  EXPECT_TRUE(address_bytes_to_text(ip, 4, s));
  EXPECT_EQ(s, "10.0.200.255");
  EXPECT_FALSE(address_bytes_to_text(nullptr, 4, s));
  // The highest byte of the number comes first: 0xC0 is 192.
  EXPECT_TRUE(ipv4_to_text(0xC0A80001u, s));
  EXPECT_EQ(s, "192.168.0.1");
}
