/*
 * Covers helpers that recognise the line-break style of a buffer, cut it into lines, count or mark
 * breaks and expand tabs. Many cases run the same text through the narrow and the 16-bit or wide
 * form, so both must agree. The splitters follow different rules for blank lines, mixed breaks and
 * a last line without a break, and the expected lists record which rule belongs to which function.
 * Lengths are passed explicitly, in bytes for most calls but in units for skip_to_next_line_utf16.
 */
#include <gtest/gtest.h>

#include "util/jx_string.h"

namespace {

using list_t = std::vector<std::string>;
using wlist_t = std::vector<std::wstring>;

int kind_of(const std::string& s) { return detect_line_endings(s.data(), static_cast<int>(s.size())); }

// The codes are 1 for CRLF, 2 for CR, 3 for LF, 4 for LFCR, 6 for a mixture and 7 for no style
// found. A single break at the very end, as in "abc\n", still counts as 7, and so does a null
// buffer.
TEST(TextLines, DetectLineEndings) {
  struct Case {
    std::string text;
    int kind;
  } cases[] = {
      {"a\r\nb\r\nc", 1}, {"a\rb\rc", 2}, {"a\nb\nc", 3}, {"a\n\rb", 4},
      {"a\nb\r\nc", 6},   {"abc", 7},     {"abc\n", 7},   {"\n\r\n\r", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_of(c.text), c.kind) << c.text;
    std::u16string u(c.text.begin(), c.text.end());
    // The length is in bytes, hence twice the number of units.
    EXPECT_EQ(detect_line_endings_utf16(reinterpret_cast<const ushort16*>(u.data()), static_cast<uint32>(u.size() * 2)),
              c.kind);
  }
  EXPECT_EQ(detect_line_endings(nullptr, 4), 7);
}

TEST(TextLines, SkipToNextLineUtf16AlwaysMovesOn) {
  std::u16string s = u"ab\r\ncd\nef\rgh\n";
  const ushort16* pos = reinterpret_cast<const ushort16*>(s.data());
  // The count is in 16-bit units: 13 at the start, less 4 for "ab\r\n" gives 9, less 3 for "cd\n"
  // gives 6.
  int remaining = static_cast<int>(s.size());
  EXPECT_TRUE(skip_to_next_line_utf16(&pos, &remaining));
  EXPECT_EQ(remaining, 9);  // past "ab\r\n"
  EXPECT_TRUE(skip_to_next_line_utf16(&pos, &remaining));
  EXPECT_EQ(remaining, 6);  // past "cd\n"
  // "ef\rgh\n": the lone CR and the unit after it are passed over.
  EXPECT_TRUE(skip_to_next_line_utf16(&pos, &remaining));
  EXPECT_EQ(remaining, 0);
  EXPECT_FALSE(skip_to_next_line_utf16(&pos, &remaining));
  // Each call has to move past at least one unit, even on an empty line, or this loop would never
  // end.
  int loops = 0;
  std::u16string lfs = u"\n\n\n";
  pos = reinterpret_cast<const ushort16*>(lfs.data());
  remaining = 3;
  while (skip_to_next_line_utf16(&pos, &remaining)) ++loops;
  EXPECT_EQ(loops, 3);
}

// The function first needs one break style for the whole text. Mixed breaks give 0 and an empty
// list, even if the list held lines before. Lines are trimmed but blank ones stay, so "  " becomes
// "".
TEST(TextLines, SplitTextLines) {
  list_t out;
  EXPECT_EQ(split_text_lines("one\r\ntwo\r\n", 10, out), 2);
  EXPECT_EQ(out, (list_t{"one", "two"}));
  EXPECT_EQ(split_text_lines("a\n  \nb", 6, out), 3);
  EXPECT_EQ(out, (list_t{"a", "", "b"}));
  EXPECT_EQ(split_text_lines("a\n\rb\n\rc", 7, out), 3);
  EXPECT_EQ(out, (list_t{"a", "b", "c"}));
  EXPECT_EQ(split_text_lines("a\rb", 3, out), 2);
  EXPECT_EQ(split_text_lines("a\nb\r\nc", 6, out), 0);
  EXPECT_TRUE(out.empty());
  // The first break lies at index 1025, too far in for the style to be recognised, so no lines
  // come back.
  std::string late(1030, 'x');
  late[1025] = '\n';
  EXPECT_EQ(split_text_lines(late.data(), static_cast<int>(late.size()), out), 0);
}

// Every break ends a line, whatever the others are; nothing after the last
// break is lost, and a long first line is one line.
TEST(TextLines, SplitAtAnyLineEnd) {
  // CRLF is one break, but LF followed by CR is two, so "a\n\rb" has an empty line in the middle
  // where split_text_lines sees none. A break at the end adds no empty line after it, yet "\r\n"
  // alone is one empty line.
  const struct {
    std::string text;
    list_t lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {" a \n\n\tb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"", {}},
      {"\r\n", {""}},
  };
  list_t out;
  for (const auto& c : cases) {
    split_at_any_line_end(c.text.data(), c.text.size(), out);
    EXPECT_EQ(out, c.lines) << c.text;
  }
  const std::string first(2000, 'x');
  const std::string text = first + "\r\nsecond";
  split_at_any_line_end(text.data(), text.size(), out);
  EXPECT_EQ(out, (list_t{first, "second"}));
}

TEST(TextLines, SplitLinesForms) {
  list_t out;
  byte_array buf;
  EXPECT_TRUE(split_lines(byte_array_from_string(buf, "a\nbc"), out));
  EXPECT_EQ(out, (list_t{"a", "bc"}));
  EXPECT_TRUE(split_lines(byte_array_from_string(buf, "a\nb"), out));
  EXPECT_EQ(out, (list_t{"a"}));
  EXPECT_TRUE(split_lines(byte_array_from_string(buf, "  word \r"), out));
  EXPECT_EQ(out, (list_t{"word"}));
  // split_lines drops blank lines, while split_lines_utf16 below keeps the one between its two
  // LFs.
  EXPECT_TRUE(split_lines(byte_array_from_string(buf, "x\r\n\r\ry\n"), out));
  EXPECT_EQ(out, (list_t{"x", "y"}));
  EXPECT_FALSE(split_lines(byte_array(), out));

  wlist_t w;
  std::u16string u = u"\r a\r\n\nb";
  EXPECT_TRUE(split_lines_utf16(byte_array(u.data(), u.size() * 2), w));
  EXPECT_EQ(w, (wlist_t{L"a", L""}));

  const char utf16_line[] = {'a', 0, '\r', 0, '\n', 0};
  // No argument says that the buffer is UTF-16; the function has to find that out from the bytes.
  // The two flags trim the lines and drop the empty ones.
  EXPECT_TRUE(split_lines_any(out, utf16_line, 6, false, false));
  EXPECT_EQ(out, (list_t{"a"}));
  EXPECT_TRUE(split_lines_any(out, "a\n\nb\n", 5, false, false));
  EXPECT_EQ(out, (list_t{"a", "", "b"}));
  EXPECT_TRUE(split_lines_any(out, "a\n\nb\n", 5, false, true));
  EXPECT_EQ(out, (list_t{"a", "b"}));
  // A zero byte cuts its line short: "cd" is kept and "ef" is lost, although the length covers all
  // 11 bytes.
  EXPECT_TRUE(split_lines_any(out, "ab \r\ncd\0ef\n", 11, true, false));
  EXPECT_EQ(out, (list_t{"ab", "cd"}));
  // UTF-16 lines keep characters outside the basic plane.
  std::u16string emoji = u"\U0001F600 x\n";
  EXPECT_TRUE(split_lines_any(out, reinterpret_cast<const char*>(emoji.data()), static_cast<uint32>(emoji.size() * 2),
                              true, false));
  EXPECT_EQ(out, (list_t{"\xF0\x9F\x98\x80 x"}));

  uint32 consumed = 99;
  // Only lines that have their break are returned, and consumed counts the bytes up to and
  // including the last one. "ab\r\n" makes 4, so a caller can keep "cd" and add more data to it.
  EXPECT_TRUE(split_complete_lines(&consumed, out, "ab\r\ncd", 6, false, false));
  EXPECT_EQ(out, (list_t{"ab"}));
  EXPECT_EQ(consumed, 4u);
  EXPECT_FALSE(split_complete_lines(&consumed, out, "abc", 3, false, false));
  EXPECT_EQ(consumed, 0u);
  // Dropped blank lines still count as consumed: 2 + 4 + 1 = 7 bytes, with one line returned.
  EXPECT_TRUE(split_complete_lines(&consumed, out, "\r\n x \n\n", 7, true, true));
  EXPECT_EQ(out, (list_t{"x"}));
  EXPECT_EQ(consumed, 7u);
}

TEST(TextLines, CountsMarkersAndCrlf) {
  int lines = 0, width = 0;
  // The line count is the number of breaks plus one, so two breaks give 3 and empty text gives 1.
  // The width is that of the longest line.
  EXPECT_TRUE(count_lines_and_width(&lines, &width, "ab\nabcd\n"));
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(width, 4);
  EXPECT_TRUE(count_lines_and_width(&lines, &width, ""));
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(width, 0);

  std::string out = "untouched";
  EXPECT_TRUE(lf_to_crlf("a\nb", 3, out));
  EXPECT_EQ(out, "a\r\nb");
  EXPECT_FALSE(lf_to_crlf("a\r\nb", 4, out));
  EXPECT_EQ(out, "a\r\nb");

  // In these cases a lone CR is marked only when the text has no other break: "a\rb" gets [CR],
  // while "a\rb\n" keeps its raw CR. Pairs are taken from the left, so "\n\r\n" is LFCR and then
  // LF.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb", "a[CRLF]b"},   {"a\n\rb", "a[LFCR]b"}, {"a\rb", "a[CR]b"}, {"a\rb\n", "a\rb[LF]"},
      {"\n\r\n", "[LFCR][LF]"}, {"plain", "plain"},     {"", ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(mark_newlines(s), c.out);
    std::wstring w(c.in.begin(), c.in.end());
    EXPECT_EQ(mark_newlines_w(w), std::wstring(c.out.begin(), c.out.end()));
  }

  // The CSV form leaves no raw CR or LF, also beside the other breaks.
  Case all[] = {
      {"a\rb\n", "a[CR]b[LF]"}, {"\r\r\n", "[CR][CRLF]"}, {"a\r\nb", "a[CRLF]b"}, {"a\rb", "a[CR]b"}, {"", ""},
  };
  for (const Case& c : all) {
    std::string s = c.in;
    EXPECT_EQ(mark_all_newlines(s), c.out);
  }
}

// The number of blanks depends on what precedes the tab on its line. At width 4 a tab after "a"
// gives 4 blanks and one after "ab" gives 3. Width 0 behaves like 4, and line breaks pass through
// unchanged.
TEST(TextLines, ExpandTabsFollowsTheLibraryRule) {
  struct Case {
    std::string in;
    int width;
    std::string out;
  } cases[] = {
      {"a\tb", 4, "a    b"},
      {"a\tb\tc", 4, "a    b   c"},
      {"\tx", 4, "    x"},
      {"\tx", 0, "    x"},
      {"\t\tx", 4, "        x"},
      {"\tabc\tx", 4, "    abc x"},              // c = 0 with earlier tabs: one blank
      {"ab\tc\r\nd\te", 4, "ab   c\r\nd    e"},  // each line starts afresh
      {"a\rb\tc", 2, "a\rb  c"},
  };
  for (const Case& c : cases) {
    std::string out = "old";
    EXPECT_TRUE(expand_tabs(c.in.data(), static_cast<int>(c.in.size()), c.width, out, false)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
    std::u16string u(c.in.begin(), c.in.end());
    std::string out16;
    EXPECT_TRUE(
        expand_tabs(reinterpret_cast<const char*>(u.data()), static_cast<int>(u.size() * 2), c.width, out16, true));
    std::u16string expect(c.out.begin(), c.out.end());
    EXPECT_EQ(out16, std::string(reinterpret_cast<const char*>(expect.data()), expect.size() * 2)) << c.in;
  }
  // Without a tab the call gives false and does not write to the output, so a caller must go on
  // with its own input.
  std::string out = "untouched";
  EXPECT_FALSE(expand_tabs("no tabs", 7, 4, out, true));
  EXPECT_EQ(out, "untouched");
  EXPECT_FALSE(expand_tabs_utf16("a\0b\0", 4, 4, out));
}

TEST(TextLines, FindLinesStartingWith) {
  list_t out;
  const char text[] = "Key=1\r\nkey=2";  // 13 bytes with the final zero
  // The prefix is matched without regard to case, but lines come back as written. The last
  // argument asks for all matches; with false the search ends after the first.
  EXPECT_TRUE(find_lines_starting_with(text, 13, "KEY", out, true));
  EXPECT_EQ(out, (list_t{"Key=1", "key=2"}));
  out.clear();
  EXPECT_TRUE(find_lines_starting_with(text, 13, "KEY", out, false));
  EXPECT_EQ(out, (list_t{"Key=1"}));
  EXPECT_FALSE(find_lines_starting_with("K\nx", 4, "y", out, true));
  EXPECT_FALSE(find_lines_starting_with("Key=1", 6, "key", out, true));  // no break at all
  EXPECT_FALSE(find_lines_starting_with(text, 13, nullptr, out, true));
}

TEST(TextLines, TextBufferToWideLines) {
  wlist_t out;
  const char* narrow = "one\r\ntw\xC3\xB6\r\n";
  // The buffer may hold narrow or wide text, and the function tells which from the bytes. The
  // narrow one is decoded as UTF-8, so C3 B6 becomes a single wide character.
  EXPECT_TRUE(text_buffer_to_wide_lines(reinterpret_cast<const byte*>(narrow), 11, out));
  EXPECT_EQ(out, (wlist_t{L"one", L"tw\u00f6"}));
  std::wstring wide = L"a\r\n \r\nb\r\n";
  // The factor 4 relies on a four-byte wchar_t, as on Linux; with another width the length passed
  // would be wrong.
  EXPECT_TRUE(
      text_buffer_to_wide_lines(reinterpret_cast<const byte*>(wide.data()), static_cast<uint32>(wide.size() * 4), out));
  EXPECT_EQ(out, (wlist_t{L"a", L"", L"b"}));
  wide = L"x\n\ry\n\r";
  EXPECT_TRUE(
      text_buffer_to_wide_lines(reinterpret_cast<const byte*>(wide.data()), static_cast<uint32>(wide.size() * 4), out));
  EXPECT_EQ(out, (wlist_t{L"x", L"y"}));
  wide = L"no breaks";
  EXPECT_FALSE(
      text_buffer_to_wide_lines(reinterpret_cast<const byte*>(wide.data()), static_cast<uint32>(wide.size() * 4), out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(text_buffer_to_wide_lines(reinterpret_cast<const byte*>("a"), 1, out));
}

}  // namespace
