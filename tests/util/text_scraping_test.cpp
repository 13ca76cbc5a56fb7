/*
 * Checks the helpers that pull strings, numbers and byte values out of raw memory and loosely
 * formatted text. The raw buffers mostly go through exact(), which gives them no spare room, and
 * the extractors fill two parallel lists, one of strings and one of offsets. Output variables are
 * often filled beforehand or reused, because whether a call replaces, extends or leaves old
 * contents is part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "util/text_scraping.h"

namespace {

// An exact-size heap copy: a read past the end is an overrun ASan sees.
std::unique_ptr<byte[]> exact(const std::string& bytes) {
  std::unique_ptr<byte[]> p(new byte[bytes.size() ? bytes.size() : 1]);
  std::memcpy(p.get(), bytes.data(), bytes.size());
  return p;
}

// One row for either extractor. The bytes are given with an explicit length where they hold zeros,
// and offsets[i] belongs to strings[i] with the base added: a string at byte 5 is listed as 1005.
struct strings_case {
  std::string bytes;
  int min_len;
  bool whitespace;
  std::vector<std::string> strings;
  std::vector<ulong64> offsets;  // base 1000
};

TEST(TextScraping, AsciiStrings) {
  // In the first row "ab" is too short, and the run after the zero starts at byte 3; its two
  // blanks are dropped, which moves the offset to 5. With a minimum of 0 empty runs count as well,
  // so "\0a\0" gives three strings, the last one starting at the very end, 3.
  const strings_case cases[] = {
      {std::string("ab\0  abcd", 9), 4, false, {"abcd"}, {1005}},
      {"abcdef", 6, false, {"abcdef"}, {1000}},  // the last run at the end
      {"abcde", 6, false, {}, {}},
      {"ab\tcdefgh\x01", 4, false, {"cdefgh"}, {1003}},
      {"ab\tcd\r\nx\x01", 4, true, {"ab\tcd\r\nx"}, {1000}},
      {"\t  ab", 2, true, {"\t  ab"}, {1000}},  // a tab starts the run, blanks after it stay
      {"a b c\x80", 5, false, {"a b c"}, {1000}},
      {std::string("\0a\0", 3), 0, false, {"", "a", ""}, {1000, 1001, 1003}},
      {"   ", 1, false, {}, {}},
  };
  for (const strings_case& c : cases) {
    auto p = exact(c.bytes);
    std::vector<std::string> strings = {"stale"};
    std::vector<ulong64> offsets = {7};
    ASSERT_TRUE(
        extract_ascii_strings(p.get(), int(c.bytes.size()), c.min_len, strings, offsets, 1000, false, c.whitespace));
    EXPECT_EQ(strings, c.strings) << c.bytes;
    EXPECT_EQ(offsets, c.offsets) << c.bytes;
  }
  std::vector<std::string> strings = {"kept"};
  std::vector<ulong64> offsets = {1};
  auto p = exact("hello!");
  ASSERT_TRUE(extract_ascii_strings(p.get(), 6, 3, strings, offsets, 0, true, false));
  EXPECT_EQ(strings, (std::vector<std::string>{"kept", "hello!"}));
  // Refused input leaves the lists as they were, even though the append flag is false here: both
  // earlier strings are still there.
  EXPECT_FALSE(extract_ascii_strings(p.get(), 0, 3, strings, offsets, 0, false, false));
  EXPECT_FALSE(extract_ascii_strings(nullptr, 6, 3, strings, offsets, 0, false, false));
  EXPECT_EQ(strings.size(), 2u);
}

TEST(TextScraping, Utf16Strings) {
  // A character takes two bytes, so dropping two leading blanks moves the offset by 4, to 1004. A
  // run may start at an odd byte, and the bytes that belong to no whole character are passed over.
  const strings_case cases[] = {
      {std::string("A\0B\0", 4), 2, false, {"AB"}, {1000}},
      {std::string("\x7f"
                   "A\0B\0",
                   5),
       2,
       false,
       {"AB"},
       {1001}},  // odd offset
      {std::string(" \0 \0x\0y\0\x01\x01", 10), 2, false, {"xy"}, {1004}},
      {std::string("a\0\t\0b\0", 6), 3, true, {"a\tb"}, {1000}},
      {std::string("a\0\t\0b\0", 6), 1, false, {"a", "b"}, {1000, 1004}},
      {std::string("A\0B", 3), 1, false, {"A"}, {1000}},  // a final lone byte
  };
  for (const strings_case& c : cases) {
    auto p = exact(c.bytes);
    std::vector<std::string> strings;
    std::vector<ulong64> offsets;
    ASSERT_TRUE(
        extract_utf16_strings(p.get(), int(c.bytes.size()), c.min_len, strings, offsets, 1000, false, c.whitespace));
    EXPECT_EQ(strings, c.strings) << c.bytes.size();
    EXPECT_EQ(offsets, c.offsets) << c.bytes.size();
  }
  std::vector<std::string> strings;
  std::vector<ulong64> offsets;
  auto one = exact("A");
  EXPECT_TRUE(extract_utf16_strings(one.get(), 1, 1, strings, offsets, 0, false, false));
  EXPECT_TRUE(strings.empty());
  EXPECT_FALSE(extract_utf16_strings(one.get(), -1, 1, strings, offsets, 0, false, false));
}

TEST(TextScraping, SplittingBuffers) {
  const std::string crlf = "\r\n one \r\n\r\ntwo\r";
  auto p = exact(crlf);
  std::vector<std::string> list;
  // The separator is a 16-bit value in little-endian order: 0x0A0D is the byte 0x0D followed by
  // 0x0A. A lone \r is therefore no separator and stays on "two" unless trimming takes it off.
  // Empty pieces are dropped either way.
  EXPECT_EQ(split_at_u16(p.get(), int(crlf.size()), 0x0A0D, list, true), int(crlf.size()));
  EXPECT_EQ(list, (std::vector<std::string>{"one", "two"}));
  list.clear();
  split_at_u16(p.get(), int(crlf.size()), 0x0A0D, list, false);
  EXPECT_EQ(list, (std::vector<std::string>{" one ", "two\r"}));
  EXPECT_EQ(split_at_u16(nullptr, 3, 0x0A0D, list, false), 0);

  const std::string zeros("a\0\0b", 4);
  auto z = exact(zeros);
  list.clear();
  split_zero_separated(z.get(), 4, list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
  const std::string high(
      "ab\xff"
      "cd\x80",
      6);
  auto h = exact(high);
  list.clear();
  split_zero_separated(h.get(), 6, list);  // a high byte ends a string and is dropped
  EXPECT_EQ(list, (std::vector<std::string>{"ab", "cd"}));
  const std::string terminated("xy\0zz", 5);
  auto t = exact(terminated);
  list.clear();
  // A length of -1 means up to the first zero byte, so "zz" is not reached.
  split_zero_separated(t.get(), -1, list);
  EXPECT_EQ(list, (std::vector<std::string>{"xy"}));
  split_zero_separated(t.get(), 0, list);
  split_zero_separated(nullptr, 5, list);
  EXPECT_EQ(list.size(), 1u);

  byte_array bytes = {'a', 0, 0, 'b', 'c', 0};
  // Unlike split_zero_separated above, this one drops the empty piece between two zeros, and it
  // replaces the list.
  EXPECT_TRUE(split_bytes_at_zero(bytes, list));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "bc"}));
}

TEST(TextScraping, NumberLists) {
  std::vector<ulong64> out = {9};
  EXPECT_TRUE(parse_number_list_sep("1 0x10 q", out, ' '));
  EXPECT_EQ(out, (std::vector<ulong64>{1, 16}));
  EXPECT_TRUE(parse_number_list_sep(" 2, 3 ,,q", out, ','));  // appended on this path
  EXPECT_EQ(out, (std::vector<ulong64>{1, 16, 2, 3}));

  byte_array bytes;
  // 0x1ff does not fit in a byte and comes out as 0xff; the word that is no number is left out.
  EXPECT_TRUE(parse_byte_words("1 0x1ff 255 no", bytes));
  EXPECT_EQ(bytes, (byte_array{1, 0xff, 0xff}));
  EXPECT_FALSE(parse_byte_words("", bytes));

  // The return value is the separator that was found, or 0 when the text holds none and is read as
  // a single number.
  EXPECT_EQ(parse_number_list_any(out, "1;2;3", true, false, ",;"), ';');
  EXPECT_EQ(out, (std::vector<ulong64>{1, 2, 3}));
  EXPECT_EQ(parse_number_list_any(out, "7", true, false, ",;"), 0);
  EXPECT_EQ(out, (std::vector<ulong64>{7}));
  EXPECT_EQ(parse_number_list_any(out, "", true, false, ",;"), 0);
  EXPECT_TRUE(out.empty());
}

TEST(TextScraping, HexDumpText) {
  byte_array out;
  const std::string dump =
      "00000000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP\n"
      "00000010  00 ff 7f                                          ...\n";
  ASSERT_TRUE(parse_hex_dump_text(out, dump));
  byte_array expected = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 0, 0xff, 0x7f};
  EXPECT_EQ(out, expected);

  // The hex columns are taken from between two double blanks, so a line with none or with just one
  // is refused, and the bytes of the earlier dump are cleared.
  const char* refused[] = {"", "no double blank", "0000  only one pair", "\n\n"};
  for (const char* text : refused) {
    EXPECT_FALSE(parse_hex_dump_text(out, text)) << text;
    EXPECT_TRUE(out.empty());
  }
  // Odd columns: items of other widths are skipped, a short line ends the scan.
  ASSERT_TRUE(parse_hex_dump_text(out, "0  4 41 abc zz 42  x\n1\n0  43  y\n"));
  // "zz" has the right width but is not hex, so it adds nothing; 43 stands after the short line
  // and is not reached.
  EXPECT_EQ(out, (byte_array{0x41, 0x42}));
}

TEST(TextScraping, SixteenByteValues) {
  byte v[16];
  std::memset(v, 0xEE, 16);
  parse_16_bytes(v, "00112233445566778899aabbccddeeff");
  const byte plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_EQ(std::memcmp(v, plain, 16), 0);

  // The first three groups are stored low byte first: 33221100 becomes 00 11 22 33. The last two
  // keep their written order.
  parse_16_bytes(v, "33221100-5544-7766-8899-aabbccddeeff");  // GUID layout
  EXPECT_EQ(std::memcmp(v, plain, 16), 0);

  // v already holds the expected value, so it is wiped; otherwise a call that wrote nothing would
  // pass.
  std::memset(v, 0, 16);
  parse_16_bytes(v, "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff");
  EXPECT_EQ(std::memcmp(v, plain, 16), 0);

  byte before[16];
  std::memcpy(before, v, 16);
  // A refused text must not leave a partial result: in the second one 15 good pairs come before
  // "fg", and still no byte may change.
  const char* untouched[] = {"0011223344556677889aabbccddeeff",   // 31 characters
                             "00112233445566778899aabbccddeefg",  // not hex
                             "00 11 22 33 44 55 66 77 88 99 aa bb cc dd eeff", ""};
  for (const char* text : untouched) {
    std::memset(v, 0x5A, 16);
    std::memcpy(before, v, 16);
    parse_16_bytes(v, text);
    EXPECT_EQ(std::memcmp(v, before, 16), 0) << text;
  }

  guid_struct g;
  g.data1 = 7;
  guid_from_hex32(g, "00112233445566778899aabbccddeeff");
  // The digits are read as the value of the field, so data1 is 0x00112233 whatever the byte order
  // in memory.
  EXPECT_EQ(g.data1, 0x00112233u);
  EXPECT_EQ(g.data2, 0x4455);
  EXPECT_EQ(g.data3, 0x6677);
  EXPECT_EQ(g.data4[0], 0x88);
  EXPECT_EQ(g.data4[7], 0xff);
  guid_struct h;
  h.data1 = 7;
  guid_from_hex32(h, "0011223344556677");
  EXPECT_EQ(h.data1, 7u);
}

TEST(TextScraping, OffsetsSetsAndSwitches) {
  ulong64 off = 9;
  const byte_array range = {'x', 'a', 'b', 'c'};
  // The result is the base plus the index, 100 + 2. An empty text is found at the base unless the
  // range is empty too, and a failed search sets the offset to 0.
  EXPECT_TRUE(find_text_offset(off, range, "bc", 100));
  EXPECT_EQ(off, 102u);
  EXPECT_TRUE(find_text_offset(off, range, "", 100));
  EXPECT_EQ(off, 100u);
  EXPECT_FALSE(find_text_offset(off, range, "cd", 100));
  EXPECT_EQ(off, 0u);
  EXPECT_FALSE(find_text_offset(off, byte_array(), "", 100));

  std::vector<ulong64> out;
  // The difference runs both ways, keeping 1 from the first list and 3 from the second, and true
  // means the lists hold the same values.
  EXPECT_FALSE(u64_set_difference(out, {1, 2}, {2, 3}));
  EXPECT_EQ(out, (std::vector<ulong64>{1, 3}));
  EXPECT_TRUE(u64_set_difference(out, {5}, {5}));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(u64_set_difference(out, {}, {}));
  EXPECT_FALSE(u64_set_difference(out, {}, {4, 6}));
  EXPECT_EQ(out, (std::vector<ulong64>{4, 6}));

  // "-verbose" packed after a leading zero byte; a capital letter is skipped.
  const ulong64 verbose = 0x0076657262'6F7365ull;
  std::vector<std::wstring> args = {L"prog", L"-VERBOSE", L"x"};
  // With the last argument true the switch is only looked for; with false it is also taken out of
  // the list, so a later search fails.
  EXPECT_TRUE(take_switch_code_w(verbose, args, true));
  EXPECT_EQ(args.size(), 3u);
  EXPECT_TRUE(take_switch_code_w(verbose, args, false));
  EXPECT_EQ(args, (std::vector<std::wstring>{L"prog", L"x"}));
  EXPECT_FALSE(take_switch_code_w(verbose, args, false));
  args = {L"-x", L"-XZ"};
  EXPECT_TRUE(take_switch_code_w(0x7841007A00ull, args, false));  // "-xz": 'A' and zero bytes skipped
  // The whole argument has to match, so "-x", a mere beginning of "-xz", stays.
  EXPECT_EQ(args, (std::vector<std::wstring>{L"-x"}));
}

TEST(TextScraping, SmallHelpersAndRecord) {
  std::string out = "stale";
  EXPECT_EQ(lower_copy(out, "AbC-Z"), "abc-z");
  EXPECT_EQ(lower_copy(out, nullptr), "");
  std::vector<ushort16> units = {1, 2};
  ushort16* first = to_utf16_crlf_into(units, "a\nb");
  ASSERT_NE(first, nullptr);
  // The lone \n gains a \r, and the closing zero is counted in the vector.
  EXPECT_EQ(units, (std::vector<ushort16>{'a', '\r', '\n', 'b', 0}));

  text_scan_record rec;
  EXPECT_EQ(rec.m_kind, 1);
  rec.m_kind = 4;
  rec.m_word2 = 2;
  rec.m_count1 = 3;
  rec.m_values64.push_back(1);
  rec.m_strings.push_back("s");
  rec.m_words[3] = 8;
  EXPECT_TRUE(rec.reset());
  // The kind goes back to 1, its starting value, not to 0 like the other numbers.
  EXPECT_EQ(rec.m_kind, 1);
  EXPECT_EQ(rec.m_word2, 0);
  EXPECT_EQ(rec.m_count1, 0u);
  EXPECT_TRUE(rec.m_values64.empty() && rec.m_strings.empty());
  EXPECT_EQ(rec.m_words[3], 0u);
}

}  // namespace
