/*
 * Checks the functions that cut text into lists, join lists back into text and compare or thin out
 * lists, for narrow and wide strings. Splitting at a separator, reading quoted lists and cutting
 * command lines each follow their own rules for blanks, quotes and empty items, which the tables
 * spell out row by row. Output lists often start with an old item, so that a case shows whether
 * the call replaces or extends them.
 */
#include <gtest/gtest.h>

#include "util/jx_string.h"
#include "util/text_list.h"

namespace {

using list_t = std::vector<std::string>;
using wlist_t = std::vector<std::wstring>;

TEST(TextSplit, SplitByCharCases) {
  // With empty pieces kept, n separators give n + 1 items: ",,," gives four. Trimming does not
  // remove a piece by itself, so ", ," still gives three empty items when they are kept.
  struct Case {
    std::string text;
    char sep;
    bool trim, keep_empty;
    list_t out;
  } cases[] = {
      {"a,,b", ',', false, false, {"a", "b"}},
      {"a,,b", ',', false, true, {"a", "", "b"}},
      {",a,", ',', false, true, {"", "a", ""}},
      {",a,", ',', false, false, {"a"}},
      {",,,", ',', false, true, {"", "", "", ""}},
      {",,,", ',', false, false, {}},
      {"a , b", ',', true, false, {"a", "b"}},
      {", ,", ',', true, true, {"", "", ""}},
      {"abc", ';', false, false, {"abc"}},
      // A zero character ends the text unless it is the separator.
      {std::string("a,b\0c,d", 7), ',', false, false, {"a", "b"}},
      {std::string("a\0b\0", 4), '\0', false, true, {"a", "b", ""}},
      // A separator above 0x7F cuts like any other and the walk ends.
      {"x\xE9y\xE9", '\xE9', false, true, {"x", "y", ""}},
      {"\xC3\xA9\xFF\xFFz", '\xFF', false, false, {"\xC3\xA9", "z"}},
  };
  for (const Case& c : cases) {
    list_t out{"old"};
    EXPECT_TRUE(split_by_char(c.text, c.sep, out, c.trim, c.keep_empty));
    EXPECT_EQ(out, c.out) << c.text;
  }
}

TEST(TextSplit, SplitByCharAppendAndEmpty) {
  list_t out{"old"};
  EXPECT_TRUE(split_by_char("a", ',', out, false, false, true));
  EXPECT_EQ(out, (list_t{"old", "a"}));
  // Empty text returns false, yet the list is cleared because the append flag is false.
  EXPECT_FALSE(split_by_char("", ',', out, false, false, false));
  EXPECT_TRUE(out.empty());
  wlist_t w;
  EXPECT_TRUE(split_by_char_w(L",a", L',', w, false, true));
  EXPECT_EQ(w, (wlist_t{L"", L"a"}));
  EXPECT_TRUE(split_w(L"C:\\dir\\\\f", L'\\', w));
  EXPECT_EQ(w, (wlist_t{L"C:", L"dir", L"f"}));
  std::set<std::string> set{"x"};
  // The old content of the set goes, the empty piece is dropped, and the trimmed " a" and the
  // second b leave just two entries.
  EXPECT_TRUE(split_to_set("b, a,,b", ',', set, true));
  EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
}

// A list value's items: a double-quoted item is one item, whatever
// separators, blanks or doubled quotes it holds.
TEST(TextSplit, QuotedListItems) {
  // Two rows are easy to misread. In four quotes in a row the outer two open and close the item
  // and the inner two stand for one quote. In " \t a \t " the blanks go first, then the tabs,
  // which leaves " a ": the blanks that were inside the tabs are not trimmed again.
  struct Case {
    std::wstring text;
    wlist_t items;
  } cases[] = {
      {L"a|b,c ; d", {L"a", L"b,c ; d"}},
      // An unquoted item is trimmed, alone as in a list.
      {L" one item ", {L"one item"}},
      {L"  ", {}},
      {L"\"\\comma,name.txt\"", {L"\\comma,name.txt"}},
      {L"\"a,b.txt\",c.txt", {L"a,b.txt", L"c.txt"}},
      {L" \"a|b\" | c ", {L"a|b", L"c"}},
      {L"\"say \"\"hi\"\".txt\"", {L"say \"hi\".txt"}},
      {L"\"\"\"\"", {L"\""}},
      // Between the quotes nothing is trimmed.
      {L"\"  two  \",x", {L"  two  ", L"x"}},
      // The separator is the first of the three outside the quotes.
      {L"\"a;b\";\"c,d\"", {L"a;b", L"c,d"}},
      {L"x,\"y|z\"", {L"x", L"y|z"}},
      {L"\"\",\"a\",,\t\"b\"\t", {L"a", L"b"}},
      // A quote inside an unquoted item is a character of it.
      {L"say \"hi\".txt", {L"say \"hi\".txt"}},
      {L"a\"b,c\"", {L"a\"b", L"c\""}},
      {std::wstring(L"\"") + wchar_t(0xD800) + L"\u00fc|\"", {std::wstring(1, wchar_t(0xD800)) + L"\u00fc|"}},
      // Blanks, then tabs, then line ends are trimmed, in that order.
      {L" \t a \t ", {L" a "}},
      {L" \t a \t |b\n", {L" a ", L"b"}},
      // A list is read up to a zero character; one item is taken whole.
      {std::wstring(L"a|b\0c|d", 7), {L"a", L"b"}},
      {std::wstring(L"ab\0c", 4), {std::wstring(L"ab\0c", 4)}},
  };
  for (const Case& c : cases) {
    wlist_t items{L"old"};
    std::string why = "old";
    EXPECT_TRUE(split_quoted_list_w(c.text, "|,;", items, why)) << why;
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(why, "");
    // Read into a list that keeps the items in the text's own room.
    text_list kept;
    kept.push_back(L"old");
    // The text is handed over as a temporary copy, since this list takes over its storage and the
    // row is still needed.
    EXPECT_TRUE(split_quoted_list_w(std::wstring(c.text), "|,;", kept, why)) << why;
    EXPECT_EQ(kept.texts(), c.items);
  }
  // The separator is chosen by its order in "|,;", not by its place in the text. In x,"y"|z the
  // bar wins over the earlier comma, so the first item is x,"y" and has text before its opening
  // quote. In a,"b"" the last two quotes count as one quote character, so nothing closes the item.
  struct Refused {
    std::wstring text;
    std::string why;
  } refused[] = {
      {L"\"abc", "the double quote that opens an item is never closed"},
      {L"a,\"b\"\"", "the double quote that opens an item is never closed"},
      {L"\"a\"b", "text follows the double quote that closes an item"},
      {L"\"a\";\"b\"|c", "text follows the double quote that closes an item"},
      {L"x,\"y\"|z", "text stands before the double quote that opens an item"},
  };
  for (const Refused& r : refused) {
    wlist_t items{L"old"};
    std::string why;
    EXPECT_FALSE(split_quoted_list_w(r.text, "|,;", items, why));
    // A refusal empties the list, so items read before the error do not stay behind.
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(why, r.why);
    text_list kept{L"old"};
    EXPECT_FALSE(split_quoted_list_w(std::wstring(r.text), "|,;", kept, why));
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(why, r.why);
  }
  // A script line may hold a list of 1 MiB: its items are read in one pass.
  std::wstring many;
  // Six characters times 200000 make 1.2 million. Starting over from the front for each item would
  // make this very slow. The bar after the last item adds no empty one.
  for (int i = 0; i < 200000; ++i) many += L"\"a,b\"|";
  wlist_t items;
  std::string why;
  EXPECT_TRUE(split_quoted_list_w(many, "|,;", items, why));
  EXPECT_EQ(items.size(), 200000u);
  EXPECT_EQ(items.back(), L"a,b");
  text_list kept;
  // The text is moved into the list here, so this has to be the last use of many.
  EXPECT_TRUE(split_quoted_list_w(std::move(many), "|,;", kept, why));
  EXPECT_EQ(kept.size(), 200000u);
  EXPECT_EQ(kept[199999], L"a,b");
}

TEST(TextSplit, FirstFoundAndBuffers) {
  list_t out;
  // The separators are tried in the order given: the comma is used although the semicolon stands
  // earlier in the text, and "a;b" stays whole.
  EXPECT_EQ(split_at_first_found(out, "a;b,c", false, false, ",;"), ',');
  EXPECT_EQ(out, (list_t{"a;b", "c"}));
  EXPECT_EQ(split_at_first_found(out, "abc", false, false, ",;"), 0);
  EXPECT_EQ(out, (list_t{"abc"}));
  EXPECT_EQ(split_at_first_found(out, "", false, false, ",;"), 0);
  EXPECT_TRUE(out.empty());
  wlist_t w;
  EXPECT_EQ(split_at_first_found_w(w, L"\u00e9;f", false, false, ";"), ';');
  EXPECT_EQ(w, (wlist_t{L"\u00e9", L"f"}));
  // Characters without a UTF-8 form (lone surrogates, values above
  // U+10FFFF, as names read from disk may hold) come through whole.
  const std::wstring odd = std::wstring(1, wchar_t(0xD800)) + L";x" + wchar_t(0x110000);
  EXPECT_EQ(split_at_first_found_w(w, odd, false, false, ";"), ';');
  EXPECT_EQ(w, (wlist_t{std::wstring(1, wchar_t(0xD800)), std::wstring(L"x") + wchar_t(0x110000)}));

  out = {"keep"};
  int count = -1;
  EXPECT_EQ(split_buffer_by_char("a,,b,,", 6, ',', out, &count, false), 6);
  EXPECT_EQ(out, (list_t{"keep", "a", "b"}));
  // The count is 4, as many as there are commas, while only the two pieces that are not empty were
  // added to the list.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(split_buffer_by_char(nullptr, 3, ',', out, &count, false), 0);
  EXPECT_EQ(split_buffer_by_char("a", -5, ',', out, &count, false), 0);

  // The strings stand one after another, each closed by a zero, with a further zero at the end.
  // The second pointer is one past the last element.
  const wchar_t multi[] = {L'a', L'b', 0, L'c', L'd', 0, 0};
  EXPECT_TRUE(split_multi_string_w(multi, multi + 7, w));
  EXPECT_EQ(w, (wlist_t{L"ab", L"cd"}));
  EXPECT_FALSE(split_multi_string_w(multi, multi, w));
}

TEST(TextSplit, CommandWords) {
  list_t out;
  // Without a limit the result is one more than the number of words added: 4 for three words. With
  // a limit of 2, further down, it is 2 and c is not read.
  EXPECT_EQ(split_command_words("a \"b c\" d", 0, out, true), 4);
  EXPECT_EQ(out, (list_t{"a", "b c", "d"}));
  out.clear();
  EXPECT_EQ(split_command_words("\"open never", 0, out, true), 2);
  // A group that is never closed runs to the end of the text and gains a blank there.
  EXPECT_EQ(out, (list_t{"open never "}));
  out.clear();
  EXPECT_EQ(split_command_words("\"one\" x \" y", 0, out, true), 4);
  EXPECT_EQ(out, (list_t{"one", "x", " y "}));
  out.clear();
  EXPECT_EQ(split_command_words("  a\tb\n c  ", 2, out, false), 2);
  EXPECT_EQ(out, (list_t{"a", "b"}));
  EXPECT_EQ(split_command_words(nullptr, 0, out, true), 0);

  // Whether a quoted group is left open at the end of the text.
  const struct {
    const char* text;
    bool unclosed;
  } groups[] = {
      {"a \"b c\" d", false},
      {"-filter_name \"many", true},
      {"-filter_name \"many -hostname h", true},
      {"\"one\" x \" y", true},
      {"\"\"", false},
      {"\"open", true},
      {"\"", true},
      {"a\"b", false},
      {"x \"\"", false},
  };
  for (const auto& g : groups) {
    // Starting from the opposite of the expected value makes sure that the call writes the flag in
    // both cases.
    bool unclosed = !g.unclosed;
    out.clear();
    split_command_words(g.text, 0, out, true, &unclosed);
    EXPECT_EQ(unclosed, g.unclosed) << g.text;
  }

  const char* argv[] = {"prog", "a b", "-x"};
  std::string line = "untouched";
  EXPECT_FALSE(command_line_from_argv(line, 0, argv));
  EXPECT_EQ(line, "untouched");
  EXPECT_TRUE(command_line_from_argv(line, 2, argv));
  EXPECT_EQ(line, "prog \"a b\"");
  // A blank gives one item for each argument. With a comma, which no argument holds, the whole
  // quoted command line comes out as one item.
  EXPECT_TRUE(args_to_list(out, 3, argv, ' '));
  EXPECT_EQ(out, (list_t{"prog", "a b", "-x"}));
  EXPECT_TRUE(args_to_list(out, 3, argv, ','));
  EXPECT_EQ(out, (list_t{"prog \"a b\" -x"}));
  out = {"kept"};
  EXPECT_TRUE(split_words("x  y", out));  // appends, as split_command_words does
  EXPECT_EQ(out, (list_t{"kept", "x", "y"}));
  EXPECT_FALSE(split_words("", out));
}

TEST(TextSplit, JoinRemovesOnlyTheSeparatorItAppended) {
  // The flag skips empty items. Without it a last empty item still gets its separator, so "a", "b"
  // and "" give "a|b|". The separator is removed as a whole, not character by character, or "b|"
  // would lose its own bar.
  struct Case {
    list_t items;
    std::string sep;
    bool skip;
    std::string out;
  } cases[] = {
      {{"a", "b", ""}, "|", true, "a|b"},
      {{"a", "b", ""}, "|", false, "a|b|"},
      {{"a", "", "b", ""}, ",", true, "a,b"},
      {{"a", "b", "", ""}, " | ", true, "a | b"},
      // An item that ends in the separator's first character keeps it.
      {{"a", "b|"}, "|", true, "a|b|"},
      {{"x ", "y "}, " | ", true, "x  | y "},
      {{"a", ""}, "", true, "a"},
      {{"", ""}, ",", true, ""},
      {{}, ",", true, ""},
  };
  for (const Case& c : cases) {
    std::string out = "old";
    EXPECT_EQ(join_strings(out, c.items, c.sep, c.skip), c.out);
    std::wstring wout;
    wlist_t witems;
    to_wide_list(c.items, witems);
    EXPECT_EQ(wide_to_utf8(join_wide_list(wout, witems, utf8_to_wide(c.sep), c.skip)), c.out);
  }
  std::wstring w;
  EXPECT_EQ(join_wide_list(w, {L"a", L"", L"b", L""}, L",", false), L"a,,b,");
  EXPECT_EQ(join_wide_list(w, {L"a", L"", L"b", L""}, L",", true), L"a,b");
  std::string s;
  EXPECT_EQ(join_set(s, {"b", "a"}, "+", false), "a+b");
}

TEST(TextSplit, JoinQuoted) {
  std::string out;
  int count = 0;
  EXPECT_TRUE(join_quoted(out, &count, {"", "a b", "c"}));
  EXPECT_EQ(out, "\"a b\" c");
  // The count takes in the empty item, although the text leaves it out.
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(join_quoted(out, &count, {}));
  EXPECT_EQ(count, 0);
  std::wstring w;
  EXPECT_TRUE(join_quoted_w(w, &count, {L"x", L"y z"}));
  EXPECT_EQ(w, L"x \"y z\"");
  // With the last argument true even x, which holds no blank, is quoted, but the switch -out is
  // not. Quotes inside an argument are dropped, as the next case shows.
  EXPECT_TRUE(join_command_line(out, &count, {"-out", "C:\\my file", "x"}, true));
  EXPECT_EQ(out, "-out \"C:\\my file\" \"x\"");
  EXPECT_TRUE(join_command_line(out, &count, {"p", "-a", "say \"hi\""}, false));
  EXPECT_EQ(out, "p -a \"say hi\"");
}

TEST(TextSplit, ListOperations) {
  list_t l{"a", "b", "c"};
  EXPECT_FALSE(remove_list_item(3, l));
  EXPECT_FALSE(remove_list_item(-1, l));
  EXPECT_TRUE(remove_list_item(1, l));
  EXPECT_EQ(l, (list_t{"a", "c"}));
  wlist_t wl{L"x", L"y"};
  EXPECT_TRUE(remove_list_item_w(0, wl));
  EXPECT_EQ(wl, (wlist_t{L"y"}));

  l = {"b", "a", "b", "c", "a"};
  unique_keep_order(l);
  EXPECT_EQ(l, (list_t{"b", "a", "c"}));
  wl = {L"q", L"q", L"Q"};
  unique_keep_order_w(wl);
  EXPECT_EQ(wl, (wlist_t{L"q", L"Q"}));

  list_t out{"first"};
  // The result is sorted and appended, and duplicates survive: taking b from c, a, b, a leaves a,
  // a, c.
  EXPECT_TRUE(sorted_difference({"c", "a", "b", "a"}, {"b"}, out, false));
  EXPECT_EQ(out, (list_t{"first", "a", "a", "c"}));
  out.clear();
  EXPECT_TRUE(sorted_difference({"A", "b"}, {"B"}, out, true));
  // Ignoring case also changes the output: the remaining "A" is written in lower case.
  EXPECT_EQ(out, (list_t{"a"}));

  // Items alternate between the lists. An empty one in the second list is skipped, but an empty
  // one in the first, or lists of different length, make the call fail.
  EXPECT_TRUE(interleave_lists(out, {"x", "y"}, {"1", ""}));
  EXPECT_EQ(out, (list_t{"x", "1", "y"}));
  EXPECT_FALSE(interleave_lists(out, {"x", ""}, {"1", "2"}));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(interleave_lists(out, {"x"}, {}));

  EXPECT_TRUE(all_items_empty({}));
  EXPECT_TRUE(all_items_empty({"", ""}));
  EXPECT_FALSE(all_items_empty({"", "a"}));

  std::vector<ulong64> d{9};
  // This difference goes one way, dropping from the first list what the second holds, and true
  // means that something is left. With nothing in the first list, the 1 in the second is ignored
  // and the result is false.
  EXPECT_TRUE(set_difference_u64(d, {1, 2, 3}, {}));
  EXPECT_EQ(d, (std::vector<ulong64>{1, 2, 3}));
  EXPECT_FALSE(set_difference_u64(d, {1, 2}, {1, 2}));
  EXPECT_TRUE(d.empty());
  EXPECT_TRUE(set_difference_u64(d, {1, 5, 7}, {5}));
  EXPECT_EQ(d, (std::vector<ulong64>{1, 7}));
  EXPECT_FALSE(set_difference_u64(d, {}, {1}));
}

}  // namespace
