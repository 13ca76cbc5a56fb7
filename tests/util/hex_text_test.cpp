/*
 * Checks the conversions between bytes and text: hex lists and dumps, GUIDs, network addresses,
 * byte patterns and percent-encoded text. Most tests compare literal inputs with literal results,
 * but the dump is compared with what the hexdump program prints, so that program must be
 * installed. The functions differ in whether they replace, extend or keep earlier output, which is
 * why many tests seed the output before a call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"
#include "util/hex_text.h"

TEST(HexText, JoinedAndArrays) {
  const byte b[] = {0x0A, 0xFF};
  std::string s = "keep";
  EXPECT_TRUE(bytes_to_hex_joined(s, b, 2, ", ", true));
  EXPECT_EQ(s, "0x0a, 0xff");
  // A null source leaves the string as it was; it is not emptied.
  s = "keep";
  EXPECT_FALSE(bytes_to_hex_joined(s, nullptr, 2, ", ", true));
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(bytes_to_hex_list(byte_array{1, 0xAB}, ":"), "01:ab");
  bytes_to_hex(s, b, 2, true);
  EXPECT_EQ(s, "0a ff");
  EXPECT_TRUE(bytes_to_c_array("sig", byte_array{1, 2}, s));
  EXPECT_EQ(s, "const byte sig[] = {0x01, 0x02};");
  EXPECT_FALSE(bytes_to_c_array("sig", byte_array(), s));
  EXPECT_EQ(dash_line(3), "---");
  EXPECT_EQ(dash_line(-1), "");
  std::ostringstream o;
  EXPECT_EQ(write_field_line(o, 0x10, 0x1234, 8, "flags", "text"), 4u);
  EXPECT_EQ(o.str(), "0x010 : 001234 : flags:  text\n");
}

// The dump must equal what hexdump prints for the same bytes. hexdump drops
// the blank after the last byte of a line, which the dump keeps (48 columns
// of hex, then two blanks): hence three blanks in the format.
TEST(HexText, DumpMatchesHexdump) {
  byte_array data;
  // 34 bytes make two full lines of 16 and a last line of two, so the padding of a short line is
  // compared as well. The values climb from 0x1E to 0xFE and then wrap to 0x05, which gives the
  // character column both printable and unprintable bytes.
  for (int i = 0; i < 34; ++i) data.push_back(static_cast<byte>(i * 7 + 0x1E));
  std::string dir = nesk_test::make_temp_dir("nesk_hex");
  std::string path = dir + "/d.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  std::string expected;
  ASSERT_EQ(nesk_test::run_capture(
                {"hexdump", "-v", "-e", "16/1 \"%02x \" \"   \"", "-e", "16/1 \"%_p\" \"\\n\"", path}, expected),
            0);
  // The dump is appended, so the prefix must still stand before it.
  std::string dump = "prefix:";
  hex_dump_text(dump, data.data(), data.size(), true);
  EXPECT_EQ(dump, "prefix:" + expected);
  std::string full;
  hex_dump_text(full, data.data(), 16, true);
  EXPECT_EQ(full.substr(full.size() - 2), "\n\n");  // a full last line gives an empty line
}

TEST(HexText, Guids) {
  guid_struct g;
  g.data1 = 0x00112233;
  g.data2 = 0x4455;
  g.data3 = 0x6677;
  const byte tail[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  std::memcpy(g.data4, tail, 8);
  std::string s;
  guid_to_text_styled(s, g, 0);
  EXPECT_EQ(s, "00112233-4455-6677-8899-aabbccddeeff");
  // Style 2 lists the bytes as they lie in memory, so 0x00112233 comes out as 33 22 11 00, while
  // styles 0 and 1 print the fields as numbers.
  guid_to_text_styled(s, g, 2);
  EXPECT_EQ(s, "33 22 11 00 55 44 77 66 88 99 aa bb cc dd ee ff");
  guid_to_text_styled(s, g, 1);
  EXPECT_EQ(s, "0x00112233, 0x4455, 0x6677, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff");
  guid_struct_index_to_c_text(s, g, 7);
  EXPECT_EQ(s.substr(s.size() - 3), ", 7");
  guid_struct back;
  EXPECT_TRUE(guid_struct_from_text("00112233-4455-6677-8899-aabbccddeeff", back));
  byte a[16], b[16];
  g.to_bytes(a);
  back.to_bytes(b);
  EXPECT_EQ(0, std::memcmp(a, b, 16));
  EXPECT_FALSE(guid_struct_from_text("short", back));
}

TEST(HexText, Ipv6) {
  auto text = [](std::vector<unsigned> groups) {
    std::vector<byte> raw;
    for (unsigned g : groups) {
      // The groups are laid down high byte first, in network order, so the result doesn't depend
      // on the byte order of the machine even though the bytes are passed as uint16_t.
      raw.push_back(static_cast<byte>(g >> 8));
      raw.push_back(static_cast<byte>(g));
    }
    std::string out;
    ipv6_to_text(reinterpret_cast<const uint16_t*>(raw.data()), raw.size(), out);
    return out;
  };
  EXPECT_EQ(text({0, 0, 0, 0, 0, 0, 0, 1}), "::1");
  EXPECT_EQ(text({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1");
  EXPECT_EQ(text({1, 0, 0, 0, 0, 0, 0, 0}), "1::");
  EXPECT_EQ(text({0, 0, 0, 0, 0, 0, 0, 0}), "::");
  // Even a single zero group is shortened to "::", at the end of the address too. Of two equal
  // runs only the first is shortened: in the last case the later zero stays as 0, since a second
  // "::" would make the address ambiguous.
  EXPECT_EQ(text({1, 0, 2, 3, 4, 5, 6, 7}), "1::2:3:4:5:6:7");
  EXPECT_EQ(text({1, 2, 3, 4, 5, 6, 7, 0}), "1:2:3:4:5:6:7::");
  EXPECT_EQ(text({1, 0, 2, 0, 3, 4, 5, 6}), "1::2:0:3:4:5:6");
}

TEST(HexText, ByteListsAndAddresses) {
  byte_array out;
  // The one reader of hex byte lists: each item one byte, or the list is
  // refused with the item and why (never the low byte of a longer item,
  // never a zero for what is no hex).
  const struct {
    const char* text;
    byte_array bytes;
    const char* why;
  } lists[] = {
      {"4D 5A", {0x4D, 0x5A}, ""},
      {"0x4d,0x5a", {0x4D, 0x5A}, ""},
      {"4d:5a", {0x4D, 0x5A}, ""},
      {"4d-x5a", {0x4D, 0x5A}, ""},
      {"4d, 5a", {0x4D, 0x5A}, ""},
      {"d", {0x0D}, ""},
      {"4D5A", {}, "not a hex byte"},
      {"1052 4b", {}, "\"1052\" is not a hex byte"},
      {"4d41 524b", {}, "\"4d41\" is not a hex byte"},
      {"4d 41 zz", {}, "\"zz\" is not a hex byte"},
      {"4d  5a", {}, "\"\" is not a hex byte"},
      {"", {}, "not a hex byte"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.text);
    std::string why;
    // Seeded so that old bytes left behind would show: a refused list must come back empty.
    out = {0x99};
    EXPECT_EQ(read_hex_byte_list(l.text, out, why), std::string(l.why).empty());
    EXPECT_EQ(out, l.bytes);
    EXPECT_EQ(why, l.why);
  }
  struct row {
    const char* text;
    bool ok;
    byte_array bytes;
  };
  const row rows[] = {
      {"192.168.1.10", true, {0xC0, 0xA8, 0x01, 0x0A}},
      {"00-1A-2B-3C-4D-5E", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
      {"00:11:22:33:44:55", true, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
      {"nosep", false, {}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(address_text_to_bytes(r.text, out), r.ok) << r.text;
    EXPECT_EQ(out, r.bytes) << r.text;
  }
  byte mac[6];
  EXPECT_TRUE(address_text_to_buffer("00:11:22:33:44:55", mac, 6));
  // Three bytes don't fill the six that the caller asked for.
  EXPECT_FALSE(address_text_to_buffer("00:11:22", mac, 6));
  // Blanks around an item are skipped and empty items drop out. The last argument chooses hex,
  // where 1f is 0x1F, or decimal, where 10 stays ten; an item that is no number, such as x, reads
  // as zero.
  parse_byte_items(out, " 1f , 20 ,,", ',', true);
  EXPECT_EQ(out, (byte_array{0x1F, 0x20}));
  parse_byte_items(out, "10,x", ',', false);
  EXPECT_EQ(out, (byte_array{10, 0}));
  // The pairs 0a and 1b are read as bytes; the single z left over becomes a zero byte and not an
  // error.
  hex_string_to_bytes(out, "0a1bz");
  EXPECT_EQ(out, (byte_array{0x0A, 0x1B, 0x00}));
  byte_array tokens{0x99};
  EXPECT_TRUE(parse_hex_byte_tokens("4d ?? 5a", tokens));
  EXPECT_EQ(tokens, (byte_array{0x99, 0x4D, 0x00, 0x5A}));
  EXPECT_FALSE(parse_hex_byte_tokens("123", tokens));
}

TEST(HexText, BytePatterns) {
  std::vector<uint16_t> codes;
  EXPECT_TRUE(parse_byte_pattern("4D 5A ?? ?? *10 50 45", codes));
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x4D, 0x5A, 0xFFFF, 0xFFFF, 0xFFFE, 0x10, 0x50, 0x45}));
  codes.clear();
  EXPECT_FALSE(parse_byte_pattern("4D *04 ?? 50", codes));
  codes.clear();
  EXPECT_TRUE(parse_byte_pattern("4D 5A ??", codes));
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x4D, 0x5A}));
  codes.clear();
  EXPECT_TRUE(parse_byte_pattern("4D *4", codes));
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x4D}));
  codes.clear();
  EXPECT_FALSE(parse_byte_pattern("?? ??", codes));  // nothing left to look for
  codes.clear();
  EXPECT_FALSE(parse_byte_pattern("", codes));
  codes.clear();
  EXPECT_FALSE(parse_byte_pattern("4D5", codes));
  codes.clear();
  EXPECT_FALSE(parse_byte_pattern("*123", codes));
}

TEST(HexText, PercentDecode) {
  struct row {
    const char* text;
    bool ok;
    const char* out;
  };
  // Text without a percent sign returns false and empties the output, while an incomplete escape
  // such as %4 is kept as it stands. Decoded characters can form a new escape: %2541 turns into
  // %41 and then into A. A line feed, %0A, stays encoded.
  const row rows[] = {
      {"a%20b", true, "a b"}, {"%41BC", true, "ABC"},   {"abc", false, ""}, {"100%", true, "100%"},
      {"%2541", true, "A"},   {"x%0Ay", true, "x%0Ay"}, {"%4", true, "%4"}, {"", false, ""},
  };
  for (const row& r : rows) {
    std::string out = "old";
    EXPECT_EQ(percent_decode(out, r.text, 0, ""), r.ok) << r.text;
    EXPECT_EQ(out, r.out) << r.text;
  }
  std::string out;
  // The character in the third argument is replaced by the text in the fourth, so the decoded
  // blank becomes a plus.
  EXPECT_TRUE(percent_decode(out, "a%20b", ' ', "+"));
  EXPECT_EQ(out, "a+b");
}
