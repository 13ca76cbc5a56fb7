/*
 * Pins down what the trimming, case, comparison and search helpers return and what they leave in
 * their arguments. Trimming and case helpers edit the string in place, so the return value and the
 * string are both checked, while several comparisons and searches are shown to leave their inputs
 * alone. Some tests reuse one variable across calls, so line order matters: a check may start from
 * the string an earlier call left.
 */
#include <gtest/gtest.h>

#include "util/jx_string.h"

namespace {

// The result tells whether any text is left, not whether something was removed, so blank input
// gives false. With keep_blanks the trim at the end stops at a space: "a \t\n" loses LF and tab
// and ends as "a ".
TEST(TextTrim, NarrowTrims) {
  struct Case {
    std::string in;
    bool keep_blanks;
    std::string out;
    bool result;
  } cases[] = {
      {"", false, "", false},
      {" \t\r\n", false, "", false},
      {" a b ", false, "a b", true},
      {"a \t\n", true, "a ", true},
      {"a \t\n", false, "a", true},
      {"\n\n x", true, "x", true},
      {" \ta b \r\n", true, "a b ", true},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(c.keep_blanks ? trim_whitespace_keep_blanks(s, true) : trim_whitespace(s), c.result);
    EXPECT_EQ(s, c.out) << "[" << c.in << "]";
  }
}

// Each class of character gets one pass that is not repeated. In " \t x" the first blank goes,
// then the tab, and the blank behind the tab stays. At the end CR goes before LF, so "x\n\r"
// becomes "x" while "x\r\n" keeps its CR.
TEST(TextTrim, WideTrimIsClassByClass) {
  struct Case {
    std::wstring in, out;
    bool result;
  } cases[] = {
      {L" \t x", L" x", true}, {L"x\r\n", L"x\r", true}, {L"x\n\r", L"x", true}, {L"\r\nx", L"\r\nx", true},
      {L"   ", L"", false},    {L" \t\t", L"", false},   {L"", L"", false},
  };
  for (const Case& c : cases) {
    std::wstring s = c.in;
    EXPECT_EQ(trim_whitespace_w(s), c.result);
    EXPECT_EQ(s, c.out);
  }
}

TEST(TextTrim, OtherTrims) {
  std::string s = "\tx \n";
  EXPECT_TRUE(trim_whitespace_keep_newline(s, true));
  EXPECT_EQ(s, "x ");
  s = "\r\n\r";
  trim_crlf(s);
  EXPECT_EQ(s, "");
  s = "\na b\r\n";
  trim_crlf(s);
  EXPECT_EQ(s, "a b");

  // Unlike trim_whitespace, three blanks trim to nothing and still give true; of these cases just
  // the empty input gives false. The opening and closing quotes may be of different kinds.
  struct Q {
    std::string in, out;
    bool result;
  } quotes[] = {{"  'abc\"  ", "abc", true}, {"\"", "", true}, {"   ", "", true}, {"", "", false}};
  for (const Q& q : quotes) {
    std::string t = q.in;
    EXPECT_EQ(trim_quotes(t), q.result);
    EXPECT_EQ(t, q.out);
  }

  s = "a\r\n\n\r";
  // The return value is the number of characters removed, here CR, LF, LF and CR.
  EXPECT_EQ(trim_trailing_crlf(s), 4);
  EXPECT_EQ(s, "a");
  EXPECT_EQ(trim_trailing_crlf(s), 0);

  s = std::string(3, '\0');
  EXPECT_TRUE(trim_trailing_nuls(s));
  EXPECT_EQ(s, "");
  std::wstring w(3, L'\0');
  EXPECT_TRUE(trim_trailing_nuls_w(w));
  EXPECT_EQ(w, L"");
  // The explicit length keeps the zeros, as a plain literal would end at the first one. Only the
  // run at the end is dropped.
  s = std::string("a\0b\0\0", 5);
  trim_trailing_nuls(s);
  EXPECT_EQ(s, std::string("a\0b", 3));

  s = "abc";
  // Asking for more characters than there are empties the string and succeeds. False means nothing
  // was dropped: the string was empty, or the count zero or negative.
  EXPECT_TRUE(drop_last_chars(s, 5));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(drop_last_chars(s, 1));
  s = "abc";
  EXPECT_FALSE(drop_last_chars(s, 0));
  EXPECT_FALSE(drop_last_chars(s, -2));
  EXPECT_TRUE(drop_last_chars(s, 1));
  EXPECT_EQ(s, "ab");
  w = L"abc";
  EXPECT_TRUE(drop_last_chars_w(w, 2));
  EXPECT_EQ(w, L"a");
}

TEST(TextCase, NarrowMappingIsAsciiOnly) {
  // B is a hex digit, so it needs a literal of its own; otherwise the escape before it would take
  // it in.
  std::string s =
      "\xC3\x80"
      "B";
  EXPECT_EQ(to_lower(s),
            "\xC3\x80"
            "b");
  s = "\xC3\xA9xZ";
  to_upper(s);
  EXPECT_EQ(s, "\xC3\xA9XZ");
  char buf[] = "AbC\xC9";
  to_lower_buffer(buf, 3);
  EXPECT_STREQ(buf, "abc\xC9");
  to_lower_buffer(nullptr, 3);  // harmless
  std::vector<std::string> list{"A", "bC"};
  to_lower_list(list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "bc"}));
  std::wstring w = L"AbC";
  EXPECT_EQ(to_lower_w(w), L"abc");
  to_upper_w(w);
  EXPECT_EQ(w, L"ABC");
}

TEST(TextCase, ComparisonsLeaveArgumentsAlone) {
  std::string a = "ABC", b = "abc", c = "abcd";
  EXPECT_TRUE(equals_ignore_case(a, b));
  EXPECT_FALSE(equals_ignore_case(a, c));
  EXPECT_EQ(a, "ABC");  // a caller's path keeps its case
  std::string p = "Dir/File", q = "dir/fILE.txt";
  EXPECT_TRUE(starts_equal_ignore_case(p, q, 8));
  EXPECT_FALSE(starts_equal_ignore_case(p, q, 9));
  EXPECT_TRUE(starts_equal_ignore_case(p, q, 0));
  EXPECT_EQ(p, "Dir/File");
  EXPECT_EQ(q, "dir/fILE.txt");

  std::wstring wa = L"ÄB";
  // towlower follows the process locale; ASCII is safe in every locale.
  EXPECT_TRUE(equals_ignore_case_w(L"XY", L"xy"));
  EXPECT_FALSE(equals_ignore_case_w(L"XY", L"xyz"));
  EXPECT_TRUE(starts_equal_ignore_case_w(L"Abc", L"aBd", 2));
  EXPECT_EQ(wa, L"ÄB");

  EXPECT_TRUE(equals_ignore_case_n("AB\0c", "ab\0C", 4));
  EXPECT_FALSE(equals_ignore_case_n("ab", "ac", 2));
  EXPECT_TRUE(equals_ignore_case_n("x", "y", 0));
  EXPECT_FALSE(equals_ignore_case_n(nullptr, "y", 1));
}

TEST(TextCase, CompareAndPrefix) {
  for (bool ic : {false, true}) {
    EXPECT_EQ(compare_text(nullptr, "a", ic), -1);
    EXPECT_EQ(compare_text("a", nullptr, ic), 1);
    EXPECT_EQ(compare_text(nullptr, nullptr, ic), 0);
    EXPECT_EQ(compare_w(nullptr, L"a", ic), -1);
    EXPECT_EQ(compare_w(L"a", nullptr, ic), 1);
    EXPECT_EQ(compare_w(nullptr, nullptr, ic), 0);
  }
  EXPECT_EQ(compare_text("ABC", "abc", true), 0);
  EXPECT_NE(compare_text("ABC", "abc", false), 0);
  EXPECT_EQ(compare_w(L"ABC", L"abc", true), 0);
  EXPECT_LT(compare_w(L"a", L"b", false), 0);

  // The result is the index of the first difference, or all ones when the whole length matches.
  // Zero length and a null pointer both give 0.
  EXPECT_EQ(match_prefix64("abcd", "abxd", 4), 2u);
  EXPECT_EQ(match_prefix64("abcd", "abcd", 4), ~0ull);
  EXPECT_EQ(match_prefix64("abcd", "abcd", 0), 0u);
  EXPECT_EQ(match_prefix64(nullptr, "abcd", 4), 0u);
}

TEST(TextCase, CaseInsensitiveTraits) {
  typedef std::basic_string<char, ci_char_traits> ci_string;
  EXPECT_EQ(ci_string("Hello"), ci_string("hELLO"));
  EXPECT_LT(ci_string("apple"), ci_string("BANANA"));
  EXPECT_LT(ci_string("\xE9"), ci_string("a"));  // high bytes order before ASCII
  EXPECT_EQ(ci_string("xAbC").find('b'), 2u);
  EXPECT_EQ(ci_char_traits::find("abc", 3, 'Z'), nullptr);

  typedef std::basic_string<wchar_t, ci_wchar_traits> ci_wstring;
  EXPECT_EQ(ci_wstring(L"Hello"), ci_wstring(L"hELLO"));
  // Order follows the folded letters: b comes before c, hence -1, although a plain comparison
  // would stop at 'a' against 'A' and give the opposite sign.
  EXPECT_EQ(ci_wchar_traits::compare(L"ab", L"AC", 2), -1);
  EXPECT_EQ(ci_wchar_traits::compare(L"ac", L"AB", 2), 1);
}

TEST(TextSearch, FindSubstring) {
  std::string text = "Hello World", pat = "WORLD";
  EXPECT_EQ(find_substring(text, pat, true), 6);
  EXPECT_EQ(find_substring(text, pat, false), -1);
  EXPECT_EQ(text, "Hello World");
  EXPECT_EQ(pat, "WORLD");
  EXPECT_EQ(find_substring("", "", false), -1);
  EXPECT_EQ(find_substring("abc", "", false), 0);
  std::wstring wt = L"Hello World", wp = L"WORLD";
  EXPECT_EQ(find_substring_w(wt, wp, true), 6);
  EXPECT_EQ(wp, L"WORLD");
  EXPECT_EQ(find_substring_w(L"", L"", true), -1);
}

TEST(TextSearch, FindAfterAndFrom) {
  int pos = 0;
  // find_after reports the position just past the match: "bc" is found at 1, so pos becomes 1 + 2
  // = 3. find_from, below, reports the start, 1. A failed search sets -1, but starting at the end
  // of the text gives false with pos at that end.
  EXPECT_TRUE(find_after(&pos, "abcabc", 1, "bc"));
  EXPECT_EQ(pos, 3);
  EXPECT_FALSE(find_after(&pos, "abcabc", 5, "bc"));
  EXPECT_EQ(pos, -1);
  EXPECT_FALSE(find_after(&pos, "abc", 3, ""));
  EXPECT_EQ(pos, 3);
  EXPECT_FALSE(find_after(&pos, "abc", -1, "a"));
  EXPECT_FALSE(find_after(nullptr, "abc", 0, "a"));
  EXPECT_TRUE(find_after_w(&pos, L"abcabc", 1, L"bc"));
  EXPECT_EQ(pos, 3);
  pos = 42;
  EXPECT_FALSE(find_after_w(&pos, L"abc", 0, nullptr));
  EXPECT_EQ(pos, 42);

  EXPECT_TRUE(find_from(&pos, "abcabc", 1, "bc"));
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(find_from(&pos, "abc", 0, "x"));
  EXPECT_EQ(pos, -1);
  EXPECT_FALSE(find_from(&pos, "abc", 3, ""));
  EXPECT_EQ(pos, 3);
  EXPECT_TRUE(find_from_w(&pos, L"abcabc", 2, L"a"));
  EXPECT_EQ(pos, 3);
}

TEST(TextSearch, FindIgnoreCaseAndCounts) {
  const char* text = "Hello World";
  // EXPECT_EQ compares addresses here, so the result must point into the caller's own text and not
  // into a lowered copy.
  EXPECT_EQ(find_ignore_case(text, "WORLD"), text + 6);
  EXPECT_EQ(find_ignore_case(text, "xyz"), nullptr);
  EXPECT_EQ(find_ignore_case(nullptr, "a"), nullptr);
  const wchar_t* wtext = L"Hello World";
  EXPECT_EQ(find_ignore_case_w(wtext, L"wORLD"), wtext + 6);
  EXPECT_EQ(find_ignore_case_w(wtext, nullptr), nullptr);

  EXPECT_EQ(count_char("a,b,,c", ','), 3);
  EXPECT_FALSE(is_printable_text(""));
  EXPECT_TRUE(is_printable_text("a\tb\r\n"));
  EXPECT_FALSE(is_printable_text("a\x7F"));
  EXPECT_FALSE(is_printable_text("\xC3\xA9"));
}

}  // namespace
