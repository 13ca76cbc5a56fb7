// Values out of JSON-like text, URL queries and templates; parentheses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "util/text_values.h"

namespace {

typedef std::vector<std::string> list_t;

// Keys match without regard to case. Each key gets one value at its own position, so keys and
// values stay parallel; a missing or empty key gets "" and the call still returns true. In the
// nested row, a comes back as {"n":1 without its closing brace, so an inner object is not returned
// whole.
TEST(TextValues, JsonFieldValues) {
  struct row {
    const char* text;
    list_t keys;
    list_t values;
  } rows[] = {
      {"{\"Name\":\"Alice\",\"Age\": 31}", {"NAME", "age"}, {"Alice", "31"}},
      {"{\"a\":\"x,y\",\"b\":1}", {"a"}, {"x,y"}},  // a comma inside a quoted value
      {"{\"a\":{\"n\":1},\"b\":2}", {"a", "b"}, {"{\"n\":1", "2"}},
      {"{\"a\": 5, \"b\": 6}", {"a", "b"}, {"5", "6"}},  // no comma directly before a quote
      {"{\"a\":1}", {"missing", "", "a"}, {"", "", "1"}},
      {"\"a\" \"a\":7}", {"a"}, {"7"}},  // a hit without ':' after it is passed over
      {"{\"a\":open", {"a"}, {""}},      // no end
  };
  for (const row& r : rows) {
    // The stale entry has to disappear: results replace the list and are not added to it.
    list_t out = {"stale"};
    EXPECT_TRUE(json_field_values(out, r.keys, r.text)) << r.text;
    EXPECT_EQ(out, r.values) << r.text;
  }
  list_t out = {"stale"};
  EXPECT_FALSE(json_field_values(out, {"a"}, ""));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(json_field_values(out, {}, "{\"a\":1}"));
}

TEST(TextValues, JsonArrayValues) {
  list_t out;
  const std::string text = "{\"Items\": [{\"id\":1},{\"id\":2}], \"other\":[1,2]}";
  ASSERT_TRUE(json_array_values(out, {"items", "other", "none"}, text));
  // A hit starts after the key's opening quote and ends just before ']', so it carries the key in
  // the text's own spelling. The array of other holds no objects and yields "", yet one hit among
  // the keys is enough for true.
  EXPECT_EQ(out, (list_t{"Items\": [{\"id\":1},{\"id\":2}", "", ""}));
  EXPECT_FALSE(json_array_values(out, {"other"}, text));                 // no '}' close before its ']'
  EXPECT_FALSE(json_array_values(out, {"items"}, "\"items\"   :[{}]"));  // ':' too far
  EXPECT_FALSE(json_array_values(out, {"items"}, "\"items\":   [{}]"));  // '[' too far
  EXPECT_TRUE(json_array_values(out, {"items"}, "\"items\": [{}]"));
  EXPECT_TRUE(json_array_values(out, {"items"}, "\"items\": [{}    ]"));     // '}' 5 before ']'
  EXPECT_FALSE(json_array_values(out, {"items"}, "\"items\": [{}     ]"));   // 6 before
  EXPECT_FALSE(json_array_values(out, {"items"}, "\"items\": [{}  ,   ]"));  // '}' too far from ']'
  // Only the first hit with a fitting array counts; hits before it are passed over.
  ASSERT_TRUE(json_array_values(out, {"a"}, "\"a\" x \"a\": [1] \"a\":[{\"b\":1}]"));
  EXPECT_EQ(out[0], "a\":[{\"b\":1}");
  EXPECT_FALSE(json_array_values(out, {"a"}, ""));
}

// Keys and values are parallel lists. In "q=a%20b&&c= &d=e=f" the empty part between the two '&'
// still makes an empty pair, the blank after "c=" is dropped while the decoded %20 stays, and only
// the first '=' splits, giving d and "e=f".
TEST(TextValues, UrlQueryPairs) {
  struct row {
    const char* url;
    bool result;
    list_t keys, values;
  } rows[] = {
      {"http://h/p?a=1&b", true, {"a", "b"}, {"1", ""}},
      {"http://h/p", false, {}, {}},
      {"http://h/p?", false, {}, {}},
      {"/x?q=a%20b&&c= &d=e=f", true, {"q", "", "c", "d"}, {"a b", "", "", "e=f"}},
      {"", false, {}, {}},
  };
  for (const row& r : rows) {
    list_t keys = {"stale"}, values = {"stale"};
    EXPECT_EQ(url_query_pairs(keys, values, r.url), r.result) << r.url;
    EXPECT_EQ(keys, r.keys) << r.url;
    EXPECT_EQ(values, r.values) << r.url;
  }
}

TEST(TextValues, PercentTemplate) {
  struct row {
    const char* tmpl;
    list_t pieces;
    // Both maps lead from a placeholder to its index in pieces. A literal, empty if need be,
    // precedes each placeholder, so "x%12y%1%1" puts its placeholders at 1, 3 and 5; the repeated
    // %1 keeps the first index, 3.
    std::map<int, int> positional;
    std::map<char, int> conversions;
  } rows[] = {
      {"%1 of %2: %s", {"", "%1", " of ", "%2", ": ", "%s"}, {{1, 1}, {2, 3}}, {{'s', 5}}},
      {"%10", {"", "%1", "0"}, {{1, 1}}, {}},
      {"x%12y%1%1", {"x", "%12", "y", "%1", "", "%1"}, {{12, 1}, {1, 3}}, {}},
      {"100%% done%", {"100", "%%", " done"}, {}, {{'%', 1}}},
      {"plain", {"plain"}, {}, {}},
      {"%", {""}, {}, {}},
  };
  for (const row& r : rows) {
    list_t pieces = {"stale"};
    std::map<int, int> pos = {{9, 9}};
    std::map<char, int> conv = {{'z', 9}};
    EXPECT_TRUE(parse_percent_template(pieces, pos, conv, r.tmpl)) << r.tmpl;
    EXPECT_EQ(pieces, r.pieces) << r.tmpl;
    EXPECT_EQ(pos, r.positional) << r.tmpl;
    EXPECT_EQ(conv, r.conversions) << r.tmpl;
  }
  list_t pieces;
  std::map<int, int> pos;
  std::map<char, int> conv;
  EXPECT_FALSE(parse_percent_template(pieces, pos, conv, ""));
}

// Removal ends a group at the first ')', without nesting: "a(b(c)d)e" loses "(b(c)" and leaves
// "ad)e". With nothing to remove the result is false and out still receives the text.
TEST(TextValues, Parentheses) {
  struct row {
    const char* text;
    bool result;
    const char* out;
  } rows[] = {
      {"a(b)c(d)e", true, "ace"}, {"a(b(c)d)e", true, "ad)e"}, {"a(b", false, "a(b"},
      {"abc", false, "abc"},      {"x(y)z(w", true, "xz(w"},   {"", false, ""},
  };
  for (const row& r : rows) {
    std::string out;
    EXPECT_EQ(remove_parenthesized(r.text, out), r.result) << r.text;
    EXPECT_EQ(out, r.out) << r.text;
  }
  std::string out;
  // Unlike removal, extraction does not stop at the first ')', so the inner pair survives.
  EXPECT_TRUE(text_in_parentheses("f(a(b)c)d", out));
  EXPECT_EQ(out, "a(b)c");
  EXPECT_FALSE(text_in_parentheses(")x(", out));
  EXPECT_FALSE(text_in_parentheses("()", out));
}

}  // namespace
