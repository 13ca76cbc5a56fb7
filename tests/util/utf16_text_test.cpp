/*
 * Checks the conversions between UTF-16 units, wide strings, UTF-8 and narrow bytes, including
 * line reading and zero-separated lists. Well-formed text is written to a temporary file and
 * compared with the output of iconv; the remaining cases use literal expectations, many of them
 * for malformed, empty or null input. The tests share no state, but outputs are often filled
 * beforehand to tell a replaced result from an untouched one. Sizes passed to the decoders are in
 * bytes, while the line reader counts units. The expectations rely on a 32-bit wchar_t, a signed
 * char and little-endian units.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fileio/text_conversions.h"
#include "tests/support/test_support.h"
#include "util/jx_string.h"

namespace {

using wlist_t = std::vector<std::wstring>;
using units_t = std::vector<ushort16>;

// The pointer borrows the string's storage, so it is good only while that string lives and is
// unchanged. A temporary argument lasts until the end of the full expression, long enough for a
// direct call.
const ushort16* u16(const std::u16string& s) { return reinterpret_cast<const ushort16*>(s.data()); }

// What iconv makes of the UTF-16LE bytes.
std::string iconv_utf8(const std::u16string& text) {
  std::string dir = nesk_test::make_temp_dir("utf16");
  std::string path = dir + "/in.bin";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before iconv opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  std::string out;
  // EXPECT is needed here because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns a string.
  EXPECT_EQ(nesk_test::run_capture({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", path}, out), 0);
  return out;
}

TEST(Utf16Text, WellFormedTextEqualsIconv) {
  const std::u16string texts[] = {
      u"hello.txt",
      u"\u00dcn\u00efc\u00f6d\u00e9_\u540d\u524d_\u0444\u0430\u0439\u043b_\U0001F600.txt",
      u"\U0001F600\U0001F4A9\U00010000\U0010FFFF",
      u"\u00e9\u20ac\uffef\ue000",
      u"$MFT",
      std::u16string(255, u'L'),
  };
  for (const std::u16string& t : texts) {
    std::string mine;
    int used = utf16_to_utf8(u16(t), mine, static_cast<int>(t.size() * 2), false);
    EXPECT_EQ(used, static_cast<int>(t.size() * 2));
    EXPECT_EQ(mine, iconv_utf8(t));
    std::u16string z = t + u'\0';
    // With -1 the decoder reads up to the zero unit, and the result leaves that zero out even
    // though the last argument is true.
    EXPECT_EQ(utf16_to_utf8(u16(z), mine, -1, true), static_cast<int>(t.size() * 2));
    EXPECT_EQ(mine, iconv_utf8(t));
  }
}

TEST(Utf16Text, DecodingCases) {
  struct Case {
    units_t units;
    // A count of -1 means up to the zero unit; other negative counts decode nothing. An odd count
    // loses its last byte, so 7 bytes of "abcd" give "abc" and a result of 6. A zero unit ends the
    // text early even inside an explicit count.
    int byte_count;
    std::wstring out;
    int result;
  } cases[] = {
      {{0x41, 0xD83D, 0x42, 0}, -1, {0x41, 0xD83D, 0x42}, 6},
      {{0x41, 0xDE00, 0}, -1, {0x41, 0xDE00}, 4},
      {{0xD83D, 0xDE00, 0}, -1, {0x1F600}, 4},
      {{0xD83D, 0xDE00, 0x41, 0xDE00, 0xD83D, 0xDE01}, 12, {0x1F600, 0x41, 0xDE00, 0x1F601}, 12},
      // An unpaired high surrogate stays itself; the pair before it joins.
      {{0xD83D, 0xDE00, 0x41, 0xD800}, 8, {0x1F600, 0x41, 0xD800}, 8},
      {{0x61, 0x62, 0x63, 0x64}, 7, L"abc", 6},
      {{0x61, 0x62}, -2, L"", 0},
      {{0x61, 0x62}, 1, L"", 0},
      {{0x61, 0x62}, 0, L"", 0},
      {{0, 0x61}, 4, L"", 0},
      {{0x61, 0, 0x62}, 6, L"a", 2},
  };
  for (const Case& c : cases) {
    std::wstring out = L"old";
    EXPECT_EQ(utf16_to_wide(c.units.data(), out, c.byte_count), c.result);
    EXPECT_EQ(out, c.out);
  }
  std::wstring out = L"old";
  EXPECT_EQ(utf16_to_wide(nullptr, out, 10), 0);
  EXPECT_TRUE(out.empty());

  units_t long_text(600, 0x78);
  // The 600 units have no zero, so -1 stops at its cap of 500 units, or 1000 bytes, which is still
  // inside the vector.
  EXPECT_EQ(utf16_to_wide(long_text.data(), out, -1), 1000);
  EXPECT_EQ(out.size(), 500u);
  // The cap for -1 also holds for UTF-8.
  std::string utf8;
  EXPECT_EQ(utf16_to_utf8(long_text.data(), utf8, -1, true), 1000);
  EXPECT_EQ(utf8.size(), 500u);
  // Reading from an odd address.
  std::string raw = std::string("\x00", 1) + std::string("a\0b\0\0\0", 6);
  EXPECT_EQ(utf16_to_wide(reinterpret_cast<const ushort16*>(raw.data() + 1), out, -1), 4);
  EXPECT_EQ(out, L"ab");
}

TEST(Utf16Text, Utf8TerminatorCount) {
  units_t ab{0x61, 0x62, 0};
  std::string out;
  // With the flag set, a terminator inside an explicit byte count is included in the result, 6
  // here, but not in the text. A count of 4 ends before the zero, -1 does not count it, and a text
  // that starts with zero gives 0.
  EXPECT_EQ(utf16_to_utf8(ab.data(), out, 6, true), 6);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(utf16_to_utf8(ab.data(), out, 4, true), 4);
  EXPECT_EQ(utf16_to_utf8(ab.data(), out, -1, true), 4);
  units_t empty{0, 0x61};
  EXPECT_EQ(utf16_to_utf8(empty.data(), out, 4, true), 0);
  EXPECT_EQ(out, "");
  int count = -5;
  utf16_to_utf8_counted(ab.data(), out, count, 6);
  EXPECT_EQ(count, 4);
  // A lone surrogate keeps its own 3-byte form, as every name decodes.
  units_t lone{0x41, 0xDE00};
  EXPECT_EQ(utf16_to_utf8(lone.data(), out, 4, false), 4);
  EXPECT_EQ(out, "A\xED\xB8\x80");
  // Lowering works unit by unit, so a surrogate pair stays two wide characters here, whereas
  // utf16_to_wide joins it into one.
  EXPECT_EQ(utf16_to_lower_w(u16(u"ABC\U0001F600")), std::wstring(L"abc") + wchar_t(0xD83D) + wchar_t(0xDE00));
}

TEST(Utf16Text, NarrowAndWide) {
  std::wstring w = L"old";
  widen_bytes("a\xE9", w);
  // The byte is widened as a signed char: 0xE9 is -23, which sign extension turns into 0xFFFFFFE9.
  EXPECT_EQ(w, (std::wstring{L'a', static_cast<wchar_t>(0xFFFFFFE9)}));
  widen_bytes("", w);
  EXPECT_TRUE(w.empty());
  w = L"old";
  widen_cstr("", w);
  // Empty or null input leaves the target alone here, while widen_bytes clears it for empty text.
  EXPECT_EQ(w, L"old");
  widen_cstr(nullptr, w);
  EXPECT_EQ(w, L"old");
  widen_cstr("x", w);
  EXPECT_EQ(w, L"x");
  EXPECT_EQ(wide_cstr_to_utf8(L"\u00e9"), "\xC3\xA9");
  EXPECT_EQ(wide_cstr_to_utf8(nullptr), "");
  std::string s = "old";
  EXPECT_EQ(wide_cstr_to_utf8_into(s, L"z"), "z");
  float f = 1;
  EXPECT_TRUE(wide_cstr_to_float(L"2.5", f));
  EXPECT_FLOAT_EQ(f, 2.5f);
  // Text that is no number still counts as success and stores 0; the null pointer is what fails.
  EXPECT_TRUE(wide_cstr_to_float(L"abc", f));
  EXPECT_FLOAT_EQ(f, 0.f);
  EXPECT_FALSE(wide_cstr_to_float(nullptr, f));
}

TEST(Utf16Text, TowardsUtf16) {
  units_t v;
  EXPECT_NE(to_utf16_crlf(v, "a\nb"), nullptr);
  // The narrow form turns a line feed into CR LF and closes with a zero unit. Empty input returns
  // null and leaves no units, not even the zero.
  EXPECT_EQ(v, (units_t{0x61, 0x0D, 0x0A, 0x62, 0}));
  to_utf16_crlf(v, "\xE9");
  EXPECT_EQ(v, (units_t{0xFFE9, 0}));
  EXPECT_EQ(to_utf16_crlf(v, ""), nullptr);
  EXPECT_TRUE(v.empty());
  EXPECT_NE(to_utf16_crlf_w(v, std::wstring(1, static_cast<wchar_t>(0x1F600))), nullptr);
  // The wide form adds no terminator and keeps the low 16 bits, so 0x1F600 becomes the single unit
  // 0xF600 and not a surrogate pair.
  EXPECT_EQ(v, (units_t{0xF600}));
  to_utf16_crlf_w(v, std::wstring(L"a\nb\0c", 5));
  // The explicit length of 5 puts a zero inside the string; conversion stops there and 'c' is
  // lost.
  EXPECT_EQ(v, (units_t{0x61, 0x0D, 0x0A, 0x62}));
  EXPECT_EQ(to_utf16_crlf_w_into(v, L""), nullptr);

  // The two lengths are not one value in two scales: for the same three units this one gives 2
  // units, the next 2 bytes, which is one unit.
  EXPECT_EQ(utf16_vector_length({0x61, 0, 0}), 2);
  EXPECT_EQ(utf16_vector_byte_length({0x61, 0, 0}), 2);
  EXPECT_EQ(utf16_vector_length({}), 0);
  EXPECT_EQ(utf16_vector_byte_length({0, 0}), 0);
  EXPECT_EQ(utf16_length(u16(u"abc")), 3);
  EXPECT_EQ(utf16_length(nullptr), 0);
  units_t t512(512, 0x61), t513(513, 0x61);
  t512.push_back(0);
  t513.push_back(0);
  EXPECT_EQ(utf16_length_capped(t512.data()), 512);
  // A text longer than 512 units reports 0, not 512, so the caller cannot tell it from a null
  // pointer.
  EXPECT_EQ(utf16_length_capped(t513.data()), 0);
  EXPECT_EQ(utf16_length_capped(nullptr), 0);

  units_t esc{0x61, 0x22, 0x5C};
  // The result is the number of backslashes inserted; the vector grows in place from 3 to 5 units.
  EXPECT_EQ(escape_utf16_units(esc, L"\"\\"), 2);
  EXPECT_EQ(esc, (units_t{0x61, 0x5C, 0x22, 0x5C, 0x5C}));

  byte_array multi;
  EXPECT_TRUE(wide_list_to_multi_utf16({L"ab", L"c"}, multi));
  // Each string ends with a zero unit and one more closes the list, so "ab" and "c" take 6 units,
  // or 12 bytes.
  EXPECT_EQ(multi, (byte_array{0x61, 0, 0x62, 0, 0, 0, 0x63, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(wide_list_to_multi_utf16({}, multi));
}

TEST(Utf16Text, Lists) {
  wlist_t w{L"old"};
  // A byte that is no UTF-8 is kept as its escape, and given back.
  to_wide_list({"a", "\xFF", "\xC3\xA9"}, w);
  EXPECT_EQ(w, (wlist_t{L"a", std::wstring(1, wchar_t(BYTE_ESCAPE_BASE + 0xFF)), L"\u00e9"}));
  std::vector<std::string> back;
  to_narrow_list(w, back);
  EXPECT_EQ(back, (std::vector<std::string>{"a", "\xFF", "\xC3\xA9"}));
  to_wide_list_presized(w, {"x"});
  EXPECT_EQ(w, (wlist_t{L"x"}));
  to_wide_list_presized(w, {});
  EXPECT_TRUE(w.empty());
  std::vector<std::string> n;
  to_narrow_list({L"\u00e9", L""}, n);
  EXPECT_EQ(n, (std::vector<std::string>{"\xC3\xA9", ""}));
  to_narrow_list_presized(n, {L"q"});
  EXPECT_EQ(n, (std::vector<std::string>{"q"}));

  const char* argv[] = {"prog", "\xC3\xA9"};
  w = {L"first"};
  EXPECT_TRUE(argv_to_wide_list(w, 2, argv));
  // The arguments are added after what the list already holds, unlike the list conversions above,
  // which replace it.
  EXPECT_EQ(w, (wlist_t{L"first", L"prog", L"\u00e9"}));

  std::wstring item = L"none";
  w = {L"-a=1", L"-Out=x", L"-out=y"};
  // The first item that starts with the prefix, whatever its case, is moved out of the list; the
  // others keep their order. An empty prefix therefore takes the first item.
  EXPECT_TRUE(take_prefixed_item_w("-OUT", item, w));
  EXPECT_EQ(item, L"-Out=x");
  EXPECT_EQ(w, (wlist_t{L"-a=1", L"-out=y"}));
  EXPECT_FALSE(take_prefixed_item_w("out", item, w));   // only at the start
  EXPECT_FALSE(take_prefixed_item_w("\xFF", item, w));  // not UTF-8: no match
  EXPECT_TRUE(take_prefixed_item_w("", item, w));
  EXPECT_EQ(item, L"-a=1");
  EXPECT_EQ(w, (wlist_t{L"-out=y"}));
}

TEST(Utf16Text, MultiStrings) {
  units_t buf{'a', 0, 'b', 0, 0, 'c', 0, 0};
  wlist_t out;
  EXPECT_TRUE(utf16_multi_to_wide_list(out, buf.data(), 16));
  // Every zero unit ends an item, so the doubled zeros show up as empty strings. The size
  // 0xFFFFFFFF reads just the first string.
  EXPECT_EQ(out, (wlist_t{L"a", L"b", L"", L"c", L""}));
  EXPECT_TRUE(utf16_multi_to_wide_list(out, buf.data(), 0xFFFFFFFFu));
  EXPECT_EQ(out, (wlist_t{L"a"}));
  EXPECT_FALSE(utf16_multi_to_wide_list(out, nullptr, 16));

  utf16_pieces_to_wide_list(buf.data(), out, 16, true);
  // With true the list ends at the doubled zero; with false the empty piece is skipped and "c" is
  // reached. A zero at the very start gives an empty item either way.
  EXPECT_EQ(out, (wlist_t{L"a", L"b"}));
  utf16_pieces_to_wide_list(buf.data(), out, 16, false);
  EXPECT_EQ(out, (wlist_t{L"a", L"b", L"c"}));
  units_t lead{0, 'x', 0};
  utf16_pieces_to_wide_list(lead.data(), out, 6, true);
  EXPECT_EQ(out, (wlist_t{L"", L"x"}));
  utf16_pieces_to_wide_list(lead.data(), out, 6, false);
  EXPECT_EQ(out, (wlist_t{L"", L"x"}));
  utf16_pieces_to_wide_list(lead.data(), out, -7, false);
  EXPECT_TRUE(out.empty());

  // Each run once: decoded, or unit by unit when it does not decode.
  units_t mixed{0xD83D, 0xDE00, 0, 0, 'q', 0xD800, 0, 'z'};
  // The odd seventeenth byte is ignored, leaving 16. Repeated zeros make no empty items, and the
  // last run needs no zero after it.
  EXPECT_EQ(decode_utf16_multi(mixed.data(), out, 17), 16);
  EXPECT_EQ(out, (wlist_t{std::wstring(1, 0x1F600), std::wstring{L'q', 0xD800}, L"z"}));
  EXPECT_EQ(decode_utf16_multi(nullptr, out, 4), 0);
}

TEST(Utf16Text, ReadLines) {
  std::u16string t = u"x\ny\n";
  const ushort16* cur = u16(t);
  // left counts units, and the call moves it together with cur past the line end: "x" and its line
  // feed take 2 of the 4.
  int left = 4;
  EXPECT_EQ(read_utf16_line(cur, left, false), "x");
  EXPECT_EQ(left, 2);
  EXPECT_EQ(read_utf16_line(cur, left, false), "y");
  EXPECT_EQ(left, 0);

  t = u"a\\\r\nb\r\n";
  cur = u16(t);
  left = 7;
  // A backslash before CR LF joins the two lines. Before a bare line feed, as in the next case,
  // the backslash is dropped but the line still ends.
  EXPECT_EQ(read_utf16_line(cur, left, true), "ab");
  EXPECT_EQ(left, 0);

  t = u"a\\\nb\n";
  cur = u16(t);
  left = 5;
  EXPECT_EQ(read_utf16_line(cur, left, true), "a");
  EXPECT_EQ(read_utf16_line(cur, left, true), "b");
  EXPECT_EQ(left, 0);

  // Without a line end the text is returned but not consumed.
  t = u"tail";
  cur = u16(t);
  left = 4;
  EXPECT_EQ(read_utf16_line(cur, left, false), "tail");
  // A loop that runs until left is 0 must treat an unfinished last line itself, since this call
  // makes no progress.
  EXPECT_EQ(left, 4);
  EXPECT_EQ(cur, u16(t));
  t = u"a\\b\r";
  cur = u16(t);
  left = 4;
  EXPECT_EQ(read_utf16_line(cur, left, false), "a\\b");
  EXPECT_EQ(left, 0);
}

}  // namespace
