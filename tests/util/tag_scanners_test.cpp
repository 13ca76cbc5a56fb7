// Tags, attribute values, quoted values, brace groups, option values, word
// offsets in strings and address texts.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "util/address_text.h"
#include "util/argv_lists.h"
#include "util/tag_scanners.h"
#include "util/word_search.h"

namespace {

typedef std::vector<std::string> list_t;

// The text in a heap block of exactly its length (no terminator), so a read
// past the end is an overrun the sanitizer sees.
struct exact_text {
  std::unique_ptr<char[]> bytes;
  int n;
  explicit exact_text(const std::string& text) : bytes(new char[text.size() ? text.size() : 1]), n(int(text.size())) {
    std::memcpy(bytes.get(), text.data(), text.size());
  }
  const char* p() const { return bytes.get(); }
};

TEST(TagScanners, CollectTags) {
  struct row {
    const char* text;
    list_t tags;
    bool result;
  } rows[] = {
      {"a<b>c<d>e", {"<b>", "<d>"}, true}, {"a>b", {""}, true}, {"a<b<c>", {"<b<c>"}, true}, {"no tags", {}, false},
      {"<open never closes", {}, false},
  };
  for (const row& r : rows) {
    exact_text t(r.text);
    list_t list;
    EXPECT_EQ(collect_tags(t.p(), t.n, list), r.result) << r.text;
    EXPECT_EQ(list, r.tags) << r.text;
  }
  list_t list;
  EXPECT_FALSE(collect_tags(nullptr, 3, list));
  EXPECT_FALSE(collect_tags("<a>", 0, list));

  // Records carry the document offset of their '<'.
  exact_text t("xx<a href=1 >yy<b>");
  std::vector<tag_record> records;
  ASSERT_TRUE(collect_tag_records(t.p(), t.n, records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].m_text, "<a href=1 >");
  EXPECT_EQ(records[0].m_base, 2u);
  EXPECT_EQ(records[1].m_base, 15u);
}

TEST(TagScanners, FindTagAttribute) {
  struct row {
    const char* tag;
    unsigned n;  // 0: the whole tag
    const char* name;
    bool result;
    const char* value;
    ulong64 offset, length;
  } rows[] = {
      {"<a href=\"a b\">", 0, "HREF", true, "a b", 7, 5},
      {"<a x=1>", 0, "x", false, "1>", 4, 0},  // the value runs to the end
      {"<a x='say \"hi\"' y=2>", 0, "x", true, "say \"hi\"", 4, 10},
      {"<a x=  v w>", 0, "x", true, "v", 4, 3},            // blanks before, counted
      {"<a x=\"l1\r\nl2\">", 0, "x", true, "l1l2", 4, 8},  // CR LF dropped
      {"<a x=v\ry>", 0, "x", true, "v", 4, 1},
      {"<a x=v\ny >", 0, "x", true, "v\ny", 4, 3},                   // LF belongs to an unquoted value
      {"<img srcset=\"b\" src=\"a\">", 0, "src", true, "b", 11, 3},  // the first occurrence only
      {"<a xhref=q >", 0, "href", true, "q", 8, 1},                  // inside a longer word
      {"<a x=\"unclosed>", 0, "x", false, "unclosed>", 4, 0},
      {"<a x=\"v\">", 7, "x", false, "v", 4, 0},  // n ends inside the value
      {"<a x>", 0, "x", false, "", 0, 0},         // no '='
      {"<a>", 0, "y", false, "", 0, 0},
      {"<a>", 0, "<a>", false, "", 0, 0},  // a name not shorter than n
  };
  for (const row& r : rows) {
    tag_record rec{r.tag, 0};
    attribute_match m("stale", 1, 1, 9);
    const unsigned n = r.n ? r.n : unsigned(rec.m_text.size());
    EXPECT_EQ(find_tag_attribute(rec, n, r.name, m), r.result) << r.tag;
    EXPECT_EQ(m.m_value, r.value) << r.tag;
    EXPECT_EQ(m.m_offset, r.offset) << r.tag;
    EXPECT_EQ(m.m_length, r.length) << r.tag;
    std::string v;
    EXPECT_EQ(find_tag_attribute_in_buffer(rec.m_text.data(), n, r.name, v), r.result) << r.tag;
    EXPECT_EQ(v, r.value) << r.tag;
  }
  // The base is added; a name over 256 characters is refused at once.
  tag_record rec{"<a href=x >", 1000};
  attribute_match m("", 0, 0, 0);
  ASSERT_TRUE(find_tag_attribute(rec, 11, "href", m));
  EXPECT_EQ(m.m_offset, 1007u);
  m.m_value = "kept";
  EXPECT_FALSE(find_tag_attribute(rec, 11, std::string(257, 'h').c_str(), m));
  EXPECT_EQ(m.m_value, "kept");
  // n larger than the text reads the text only.
  exact_text t("<a x=1");
  std::string v;
  EXPECT_FALSE(find_tag_attribute_in_buffer(t.p(), unsigned(t.n), "x", v));
  EXPECT_FALSE(find_tag_attribute(tag_record{"<a x=1", 0}, 1000, "x", m));
  EXPECT_EQ(m.m_value, "1");

  attribute_match built("val", 0x10, 0x2, 7);
  EXPECT_EQ(built.m_value, "val");
  EXPECT_EQ(built.m_offset, 0x200000010ull);
  EXPECT_EQ(built.m_length, 7u);
  built.reset();
  EXPECT_TRUE(built.m_value.empty());
  EXPECT_EQ(built.m_offset, 0u);
}

TEST(TagScanners, FindQuotedValue) {
  struct row {
    std::string text;
    const char* key;
    bool result;
    const char* value;
  } rows[] = {
      {"<?xml version=\"2\"?>", "version", true, "2"},
      {"a = \"x y\"", "a", true, "x y"},
      {"Version=\"2\"", "version", false, ""},  // the key keeps its case
      {"version=2", "version", false, ""},
      {"version=\"open", "version", false, ""},
      {"version", "version", false, ""},
      {std::string("k=\"a\0\"", 6), "k", false, ""},  // a zero byte ends the text
  };
  for (const row& r : rows) {
    exact_text t(r.text);
    std::string out = "stale";
    EXPECT_EQ(find_quoted_value(t.p(), t.n, r.key, out), r.result) << r.text;
    EXPECT_EQ(out, r.value) << r.text;
  }
  // Only the given length is searched: a closing quote beyond it does not count.
  exact_text t("k=\"ab\"");
  std::string out;
  EXPECT_FALSE(find_quoted_value(t.p(), t.n - 1, "k", out));
  EXPECT_FALSE(find_quoted_value(nullptr, 4, "k", out));
  EXPECT_FALSE(find_quoted_value(t.p(), 0, "k", out));
  EXPECT_FALSE(find_quoted_value(t.p(), t.n, nullptr, out));
}

TEST(TagScanners, TagAttributeAt) {
  struct row {
    const char* tag;
    int k;
    bool result;
    const char* name;
    const char* value;
  } rows[] = {
      {"<x a=\"1\" b=\"2\">", 1, true, "a", "1"},
      {"<x a=\"1\" b=\"2\">", 2, true, "b", "2"},
      {"<x a=\"1\" b=\"2\">", 3, false, "", ""},
      {"<x a=\"1=\" b=\"2\">", 2, true, "b", "2"},  // a quoted '=' is skipped with its value
      {"<x  na me =\"v\">", 1, true, "name", "v"},
      {"<x a=1 b=\"2\">", 2, false, "", ""},    // an earlier value without quotes
      {"<x a=\"1\" b=\"2>", 2, false, "", ""},  // the value's quotes must close before '>'
      {"< x a=\"1\">", 1, false, "", ""},       // a blank after '<'
      {"x a=\"1\">", 1, false, "", ""},
      {"<x a=\"1\"", 1, false, "", ""},  // no '>'
      {"<x=\"1\">", 1, false, "", ""},   // no blank
      {"<x a=\"1\">", 0, false, "", ""},
  };
  for (const row& r : rows) {
    exact_text t(r.tag);
    std::string name = "stale", value = "stale";
    EXPECT_EQ(tag_attribute_at(t.p(), t.n, r.k, name, value), r.result) << r.tag << " k=" << r.k;
    EXPECT_EQ(name, r.name) << r.tag;
    EXPECT_EQ(value, r.value) << r.tag;
  }
  // A '>' beyond the given size is not looked for.
  exact_text t("<x a=\"1\">");
  std::string name, value;
  EXPECT_FALSE(tag_attribute_at(t.p(), t.n - 1, 1, name, value));
}

TEST(TagScanners, SplitBraceGroups) {
  struct row {
    const char* text;
    std::list<std::string> groups;
    bool result;
  } rows[] = {
      {"[{a},{b{c}}]", {"{a}", "{b{c}}"}, true},
      {"abc", {"abc"}, true},
      {"[abc]", {}, false},
      {"{x}[y]", {"{x}[y]"}, true},
      {"[}{a}]", {"{a}"}, true},   // a '}' before any '{' is ignored
      {"[{a},{b", {"{a}"}, true},  // a group that never closes is dropped
      {"[{a}} ,{b}]", {"{a}", "{b}"}, true},
  };
  for (const row& r : rows) {
    std::list<std::string> list = {"stale"};
    EXPECT_EQ(split_brace_groups(nullptr, list, r.text), r.result) << r.text;
    EXPECT_EQ(list, r.groups) << r.text;
  }
}

TEST(TagScanners, OptionValues) {
  list_t list = {"-offset", "1", "2", "-x"};
  std::string a, b, c;
  EXPECT_TRUE(take_option_values2("-OFFSET", a, b, list));
  EXPECT_EQ(a, "1");
  EXPECT_EQ(b, "2");
  EXPECT_EQ(list, list_t{"-x"});
  list = {"-offset", "1"};
  EXPECT_FALSE(take_option_values2("-offset", a, b, list));
  EXPECT_EQ(list, (list_t{"-offset", "1"}));

  list = {"a", "-t", "1", "2", "3", "b"};
  EXPECT_TRUE(take_option_values3("-t", a, b, c, list));
  EXPECT_EQ(a + b + c, "123");
  EXPECT_EQ(list, (list_t{"a", "b"}));
  list = {"-t", "1", "2"};
  EXPECT_FALSE(take_option_values3("-t", a, b, c, list));

  list = {"-f", "2", "a", "b", "c"};
  std::string count = "stale";
  list_t values = {"stale"};
  EXPECT_TRUE(take_option_counted_values("-f", count, values, list));
  EXPECT_EQ(count, "2");
  EXPECT_EQ(values, (list_t{"a", "b"}));
  EXPECT_EQ(list, list_t{"c"});
  list = {"-f", "3", "a", "b"};
  EXPECT_FALSE(take_option_counted_values("-f", count, values, list));
  EXPECT_EQ(list.size(), 4u);
  list = {"-f", "many", "a"};  // a count that does not parse is 0
  EXPECT_TRUE(take_option_counted_values("-f", count, values, list));
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(list, list_t{"a"});
  list = {"-f"};
  EXPECT_FALSE(take_option_counted_values("-f", count, values, list));
  EXPECT_TRUE(count.empty());

  list = {"x", "-V", "y"};
  std::string item;
  EXPECT_TRUE(take_option_item("-v", item, list));
  EXPECT_EQ(item, "-V");
  EXPECT_EQ(list, (list_t{"x", "y"}));
  EXPECT_FALSE(take_option_item("-v", item, list));

  list = {"-out", "f", "-out", "g"};
  EXPECT_TRUE(take_option_value_of(std::string("-OUT"), item, list));
  EXPECT_EQ(item, "f");
  list = {"-out"};
  EXPECT_FALSE(take_option_value_of("-out", item, list));
  EXPECT_EQ(list, list_t{"-out"});
}

TEST(WordSearch, NarrowAndUtf16) {
  std::string buf(10, '\0');
  buf += "xxABCyyabc";
  std::vector<uint32> hits;
  ASSERT_TRUE(find_word_in_strings("abc", buf.data(), int(buf.size()), hits, 100, false));
  EXPECT_EQ(hits, (std::vector<uint32>{112, 117}));

  struct row {
    std::string bytes;
    const char* word;
    std::vector<uint32> hits;
  } rows[] = {
      {"aaaa", "aa", {0, 2}},  // no overlaps
      {"ab\x01"
       "cd",
       "bc",
       {}},                        // a run ends at a non-printable byte
      {"   hello", "hello", {3}},  // leading blanks left out, offsets kept
      {"HeLLo\x7f"
       "hello",
       "HELLO",
       {0, 6}},
      {"hell", "hello", {}},
      {"hello", "", {}},
  };
  for (const row& r : rows) {
    exact_text t(r.bytes);
    std::vector<uint32> out = {999};
    EXPECT_EQ(find_word_in_strings(r.word, t.p(), t.n, out, 0, false), !r.hits.empty()) << r.bytes;
    EXPECT_EQ(out, r.hits) << r.bytes;
  }
  // append keeps earlier hits
  hits = {7};
  find_word_in_strings("a", "a", 1, hits, 0, true);
  EXPECT_EQ(hits, (std::vector<uint32>{7, 0}));
  EXPECT_FALSE(find_word_in_strings("a", nullptr, 1, hits, 0, false));
  EXPECT_FALSE(find_word_in_strings("a", "a", 0, hits, 0, false));

  // UTF-16LE: "x" then " Abc abc" at byte offset 5 (odd), a lone last byte.
  std::string u("x\0\x01\xff\xfe \0A\0b\0c\0 \0a\0b\0c\0a", 22);
  exact_text t(u);
  std::vector<uint32> wide;
  EXPECT_TRUE(find_word_in_strings_utf16("ABC", t.p(), unsigned(t.n), wide, 0x1000, false));
  EXPECT_EQ(wide, (std::vector<uint32>{0x1007, 0x100F}));
  EXPECT_TRUE(find_word_in_strings_utf16("zz", t.p(), unsigned(t.n), wide, 0, false));
  EXPECT_TRUE(wide.empty());
  EXPECT_FALSE(find_word_in_strings_utf16("a", nullptr, 4, wide, 0, false));
  EXPECT_FALSE(find_word_in_strings_utf16("a", t.p(), 0, wide, 0, false));
}

std::string hex_of(const byte_array& b) {
  std::string s;
  char buf[3];
  for (byte v : b) {
    std::snprintf(buf, sizeof buf, "%02x", v);
    s += buf;
  }
  return s;
}

TEST(AddressText, ParseIpv6) {
  struct row {
    const char* text;
    bool result;
    const char* hex;
  } rows[] = {
      {"fe80::1", true, "fe800000000000000000000000000001"},
      {"::1", true, "00000000000000000000000000000001"},
      {"", true, "00000000000000000000000000000000"},
      {"::", true, "00000000000000000000000000000000"},
      {"1:2:3:4:5:6::", true, "00010002000300040005000600000000"},
      {"::3:4:5:6:7:8", true, "00000000000300040005000600070008"},
      {"1::3:4:5:6:7:8", true, "00010000000300040005000600070008"},
      {"2001:DB8:0:0:0:0:0:1", true, "20010db8000000000000000000000001"},
      {"1:2:3", true, "000100020003"},                          // no "::": two bytes a group
      {"12345::zz", true, "23450000000000000000000000000000"},  // low 16 bits; not hex is 0
      {"1:2:3:4:5:6:7:8:9", false, "00000000000000000000000000000000"},
      {"1:2:3:4:5:6:7::", false, "00000000000000000000000000000000"},  // 8 colons
      {"::::::::::", false, "00000000000000000000000000000000"},
  };
  for (const row& r : rows) {
    byte_array out = {1, 2, 3};
    EXPECT_EQ(parse_ipv6_text(r.text, out), r.result) << r.text;
    EXPECT_EQ(hex_of(out), r.hex) << r.text;
  }
}

TEST(AddressText, ParseIpv4) {
  struct row {
    const char* text;
    bool reverse;
    bool result;
    uint32 value;
  } rows[] = {
      {"192.168.1.2", false, true, 0xC0A80102},
      {"192.168.1.2", true, true, 0x0201A8C0},
      {"10-0-0-1", false, true, 0x0A000001},
      {"10:0:0:1", false, true, 0x0A000001},
      {"1..2.3.4", false, true, 0x01020304},  // empty parts are dropped
      {"1.2.3", false, false, 0},
      {"1.2.3.4.5", false, false, 0},
      {"300.1.1.1", false, false, 0},  // a part above 255 is refused
      {"1.2.3.256", false, false, 0},
      {"1.2.z.4", false, false, 0x01020000},  // the parts before stay
      {"1234", false, false, 0},
  };
  for (const row& r : rows) {
    uint32 v = 0xDEADBEEF;
    EXPECT_EQ(parse_ipv4_text(r.text, &v, r.reverse), r.result) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
  uint32 v = 1;
  EXPECT_FALSE(parse_ipv4_text(nullptr, &v, false));
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(parse_ipv4_text("1.2.3.4", nullptr, false));
}

}  // namespace
