/*
 * Checks the helpers that edit text by replacing, cutting, erasing, escaping and filtering, on
 * narrow and wide strings and on raw character buffers. Many of them change the caller's text in
 * place and report through the return value, so the cases look at both. Within a test a variable
 * is often carried on from one step to the next, and some checks rely on what the step before left
 * in it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "util/jx_string.h"

namespace {

TEST(TextReplace, ReplaceChar) {
  std::string s = "a\\b\\c";
  replace_char(s, '\\', '/', false);
  EXPECT_EQ(s, "a/b/c");
  s = "aAa";
  replace_char(s, 'a', 'A', true);
  EXPECT_EQ(s, "AAA");
  s = "aAa";
  // Replacing a character by itself does nothing even with case ignored: the capital A stays,
  // where a plain case-blind replacement would give "aaa".
  replace_char(s, 'a', 'a', true);
  EXPECT_EQ(s, "aAa");
  s = "aAa";
  replace_char(s, 'A', 'x', false);
  EXPECT_EQ(s, "axa");

  std::wstring w = L"aAa";
  replace_char_w(w, L'a', L'x', true);
  EXPECT_EQ(w, L"xxx");
  w = L"aAa";
  replace_char_w(w, L'a', L'a', true);
  EXPECT_EQ(w, L"aAa");

  char buf[] = "aAbA";
  replace_char_buffer(buf, 4, 'a', '-', true);
  EXPECT_STREQ(buf, "--b-");
  replace_char_buffer(nullptr, 4, 'a', '-', true);
  wchar_t wbuf[] = L"aAbA";
  // The count is 2, so the A at index 1 changes and the one at index 3 stays.
  replace_char_buffer_w(wbuf, 2, L'A', L'-', false);
  EXPECT_EQ(std::wstring(wbuf), L"a-bA");
}

TEST(TextReplace, ReplaceFirst) {
  std::string s = "Hello World", pat = "WORLD";
  EXPECT_TRUE(replace_first(s, pat, "there", true));
  EXPECT_EQ(s, "Hello there");
  EXPECT_EQ(pat, "WORLD");  // the caller's pattern is not changed
  EXPECT_FALSE(replace_first(s, "THERE", "x", false));

  s = "abc";
  // An empty pattern is found at the front, so the replacement is inserted there; an empty text
  // has no such match and is refused.
  EXPECT_TRUE(replace_first(s, "", ">", false));
  EXPECT_EQ(s, ">abc");
  s = "";
  EXPECT_FALSE(replace_first(s, "", ">", false));
  EXPECT_EQ(s, "");

  s = "aXbX";
  EXPECT_TRUE(replace_first_ci(s, "x", "--"));
  EXPECT_EQ(s, "a--bX");
  EXPECT_FALSE(replace_first_ci(s, nullptr, "--"));

  std::wstring w = L"Abc", wp = L"B";
  EXPECT_TRUE(replace_first_w(w, wp, L"x", true));
  EXPECT_EQ(w, L"Axc");
  EXPECT_EQ(wp, L"B");
  w = L"";
  EXPECT_FALSE(replace_first_w(w, L"", L"x", false));
  w = L"q";
  EXPECT_TRUE(replace_first_w(w, L"", L"x", false));
  EXPECT_EQ(w, L"xq");
  w = L"HELLO";
  EXPECT_TRUE(replace_first_ci_w(w, L"ell", L"ipp"));
  EXPECT_EQ(w, L"HippO");
}

TEST(TextReplace, TruncateAndErase) {
  std::string s = "C:\\Windows\\system32 /k";
  EXPECT_TRUE(truncate_at(s, " /", true));
  EXPECT_EQ(s, "C:\\Windows\\system32");
  s = "path/FILE.txt";
  EXPECT_TRUE(truncate_at(s, "FILE", false));
  EXPECT_EQ(s, "path/");
  s = "path/file.txt";
  EXPECT_TRUE(truncate_at(s, "FILE", true));
  EXPECT_EQ(s, "path/");
  EXPECT_FALSE(truncate_at(s, "zz", true));
  s = "a=b";
  EXPECT_TRUE(truncate_at_char(s, '=', false));
  EXPECT_EQ(s, "a");

  s = "xabyab";
  EXPECT_TRUE(erase_first(s, "ab", false));
  EXPECT_EQ(s, "xyab");
  s = "xABy";
  EXPECT_TRUE(erase_first(s, "ab", true));
  EXPECT_EQ(s, "xy");

  char buf[] = "hello world";
  EXPECT_TRUE(erase_first_in_buffer(buf, "hello ", false));
  // Six bytes are compared, so the terminator must have moved down with the tail.
  EXPECT_EQ(std::memcmp(buf, "world\0", 6), 0);
  EXPECT_FALSE(erase_first_in_buffer(buf, "zz", false));
  EXPECT_FALSE(erase_first_in_buffer(nullptr, "a", false));
  EXPECT_FALSE(erase_first_in_buffer(buf, nullptr, false));
}

TEST(TextReplace, RemoveAllInBuffer) {
  struct Case {
    const char *in, *pattern;
    bool ignore_case;
    std::string out;
  } cases[] = {
      {"xabyabz", "ab", false, "xyz"}, {"xAbyaBz", "ab", true, "xyz"}, {"xAbyaBz", "ab", false, "xAbyaBz"},
      {"xyz", "zz", false, "xyz"},     {"xyz", "", false, "xyz"},      {"abab", "ab", false, ""},
      {"aab", "ab", false, "a"},
  };
  for (const Case& c : cases) {
    size_t len = std::strlen(c.in);
    // The block holds exactly len bytes and no terminator, so the function has to go by the
    // length. It gets the pointer's address and may swap the block; delete[] below takes whichever
    // pointer comes back, so a new block must come from new[].
    char* buf = new char[len];
    std::memcpy(buf, c.in, len);
    char* before = buf;
    EXPECT_TRUE(remove_all_in_buffer(&buf, &len, c.pattern, c.ignore_case));
    EXPECT_EQ(std::string(buf, len), c.out) << c.in;
    if (c.out == c.in) {
      EXPECT_EQ(buf, before);  // nothing removed: same buffer
    }
    delete[] buf;
  }
  char* null_buf = nullptr;
  size_t len = 3;
  EXPECT_FALSE(remove_all_in_buffer(&null_buf, &len, "a", false));
  char* buf = new char[1];
  len = 0;
  EXPECT_FALSE(remove_all_in_buffer(&buf, &len, "a", false));
  len = 1;
  EXPECT_FALSE(remove_all_in_buffer(&buf, &len, nullptr, false));
  delete[] buf;
}

TEST(TextReplace, RemovalAndReplaceAll) {
  std::string s = "a,b,,c";
  EXPECT_EQ(remove_char(s, ','), 3);
  EXPECT_EQ(s, "abc");
  std::wstring w = L"a,b";
  EXPECT_EQ(remove_char_w(w, L','), 1);
  EXPECT_EQ(w, L"ab");
  // A text made up of nothing but the character comes back whole, not empty.
  EXPECT_EQ(without_char("aaa", 'a'), "aaa");
  EXPECT_EQ(without_char("abca", 'a'), "bc");

  struct Case {
    std::string text, pattern, replacement, out;
    bool result;
  } cases[] = {
      {"aaa", "aa", "b", "ba", true},  {"abab", "ab", "abab", "abababab", true},  // replacements are not searched again
      {"x", "", "y", "x", false},      {"", "a", "y", "", false},
      {"xyz", "q", "y", "xyz", false}, {"a.b.c", ".", "", "abc", true},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(replace_all(t, c.pattern, c.replacement), c.result);
    EXPECT_EQ(t, c.out);
    std::string out = "junk";
    replace_all_into(out, c.text, c.pattern, c.replacement);
    // An empty pattern sets the two functions apart: replace_all leaves "x" as it is, while
    // replace_all_into gives an empty string.
    EXPECT_EQ(out, c.pattern.empty() ? "" : c.out);
  }

  s = "a|b;c";
  // The pairs are applied in order and a later one sees the earlier result: "a|b;c" becomes
  // "a;b;c", then "a,b,c". Lists of unequal length change nothing.
  EXPECT_EQ(replace_all_pairs(s, {"|", ";"}, {";", ","}), "a,b,c");
  s = "a|b";
  EXPECT_EQ(replace_all_pairs(s, {"|"}, {}), "a|b");
}

TEST(TextFilters, Escaping) {
  std::string s = "a\"b";
  escape_chars(s, "\"");
  EXPECT_EQ(s, "a\\\"b");
  s = "a\\b";
  // When the set names the backslash itself, the inserted ones must not be escaped again: one
  // backslash becomes two, not more.
  escape_chars(s, "\\\"");
  EXPECT_EQ(s, "a\\\\b");
  std::wstring w = L"x'y'";
  escape_chars_w(w, L"'");
  EXPECT_EQ(w, L"x\\'y\\'");
}

TEST(TextFilters, PrintableAndIdentifiers) {
  const byte raw[] = {'a', 0x01, '\r', 'b', 0x00, 'c'};
  std::string out;
  // The zero byte at index 4 ends the text, so c never comes out. The last argument replaces an
  // unprintable byte, or drops it when 0; the flag before it lets \r through.
  EXPECT_TRUE(filter_printable(out, raw, 6, false, '.'));
  EXPECT_EQ(out, "a..b");
  EXPECT_TRUE(filter_printable(out, raw, 6, true, 0));
  EXPECT_EQ(out, "a\rb");
  EXPECT_TRUE(filter_printable(out, raw, 6, false, 0));
  EXPECT_EQ(out, "ab");
  EXPECT_FALSE(filter_printable(out, nullptr, 6, false, '.'));
  EXPECT_EQ(out, "");

  const byte pre[] = {'a', 'b', 0x09, 'c'};
  EXPECT_EQ(copy_printable_prefix(pre, out, 4), 2);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(copy_printable_prefix(pre, out, 1), 1);
  EXPECT_EQ(copy_printable_prefix(nullptr, out, 4), 0);

  struct Case {
    std::string in, out;
  } ids[] = {{"  ab", "ab"}, {"a  b", "a_b"}, {"a ", "a"}, {"v1.2-x_y/z", "v1.2-x_y_z"}, {"\xC3\xA9", ""}};
  for (const Case& c : ids) EXPECT_EQ(to_identifier(out, c.in), c.out);

  std::string s = "a1 b";
  // The result is 4, the length of the text, not the 2 characters changed.
  EXPECT_EQ(non_alpha_to_underscore(s), 4);
  EXPECT_EQ(s, "a__b");
}

TEST(TextFilters, NarrowAndWideArrays) {
  wchar_t arr[4] = {L'z', L'z', L'z', L'z'};
  // The size argument leaves out the terminator: 3 fits "abc" and needs an array of 4. With 2 the
  // call fails and leaves an empty string.
  EXPECT_EQ(narrow_to_wide_array("abc", arr, 3), arr);
  EXPECT_EQ(std::wstring(arr), L"abc");
  EXPECT_EQ(narrow_to_wide_array("abc", arr, 2), nullptr);
  EXPECT_EQ(arr[0], L'\0');
  // Bytes above 0x7F widen to their value, never to a negative character.
  EXPECT_EQ(narrow_to_wide_array("\xE9", arr, 3), arr);
  EXPECT_EQ(arr[0], static_cast<wchar_t>(0xE9));
  EXPECT_EQ(narrow_to_wide_array("a", nullptr, 3), nullptr);

  std::string out = "junk";
  wide_to_narrow_truncate(std::wstring{L'a', static_cast<wchar_t>(0x1E9), L'b'}, out);
  EXPECT_EQ(out,
            "a\xE9"
            "b");
}

}  // namespace
