/*
 * Checks option lookups over string lists and over count-plus-pointer argument vectors, narrow and
 * wide, then entry removal, conversion, joining and key=value parsing. The fixtures own the texts
 * and hand out raw pointers and a count; the taking calls edit that list, or shift the pointers
 * and lower the count, in place. Later expectations in a test therefore rest on what earlier calls
 * left behind, so the order of the calls matters. Many outputs start with old text, to show
 * whether a call overwrites, empties or keeps them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "util/argv_lists.h"

namespace {

typedef std::vector<std::string> list_t;

// An argument vector over copies of the texts (the vector keeps them alive).
struct argv_fixture {
  // The pointers in ptrs lead into these strings, so texts must not grow or be reassigned after
  // construction. A copied fixture would still point into the source's strings.
  std::vector<std::string> texts;
  std::vector<char*> ptrs;
  // Kept apart from ptrs.size(): the taking calls lower count while ptrs keeps its length, so
  // slots past count stay readable.
  int32 count;
  explicit argv_fixture(const list_t& items) : texts(items), count(static_cast<int32>(items.size())) {
    // Iterates by reference, because a pointer into a loop copy would dangle. For an empty text
    // &t[0] is its terminator, which still makes a valid empty C string.
    for (std::string& t : texts) ptrs.push_back(&t[0]);
  }
  char** argv() { return ptrs.data(); }
  // Rebuilds strings from the first count slots. None of those may be null, since a std::string
  // cannot be built from a null pointer.
  list_t left() const {
    list_t out;
    for (int32 i = 0; i < count; ++i) out.push_back(ptrs[i]);
    return out;
  }
};

// The wide functions that take from a vector receive count itself, by reference, where the narrow
// ones get its address. With no left() here, tests look at count and ptrs directly.
struct wargv_fixture {
  std::vector<std::wstring> texts;
  std::vector<wchar_t*> ptrs;
  int32 count;
  explicit wargv_fixture(const std::vector<std::wstring>& items)
      : texts(items), count(static_cast<int32>(items.size())) {
    for (std::wstring& t : texts) ptrs.push_back(&t[0]);
  }
  wchar_t** argv() { return ptrs.data(); }
};

TEST(ArgvLists, StringListLookups) {
  list_t list = {"-CSV", "-out", "x.txt", "-out"};
  std::string v;
  EXPECT_FALSE(take_option_value("-missing", list, v));
  // Names compare without regard to case and the first match wins: entries 1 and 2 go, and the
  // second "-out" moves up to the end.
  EXPECT_TRUE(take_option_value("-OUT", list, v));
  EXPECT_EQ("x.txt", v);
  EXPECT_EQ((list_t{"-CSV", "-out"}), list);
  // The name as last item has no value: absent, and kept.
  v = "old";
  EXPECT_FALSE(take_option_value("-out", list, v));
  EXPECT_EQ((list_t{"-CSV", "-out"}), list);
  EXPECT_EQ("old", v);

  // Same length required: "-csvx" is not "-csv".
  EXPECT_FALSE(has_option("-csvx", list, 0));
  // The last argument is the index where the search starts. "-CSV" sits at 0, so starting at 1
  // misses it, and 200, past the end, is simply not found.
  EXPECT_TRUE(has_option("-csv", list, 0));
  EXPECT_FALSE(has_option("-csv", list, 1));
  EXPECT_FALSE(has_option("-csv", list, 200));
  EXPECT_FALSE(has_option(nullptr, list, 0));

  list_t list2 = {"-a", "1", "-b", "2"};
  EXPECT_TRUE(get_option_value("-b", v, list2, 0));
  EXPECT_EQ("2", v);
  // "-a" is at index 0, before the start index 1. The get form never shortens the list, hence the
  // size of 4 below.
  EXPECT_FALSE(get_option_value("-a", v, list2, 1));
  EXPECT_FALSE(get_option_value("-b", v, list2, 255));
  EXPECT_EQ(4u, list2.size());

  // True as the last argument keeps the flag in the list, false removes it; that is why the same
  // word is found twice and then no more.
  EXPECT_TRUE(take_option_flag("-A", list2, true));
  EXPECT_EQ(4u, list2.size());
  EXPECT_TRUE(take_option_flag("-A", list2, false));
  EXPECT_EQ((list_t{"1", "-b", "2"}), list2);
  EXPECT_FALSE(take_option_flag("-a", list2, false));
}

TEST(ArgvLists, WideListLookups) {
  std::vector<std::wstring> list = {L"-Pair", L"a", L"b", L"-one", L"x", L"-tail", L"y"};
  std::wstring a, b;
  // The name is narrow although the list is wide. The word and both values leave, so seven entries
  // become four: "-one", "x", "-tail", "y".
  EXPECT_TRUE(take_option_values2_w("-pair", a, b, list));
  EXPECT_EQ(L"a", a);
  EXPECT_EQ(L"b", b);
  EXPECT_TRUE(has_option_w("-ONE", list, 0));
  EXPECT_FALSE(has_option_w("-one", list, 9));
  EXPECT_TRUE(take_option_value_w("-one", a, list));
  EXPECT_EQ(L"x", a);
  // Two values wanted, one present.
  a = L"keep";
  EXPECT_FALSE(take_option_values2_w("-tail", a, b, list));
  EXPECT_EQ(L"keep", a);
  EXPECT_EQ(2u, list.size());
  EXPECT_TRUE(take_option_flag_w("-TAIL", list, false));
  EXPECT_EQ(std::vector<std::wstring>{L"y"}, list);
}

// Every value of a word given many times, taken at once, is what taking
// one value after another gives: the same values in order and the same
// list left.
TEST(ArgvLists, AllValuesOfARepeatedWord) {
  // In the first case the values are a, b, d and the list left is "-x", "c". In the second, the
  // first "-w" takes the second as its value, leaving "e" and a last "-w" that has none.
  const struct {
    std::vector<std::wstring> list;
  } cases[] = {
      {{L"-w", L"a", L"-x", L"-W", L"b", L"c", L"-w", L"d"}},
      {{L"-w", L"-w", L"e", L"-w"}},  // a value that is the word; the last one without a value stays
      {{L"k", L"-x", L"-y"}},         // none
      {{}},
      {{L"-w"}},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> one_by_one = c.list, at_once = c.list, expected, values;
    std::wstring value;
    while (take_option_value_w("-w", value, one_by_one)) expected.push_back(value);
    // The result is true exactly when at least one value was taken, even if a "-w" without a value
    // remains.
    EXPECT_EQ(!expected.empty(), take_option_all_values_w("-w", values, at_once));
    EXPECT_EQ(expected, values);
    EXPECT_EQ(one_by_one, at_once);
  }
  // Many pairs among other words, as a script of tens of thousands of
  // patterns gives them.
  std::vector<std::wstring> list = {L"-image", L"x.img"};
  // Adds 80000 entries between the leading pair and "-csv"; these three must survive in their
  // order.
  for (int i = 0; i < 40000; ++i) {
    list.push_back(L"-w");
    list.push_back(std::to_wstring(i));
  }
  list.push_back(L"-csv");
  std::vector<std::wstring> values;
  EXPECT_TRUE(take_option_all_values_w("-w", values, list));
  ASSERT_EQ(40000u, values.size());
  EXPECT_EQ(L"39999", values.back());
  EXPECT_EQ((std::vector<std::wstring>{L"-image", L"x.img", L"-csv"}), list);
}

TEST(ArgvLists, ArgumentVectorLookups) {
  // Entry 0 is never examined, even when it looks like an option.
  argv_fixture f({"-v", "-v", "-out", "o.txt", "rest"});
  std::string v;
  EXPECT_TRUE(take_argv_flag("-v", &f.count, f.argv(), false));
  EXPECT_EQ((list_t{"-v", "-out", "o.txt", "rest"}), f.left());
  // Entry 0 still reads "-v", yet the answer is false because the search starts at entry 1.
  EXPECT_FALSE(has_argv_option("-v", &f.count, f.argv()));
  EXPECT_TRUE(get_argv_value("-OUT", v, &f.count, f.argv()));
  EXPECT_EQ("o.txt", v);
  EXPECT_EQ(4, f.count);
  EXPECT_TRUE(take_argv_value("-out", v, &f.count, f.argv()));
  EXPECT_EQ((list_t{"-v", "rest"}), f.left());

  // Value takers on too few entries take nothing and leave the outputs.
  argv_fixture g({"prog", "-r", "1", "2", "3"});
  std::string o1 = "o1", o2, o3, o4 = "o4";
  // "-r" has three entries after it and four are wanted, so nothing changes; the three-value call
  // then removes four entries and leaves "prog".
  EXPECT_FALSE(take_argv_values4("-r", o1, o2, o3, o4, &g.count, g.argv()));
  EXPECT_EQ(5, g.count);
  EXPECT_EQ("o1", o1);
  EXPECT_EQ("o4", o4);
  EXPECT_TRUE(take_argv_values3("-r", o1, o2, o3, &g.count, g.argv()));
  EXPECT_EQ("1", o1);
  EXPECT_EQ("3", o3);
  EXPECT_EQ(1, g.count);

  argv_fixture h({"prog", "-p", "a", "b", "-q", "1", "2", "3", "4"});
  EXPECT_TRUE(take_argv_values4("-q", o1, o2, o3, o4, &h.count, h.argv()));
  EXPECT_EQ("4", o4);
  EXPECT_TRUE(take_argv_values2("-p", o1, o2, &h.count, h.argv()));
  EXPECT_EQ("b", o2);
  EXPECT_EQ(1, h.count);

  // A null value entry is a missing value; no vector at all finds nothing.
  argv_fixture n({"prog", "-out", "x"});
  // The slot lies within count, so the call meets a null where the value should be, not the end of
  // the vector.
  n.ptrs[2] = nullptr;
  EXPECT_FALSE(take_argv_value("-out", v, &n.count, n.argv()));
  EXPECT_EQ(3, n.count);
  EXPECT_FALSE(take_argv_value("-out", v, &n.count, nullptr));
  EXPECT_FALSE(take_argv_value("-out", v, nullptr, n.argv()));
}

TEST(ArgvLists, WideArgumentVector) {
  wargv_fixture f({L"prog", L"-Name", L"value", L"-last"});
  std::wstring v = L"stale";
  // "-last" has no entry after it. The call fails but has already emptied v, unlike the narrow
  // list form, which keeps the old text.
  EXPECT_FALSE(take_argv_value_w(L"-LAST", v, f.count, f.argv()));
  EXPECT_EQ(4, f.count);
  EXPECT_EQ(L"", v);  // emptied at the start
  EXPECT_TRUE(take_argv_value_w(L"-name", v, f.count, f.argv()));
  EXPECT_EQ(L"value", v);
  EXPECT_EQ(2, f.count);
  EXPECT_EQ(std::wstring(L"-last"), f.ptrs[1]);
  // The first match decides: a later complete one is not looked for.
  wargv_fixture g({L"prog", L"-x", L"-x", L"a", L"b"});
  std::wstring a = L"a0", b, c;
  // The first "-x" takes the second one and "a" as its values. Three of five entries go, leaving
  // "prog" and "b".
  EXPECT_TRUE(take_argv_values2_w(L"-x", a, b, g.count, g.argv()));
  EXPECT_EQ(L"-x", a);
  EXPECT_EQ(2, g.count);
  wargv_fixture h({L"prog", L"-t", L"1", L"2"});
  a = L"a0";
  // On too few values this three-value form keeps its outputs, while the single-value form above
  // empties its own.
  EXPECT_FALSE(take_argv_values3_w(L"-t", a, b, c, h.count, h.argv()));
  EXPECT_EQ(L"a0", a);
  EXPECT_EQ(4, h.count);
  EXPECT_TRUE(take_argv_flag_w(L"-T", h.count, h.argv()));
  EXPECT_EQ(3, h.count);
}

TEST(ArgvLists, RemoveEntry) {
  argv_fixture f({"a", "b", "c"});
  char* last = f.ptrs[2];
  EXPECT_TRUE(remove_argv_entry(1, &f.count, f.argv()));
  EXPECT_EQ((list_t{"a", "c"}), f.left());
  EXPECT_EQ(last, f.ptrs[2]);  // the last slot keeps its pointer
  argv_fixture g({"a", "b", "c"});
  // 3 equals the count and is the first index past the end.
  for (int bad : {3, 4, -1}) {
    EXPECT_FALSE(remove_argv_entry(bad, &g.count, g.argv())) << bad;
    EXPECT_EQ(3, g.count);
  }
  EXPECT_FALSE(remove_argv_entry(0, nullptr, g.argv()));
  wargv_fixture w({L"a", L"b"});
  int n = w.count;
  // Entry 0 can be removed here, although the lookups skip it. Only the local n is lowered;
  // w.count stays 2.
  EXPECT_TRUE(remove_argv_entry_w(0, &n, w.argv()));
  EXPECT_EQ(1, n);
  EXPECT_EQ(std::wstring(L"b"), w.ptrs[0]);
}

TEST(ArgvLists, ConversionsAndJoin) {
  argv_fixture f({"prog", "x y"});
  f.ptrs.push_back(nullptr);
  list_t list = {"first"};
  // The length 3 is given by hand because f.count is still 2. Entries are appended after "first",
  // and the null one becomes an empty string.
  EXPECT_TRUE(argv_to_list(list, 3, f.argv()));
  EXPECT_EQ((list_t{"first", "prog", "x y", ""}), list);
  list_t empty;
  EXPECT_FALSE(argv_to_list(empty, 0, f.argv()));
  EXPECT_FALSE(argv_to_list(empty, 2, nullptr));

  wargv_fixture w({L"\u00e9t\u00e9", L"b"});
  list_t wl;
  EXPECT_TRUE(wargv_to_list(wl, 2, w.argv()));
  // Each U+00E9 becomes the two UTF-8 bytes C3 A9.
  EXPECT_EQ((list_t{"\xc3\xa9t\xc3\xa9", "b"}), wl);

  std::string out = "old";
  // Just the entry with a blank is quoted. The empty last entry gets no quotes, so the result ends
  // with the blank that separates it from "c".
  EXPECT_TRUE(argv_join_quoted(out, {"prog", "a b", "c", ""}, '"'));
  EXPECT_EQ("prog \"a b\" c ", out);
  EXPECT_TRUE(argv_join_quoted(out, {}, '\''));
  EXPECT_EQ("", out);
}

TEST(ArgvLists, KeyValues) {
  struct kv_case {
    std::string text;
    std::map<std::string, std::string> want;
  };
  // The explicit length keeps the zero byte inside the text; built from the literal alone, the
  // string would end after "k=a".
  const std::string nul("k=a\0b\nz", 7);
  // A line splits at its first '=', so "b=2=3" gives "2=3". In the second case the outer CRs and
  // blanks of a line go but those around '=' stay, giving "b " and " x". A repeated key keeps its
  // first value, so a stays "1", and an empty key is allowed.
  const kv_case cases[] = {
      {"a=1\r\nb=2=3\nc", {{"a", "1"}, {"b", "2=3"}}},
      {"\r\r a=1 \nb = x\nc=\n=v\na=2\n", {{"a", "1"}, {"b ", " x"}, {"c", ""}, {"", "v"}}},
      {"x=1\ry=2", {{"x", "1\ry=2"}}},  // a lone CR does not end a line
      {nul, {{"k", std::string("a\0b", 3)}}},
      {"no pairs\nhere\n", {}},
      {"\n\n\r\r", {}},
  };
  for (const kv_case& c : cases) {
    // The stale entry must vanish even when no pair is found, which shows that the map is emptied
    // first.
    std::map<std::string, std::string> out = {{"stale", "1"}};
    byte_array bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(!c.want.empty(), parse_key_values(out, bytes)) << c.text;
    EXPECT_EQ(c.want, out) << c.text;
  }
  std::map<std::string, std::string> out = {{"stale", "1"}};
  EXPECT_FALSE(parse_key_values(out, byte_array()));
  EXPECT_TRUE(out.empty());
}

}  // namespace
