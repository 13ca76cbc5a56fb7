/*
 * Checks helpers that turn code units into UTF-8, split lists and quoted text, fill records from
 * brace groups and rewrite file contents in memory. Outputs are often preloaded with a stale
 * value, so that a helper which appends, or fails without clearing, is caught. The file tests
 * share a fixture: each writes its inputs into a temporary folder, calls the helper by path, and
 * finally lists the folder to show that no extra file was left there.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/text_conveniences.h"

namespace {

// The rows sit on the edges of the encoding: 0x7FF is the last unit that fits two bytes and 0x800
// the first that needs three. A surrogate on its own has no UTF-8 form and becomes U+FFFD, the
// bytes EF BF BD.
TEST(TextConveniences, CodeUnitsToUtf8) {
  struct row {
    ushort16 unit;
    const char* utf8;
  } rows[] = {{0x41, "A"},
              {0xE9, "\xC3\xA9"},
              {0x7FF, "\xDF\xBF"},
              {0x800, "\xE0\xA0\x80"},
              {0x20AC, "\xE2\x82\xAC"},
              {0xD800, "\xEF\xBF\xBD"},
              {0xDFFF, "\xEF\xBF\xBD"},
              {0xFFFF, "\xEF\xBF\xBF"}};
  for (const row& r : rows) EXPECT_EQ(utf16_unit_to_utf8(r.unit), r.utf8) << r.unit;
  // A zero unit gives a string holding one zero byte, not an empty string, so the expected value
  // is built by count.
  EXPECT_EQ(utf16_unit_to_utf8(0), std::string(1, '\0'));
  EXPECT_EQ(latin1_byte_to_utf8(0x7F), "\x7F");
  EXPECT_EQ(latin1_byte_to_utf8(0x80), "\xC2\x80");
  EXPECT_EQ(latin1_byte_to_utf8(0xE9), "\xC3\xA9");
  EXPECT_EQ(latin1_byte_to_utf8(0xFF), "\xC3\xBF");

  // The zero unit ends the text, so the 'x' after it must not show up in the result.
  const ushort16 text[] = {'a', 0xE9, 0x20AC, 0, 'x'};
  std::string out = "stale";
  EXPECT_EQ(utf16z_to_utf8(text, out), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(utf16z_to_utf8_string(nullptr), "");

  std::wstring wide;
  // The highest byte comes first: C0, A8, 00, 01 read as 192, 168, 0, 1.
  EXPECT_TRUE(ipv4_to_wide_text(0xC0A80001, wide));
  EXPECT_EQ(wide, L"192.168.0.1");
  const char* markup = "<a&b>";
  EXPECT_EQ(html_escape_cstr(&markup), "&lt;a&amp;b&gt;");
  EXPECT_EQ(html_escape_cstr(nullptr), "");
}

TEST(TextConveniences, Utf16MultiString) {
  std::vector<std::wstring> list;
  // The empty string after "c" is skipped and does not end the list. The pair 0x3D, 0xD8 is a lone
  // high surrogate, kept as one wide character, and the odd last byte 'z' is ignored.
  const byte_array block = {'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0, 0, 0, 0x3D, 0xD8, 0, 0, 'z'};
  EXPECT_TRUE(utf16_multi_string_to_list(block, list));
  EXPECT_EQ(list, (std::vector<std::wstring>{L"ab", L"c", std::wstring(1, wchar_t(0xD83D))}));
  EXPECT_FALSE(utf16_multi_string_to_list(byte_array(), list));
  EXPECT_TRUE(list.empty());
}

TEST(TextConveniences, PackedOption) {
  const ulong64 verbose = 0x0076657262'6F7365ull;  // "-verbose" after a zero byte
  std::vector<std::string> args = {"prog", "-Verbose", "-verbose"};
  // The last argument decides whether the matching argument stays in the list. With true the size
  // remains 3; with false the first match goes, here "-Verbose", since case is ignored, and the
  // later "-verbose" survives.
  EXPECT_TRUE(take_packed_option(verbose, args, true));
  EXPECT_EQ(args.size(), 3u);
  EXPECT_TRUE(take_packed_option(verbose, args, false));
  EXPECT_EQ(args, (std::vector<std::string>{"prog", "-verbose"}));
  EXPECT_FALSE(take_packed_option(0x0056657262'6F7365ull, args, true));  // 'V' is skipped: "-erbose"
}

TEST(TextConveniences, SplitQuoted) {
  // Quotes stay in the items and protect the separators between them. The results fit cutting
  // first and joining a quoted group again afterwards: "a  b" is cut at both blanks, the empty
  // piece between them is dropped, and one blank joins the rest into "a b". With keep_empty, empty
  // pieces outside quotes become items of their own.
  struct row {
    const char* text;
    char sep;
    bool trim, keep_empty;
    std::vector<std::string> items;
  } rows[] = {
      {"a,\"b,c\",d", ',', false, false, {"a", "\"b,c\"", "d"}},
      {"copy \"a  b\" x", ' ', true, false, {"copy", "\"a b\"", "x"}},  // the empty piece went first
      {"x \"\" y", ' ', true, false, {"x", "\"\"", "y"}},
      {"a \"b c", ' ', true, false, {"a", "\"b c"}},  // a group never closed is one item
      {"a \" b \"", ' ', false, false, {"a", "\" b \""}},
      {"a,,b", ',', false, true, {"a", "", "b"}},
      {"a,,\"b\"", ',', false, false, {"a", "\"b\""}},
      {"\"a\",,\"b\"", ',', true, true, {"\"a\"", "", "\"b\""}},
      {"p q", ' ', false, false, {"p", "q"}},
  };
  for (const row& r : rows) {
    std::vector<std::string> list;
    EXPECT_TRUE(split_quoted(r.text, r.sep, list, r.trim, r.keep_empty)) << r.text;
    EXPECT_EQ(list, r.items) << r.text;
  }
  std::vector<std::string> list;
  EXPECT_FALSE(split_quoted("", ',', list, true, false));
}

TEST(TextConveniences, RecordGroups) {
  std::vector<text_record> out;
  const std::vector<std::string> names = {"Name", "size", "NAME"};
  // Each brace group yields a record, even the middle one, which has none of the wanted names.
  // Values follow the order of names and are matched without regard to case, so "Name" and "NAME"
  // both receive "a". A bare 1 and a quoted "3" both arrive as plain text.
  ASSERT_TRUE(parse_record_groups(out, names, "[{\"name\":\"a\",\"size\":1},{\"x\":2},{\"size\":\"3\"}]"));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].m_values, (std::vector<std::string>{"a", "1", "a"}));
  EXPECT_EQ(out[0].m_names, names);
  EXPECT_EQ(out[0].m_index.at("name"), 0);  // the first of two names equal but for case
  EXPECT_EQ(out[0].m_index.at("size"), 1);
  EXPECT_EQ(out[2].m_values[1], "3");
  // A failed parse also clears the records left from the call above.
  EXPECT_FALSE(parse_record_groups(out, names, "[no groups"));
  EXPECT_TRUE(out.empty());
  // A group whose values are not read stays an empty record.
  ASSERT_TRUE(parse_record_groups(out, {}, "[{\"a\":1}]"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].m_names.empty() && out[0].m_values.empty() && out[0].m_index.empty());
  text_record copy = out[0];
  copy.m_names.push_back("n");
  copy.reset();
  EXPECT_TRUE(copy.m_names.empty());
}

TEST(TextConveniences, FiltersWithSignature) {
  std::vector<path_filter> filters(4);
  filters[1].m_signature = {1};
  filters[3].m_signature = {2, 3};
  std::vector<uint32> out = {9};
  // The result lists the indexes of filters with a non-empty signature, replacing the old 9. When
  // there are none, the call gives false and an empty list.
  EXPECT_TRUE(filters_with_signature(out, filters));
  EXPECT_EQ(out, (std::vector<uint32>{1, 3}));
  EXPECT_FALSE(filters_with_signature(out, std::vector<path_filter>(2)));
  EXPECT_TRUE(out.empty());
}

// SetUp runs before each test, so every test works in a folder obtained for itself and can compare
// the complete listing.
class FileTransforms : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = nesk_test::make_temp_dir("transforms"); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // Binary mode writes the bytes as given. The temporary stream closes at the end of this
    // statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<std::string> folder() {
    std::string out;
    // The -A option lists dot files too, so a hidden leftover would also make the comparison fail.
    nesk_test::run_capture({"ls", "-A", dir_}, out);
    return nesk_test::split_lines(out);
  }
  std::string dir_;
};

std::string text_of(const byte_array& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(FileTransforms, StripElement) {
  const std::string html = "<p>keep</p><script>x()</script><b>bold</b>";
  const std::string in = write("page.html", html);
  byte_array out{1};
  ASSERT_TRUE(strip_element_in_file(out, in.c_str(), "script"));
  EXPECT_EQ(text_of(out), "<p>keep</p><b>bold</b>");
  EXPECT_EQ(nesk_test::file_contents(in), html);
  // Nothing left to remove: the bytes as they are.
  const std::string stripped = write("stripped.html", "<p>keep</p><b>bold</b>");
  ASSERT_TRUE(strip_element_in_file(out, stripped.c_str(), "script"));
  EXPECT_EQ(text_of(out), "<p>keep</p><b>bold</b>");

  // UTF-16LE text with a byte-order mark; a final odd byte stays.
  std::string wide = "\xFF\xFE";
  // Pairing each ASCII character with a zero byte gives its UTF-16LE form.
  for (char c : std::string("a<script>z</script>b")) wide += std::string{c, '\0'};
  const std::string win = write("wide.html", wide);
  ASSERT_TRUE(strip_element_in_file(out, win.c_str(), "script"));
  // The mark is a literal of its own because 'a' would otherwise be read as part of the hex
  // escape. The length 6 is two bytes of mark plus two units; the string cannot be measured by its
  // zeros.
  EXPECT_EQ(text_of(out), std::string("\xFF\xFE"
                                      "a\0b\0",
                                      6));
  EXPECT_EQ(nesk_test::file_contents(win), wide);
  const std::string odd = write("odd.html", wide + "\x07");
  ASSERT_TRUE(strip_element_in_file(out, odd.c_str(), "script"));
  EXPECT_EQ(text_of(out), std::string("\xFF\xFE"
                                      "a\0b\0\x07",
                                      7));

  out = {1};
  EXPECT_FALSE(strip_element_in_file(out, nullptr, "script"));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(strip_element_in_file(out, in.c_str(), nullptr));
  EXPECT_FALSE(strip_element_in_file(out, (dir_ + "/missing").c_str(), "script"));
  out = {1};
  EXPECT_FALSE(strip_element_in_file(out, write("empty.html", "").c_str(), "script"));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(strip_element_in_file(out, dir_.c_str(), "script"));  // a folder
  EXPECT_EQ(folder(), (std::vector<std::string>{"empty.html", "odd.html", "page.html", "stripped.html", "wide.html"}));
}

TEST_F(FileTransforms, ExpandTabs) {
  const std::string in = write("tabs.txt", "a\tb\n\tc\n");
  std::string out = "stale";
  ASSERT_TRUE(expand_tabs_in_file(out, in.c_str(), 4, false));
  EXPECT_EQ(out, "a    b\n    c\n");
  out.clear();
  ASSERT_TRUE(expand_tabs_in_file(out, in.c_str(), 0, false));  // width 0 means 4
  EXPECT_EQ(out, "a    b\n    c\n");
  ASSERT_TRUE(expand_tabs_in_file(out, in.c_str(), 2, false));
  EXPECT_EQ(out, "a  b\n  c\n");  // each tab as width blanks
  EXPECT_EQ(nesk_test::file_contents(in), "a\tb\n\tc\n");

  // No tab: false, and nothing handed back.
  const std::string plain = write("plain.txt", "no tabs\n");
  out = "stale";
  // Here a file without tabs empties the output, whereas expand_tabs on a buffer leaves its output
  // untouched.
  EXPECT_FALSE(expand_tabs_in_file(out, plain.c_str(), 4, false));
  EXPECT_EQ(out, "");

  const std::string wide = write("wide.txt", std::string("a\0\t\0b\0", 6));
  ASSERT_TRUE(expand_tabs_in_file(out, wide.c_str(), 4, true));
  // The flag true treats the file as UTF-16, so blanks are two bytes wide: a, four blanks and b
  // make 6 units, or 12 bytes.
  EXPECT_EQ(out, std::string("a\0 \0 \0 \0 \0b\0", 12));
  EXPECT_FALSE(expand_tabs_in_file(out, nullptr, 4, false));
  EXPECT_FALSE(expand_tabs_in_file(out, (dir_ + "/missing").c_str(), 4, false));
  EXPECT_EQ(folder(), (std::vector<std::string>{"plain.txt", "tabs.txt", "wide.txt"}));
}

}  // namespace
