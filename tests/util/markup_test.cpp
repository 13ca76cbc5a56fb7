// Escaping, quoted-printable, the HTML tokenizer and tag tidier, links and
// element cutting and removal.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/html_scan.h"
#include "util/markup_escape.h"

namespace {

typedef std::vector<std::string> list_t;
typedef std::vector<std::wstring> wlist_t;

// Markup characters become entities, control bytes other than CR and LF become %xx, and bytes from
// 0x80 up survive only as well-formed UTF-8. In "\xe9<" the 0xE9 announces a longer sequence that
// '<' does not continue, so it turns into %e9 and the '<' is still escaped on its own.
TEST(MarkupEscape, HtmlEscape) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"a\tb\xe9<", "a%09b%e9&lt;"},
      {"x > y & z", "x &gt; y &amp; z"},
      {"line\r\nnext\n", "line\r\nnext\n"},
      {"\x7f", "%7f"},
      {u8"Ünïcödé_名前_файл_😀.txt", u8"Ünïcödé_名前_файл_😀.txt"},
      {"\xc3", "%c3"},                       // cut off at the end
      {"\xc3<", "%c3&lt;"},                  // a lead byte without its continuation
      {"\xc0\xaf", "%c0%af"},                // overlong
      {"\xed\xa0\x80", "%ed%a0%80"},         // an encoded surrogate
      {"\xf4\x90\x80\x80", "%f4%90%80%80"},  // above U+10FFFF
      {"\x80x", "%80x"},                     // a stray continuation byte
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(html_escape(r.in.c_str()), r.out) << r.in;
  EXPECT_EQ(html_escape(nullptr), "");

  // The wide form writes the character U+00E9 as %e9, while the narrow form keeps the same letter
  // when it comes as valid UTF-8.
  EXPECT_EQ(html_escape_w(L"a<\x00e9\r\n\t"), L"a&lt;%e9\r\n%09");
  EXPECT_EQ(html_escape_w(L""), L"");
}

TEST(MarkupEscape, ReplaceByTable) {
  const list_t pats = {"ab", "a", "B"}, reps = {"1", "2", "3"};
  std::string out;
  const std::string text = "abAbaBx";
  // Matching case, "abAbaBx" goes: "ab" to 1, 'A' and 'b' kept, 'a' to 2 because "aB" is not "ab",
  // 'B' to 3, 'x' kept.
  ASSERT_TRUE(replace_by_table(reinterpret_cast<const byte*>(text.data()), text.size(), pats, reps, out, false, false));
  EXPECT_EQ(out, "1Ab23x");  // the first pattern in list order wins
  // Ignoring case, "ab", "Ab" and "aB" all match the first pattern, so the later two are never
  // reached.
  ASSERT_TRUE(replace_by_table(reinterpret_cast<const byte*>(text.data()), text.size(), pats, reps, out, true, false));
  EXPECT_EQ(out, "111x");
  // A pattern longer than what is left does not match.
  const std::string tail = "xa";
  replace_by_table(reinterpret_cast<const byte*>(tail.data()), tail.size(), {"ab"}, {"!"}, out, false, false);
  EXPECT_EQ(out, "xa");
  // The old content shows that a refused call, here one pattern with no replacement, still empties
  // the output.
  out = "stale";
  EXPECT_FALSE(replace_by_table(reinterpret_cast<const byte*>(text.data()), text.size(), {"a"}, {}, out, false, false));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(replace_by_table(nullptr, 3, pats, reps, out, false, false));
  EXPECT_FALSE(replace_by_table(reinterpret_cast<const byte*>(text.data()), 0, pats, reps, out, false, false));

  std::wstring wout;
  const std::wstring wtext = L"aB\x4e00";
  // The last flag is on only in this call. 'B' matches "b" without regard to case, 'a' passes
  // through, and the unmatched U+4E00 comes out as a percent escape.
  ASSERT_TRUE(replace_by_table_w(wtext.data(), wtext.size(), {L"b"}, {L"x"}, wout, true, true));
  EXPECT_EQ(wout, L"ax%00");  // the low 8 bits of U+4E00
}

TEST(MarkupEscape, HtmlEscapeTextAndEscapeChar) {
  std::string out;
  // A CR LF pair becomes a single <br />, while a lone LF stays as it is.
  EXPECT_EQ(html_escape_text(out, "a&b<c>\"d'\r\ne\nf"), "a&amp;b&lt;c&gt;&quot;d&#39;<br />e\nf");
  EXPECT_EQ(html_escape_text(out, ""), "");

  struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"no quotes", "no quotes"},
      {"say \"hi\" \"x\"", "say \\\"hi\\\" \\\"x\\\""},
      {"\"", "\\\""},
  };
  for (const row& r : rows) {
    std::string s = r.in;
    // Edits the string in place, hence the copy of the row's text. The escape goes before each
    // match, so a lone quote grows to two characters.
    escape_char(s, '"', '\\');
    EXPECT_EQ(s, r.out);
  }
  std::wstring w = L"a-b-c";
  escape_char_w(w, L'-', L'^');
  EXPECT_EQ(w, L"a^-b^-c");
}

TEST(MarkupEscape, QuotedPrintable) {
  std::string out;
  const std::string letters80(80, 'q');
  EXPECT_EQ(qp_encode(out, letters80), std::string(75, 'q') + "=\r\n" + std::string(5, 'q'));
  const std::string long_run(200, 'z');
  // The first line takes 75 characters before its soft break and the next one 76: 75 + 76 + 49 =
  // 200. Counting the '=' of the break, a line can thus be 77 long.
  EXPECT_EQ(qp_encode(out, long_run),
            std::string(75, 'z') + "=\r\n" + std::string(76, 'z') + "=\r\n" + std::string(49, 'z'));
  EXPECT_EQ(qp_encode(out, "a=b\r\nc"), "a=3Db\r\nc");
  // An "=3D" that would not fit whole goes to the next line.
  EXPECT_EQ(qp_encode(out, std::string(73, 'q') + "=x"), std::string(73, 'q') + "=\r\n=3Dx");
  // Here 72 + 3 = 75 fills the first line exactly, so the escape stays whole and only the 'x'
  // moves on.
  EXPECT_EQ(qp_encode(out, std::string(72, 'q') + "=x"), std::string(72, 'q') + "=3D=\r\nx");
  EXPECT_EQ(qp_encode(out, ""), "");

  struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"a=3Db", "a=b"}, {"=41=4a=4A", "AJJ"}, {"soft=\r\nbreak", "softbreak"},
      {"=zzq", "zzq"},  // '=' before two other characters is dropped
      {"end=", "end="}, {"end=4", "end=4"},   {"=", "="},
  };
  // A '=' with fewer than two characters after it is kept, as in "end=4". With two that are
  // neither hex digits nor a line break, only the '=' goes. Hex digits count in either case.
  for (const row& r : rows) EXPECT_EQ(qp_decode(out, r.in), r.out) << r.in;
  std::string back;
  EXPECT_EQ(qp_decode(back, qp_encode(out, long_run + "==\r\n" + letters80)), long_run + "==\r\n" + letters80);
}

TEST(HtmlScan, Tokenize) {
  struct row {
    std::string html;
    // Trimming strips the blanks around text and drops the empty texts of "<b><i>", yet the empty
    // text before a leading "<%" block stays in the list.
    bool trim;
    // In plain untrimmed markup text and tag take turns, so a missing text shows as an empty
    // string: "<b><i>" gives four items, not two.
    list_t tokens;
  } rows[] = {
      {"no tags at all", false, {}},
      {"a<b>c", false, {"a", "<b>"}},
      {"<b><i>", false, {"", "<b>", "", "<i>"}},
      {"<b><i>", true, {"<b>", "<i>"}},
      {" x <b> y </b>", true, {"x", "<b>", "y", "</b>"}},
      {"<script>if (a<b) x=\"<b>\";</script>", false, {"", "<script>", "if (a<b) x=\"<b>\";", "</script>"}},
      {"<PRE>a <i>b</i></pre>", false, {"", "<PRE>", "a <i>b", "</i>", "", "</pre>"}},
      {"t<?php echo '>'; ?>u<p>", false, {"t", "<?php echo '>'; ?>", "u", "<p>"}},
      {"<% a > b %><x>", true, {"", "<% a > b %>", "<x>"}},
      {"<?x </y> z?>", false, {"", "", "<?x </y>"}},  // "</" ends the block's raw state
      {"<unclosed", false, {""}},                     // the text before it, never the open tag
      {"a>b<c>", false, {"a>b", "<c>"}},              // a '>' outside a tag is text
      {"x<b>y<", false, {"x", "<b>", "y"}},           // a '<' as the last byte
  };
  for (const row& r : rows) {
    list_t list;
    // With no spare byte behind the text, a read past its end leaves the allocation, where a
    // memory checker can report it.
    std::unique_ptr<char[]> narrow(new char[r.html.size()]);  // exact size, no terminator
    std::memcpy(narrow.get(), r.html.data(), r.html.size());
    // The result tells whether the list got any item; text without a tag gives false and an empty
    // list.
    EXPECT_EQ(html_tokenize(narrow.get(), r.html.size(), list, r.trim), !r.tokens.empty()) << r.html;
    EXPECT_EQ(list, r.tokens) << r.html;

    // The UTF-16 form gives the same items (it never trims).
    if (r.trim) continue;
    std::string le;
    // A zero high byte after each character makes little-endian UTF-16. This holds only while the
    // rows are plain ASCII.
    for (unsigned char c : r.html) le += std::string(1, char(c)) + '\0';
    std::unique_ptr<byte[]> exact(new byte[le.size() + 1]);
    std::memcpy(exact.get(), le.data(), le.size());
    exact[le.size()] = 'x';  // an odd last byte is no unit
    wlist_t wide;
    EXPECT_EQ(html_tokenize_utf16(exact.get(), le.size() + 1, wide), !r.tokens.empty());
    wlist_t expected;
    for (const std::string& t : r.tokens) expected.emplace_back(t.begin(), t.end());
    EXPECT_EQ(wide, expected) << r.html;
  }
}

// Tag and attribute names go to lower case, blanks around '=' vanish and bare values get double
// quotes. Values mostly keep their case, though Foo.HTM comes out as Foo.htm. Runs of blanks
// shrink even inside quotes, while items starting with "<?" or "<%" and plain text stay untouched.
TEST(HtmlScan, NormalizeTags) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"<A HREF = Foo.HTM  Target=X>", "<a href=\"Foo.htm\" target=\"X\">"},
      {"<?XML A = B?>", "<?XML A = B?>"},
      {"<%= Value %>", "<%= Value %>"},
      {"<IMG ALT=\"Keep  THIS\">", "<img alt=\"Keep THIS\">"},
      {"<A Title='It''s'>", "<a title='It''s'>"},
      {"<P\tCLASS=x>", "<p\tclass=\"x\">"},
      {"<a x='say \"Hi\"'>", "<a x='say \"Hi\"'>"},
      {"Text Stays", "Text Stays"},
      {"<INPUT A=\"X=Y\">", "<input a=\"X=Y\">"},
  };
  list_t in, out;
  for (const row& r : rows) {
    in.push_back(r.in);
    out.push_back(r.out);
  }
  // All rows go through one call, so the handling of one item must not leak into the next.
  ASSERT_TRUE(normalize_tags(in));
  EXPECT_EQ(in, out);
  list_t empty;
  EXPECT_FALSE(normalize_tags(empty));

  wlist_t w = {L"<A HREF = Foo.HTM  Target=X>", L"<?X A>"};
  ASSERT_TRUE(normalize_tags_w(w));
  EXPECT_EQ(w[0], L"<a href=\"Foo.htm\" target=\"X\">");
  EXPECT_EQ(w[1], L"<?X A>");
}

TEST(HtmlScan, TextAndLinks) {
  const std::string html =
      "<html> <a href=\"one.htm\">One</a> <img SRC=pic.png alt=x> <a href='one.htm'>again</a>"
      "<link href=a.css src=b.js> tail";
  list_t list;
  ASSERT_TRUE(text_between_tags(html.data(), int(html.size()), list));
  // The blanks between tags are not collected, and neither is " tail", which has no tag after it.
  EXPECT_EQ(list, (list_t{"One", "again"}));
  list.clear();
  ASSERT_TRUE(tag_src_values(html.data(), int(html.size()), list));
  EXPECT_EQ(list, (list_t{"pic.png"}));  // "b.js>" runs to the end of its tag
  list.clear();
  ASSERT_TRUE(tag_href_values(html.data(), int(html.size()), list));
  EXPECT_EQ(list, (list_t{"one.htm", "one.htm", "a.css"}));
  list.clear();
  ASSERT_TRUE(tag_link_values(html.data(), int(html.size()), list));
  // Both kinds come in document order, not all of one before the other, and repeated targets are
  // kept here.
  EXPECT_EQ(list, (list_t{"one.htm", "pic.png", "one.htm", "a.css"}));

  std::map<std::string, ulong64> links;
  ASSERT_TRUE(collect_links(html.data(), int(html.size()), links));
  // Four links but three entries, as one.htm occurs twice and the map is keyed by target.
  ASSERT_EQ(links.size(), 3u);
  // The first occurrence of a target is kept: offset of its '=', length of
  // the quoted value.
  const size_t eq = html.find("=\"one.htm\"");
  // The length sits in the upper 32 bits and the offset in the lower. "one.htm" is 7 characters
  // plus two quotes, so 9; the unquoted pic.png below gives 7.
  EXPECT_EQ(links["one.htm"], (ulong64(9) << 32) | eq);
  EXPECT_EQ(links["pic.png"] & 0xFFFFFFFF, html.find("=pic.png"));
  EXPECT_EQ(links["pic.png"] >> 32, 7u);
  // Uses count because operator[] would insert a missing key and hide its absence.
  EXPECT_TRUE(links.count("a.css"));

  list.clear();
  EXPECT_FALSE(text_between_tags(html.data(), 0, list));
  EXPECT_FALSE(tag_src_values(nullptr, 5, list));
  std::map<std::string, ulong64> none;
  EXPECT_FALSE(collect_links("<a>", 3, none));
}

TEST(HtmlScan, ElementTextAndCut) {
  std::string out;
  const std::string doc = "<r><name id=1>value</name></r>";
  EXPECT_TRUE(element_text(doc.c_str(), int(doc.size()), "name", out));
  EXPECT_EQ(out, "value");
  EXPECT_FALSE(element_text(doc.c_str(), int(doc.size()), "none", out));
  EXPECT_EQ(out, "");
  // The closing tag beyond the given length is not seen.
  std::unique_ptr<char[]> exact(new char[doc.size()]);
  std::memcpy(exact.get(), doc.data(), doc.size());
  // The closing tag is 7 characters long, so adding 6 leaves out just its '>'. Even one missing
  // byte means the element is not found.
  EXPECT_FALSE(element_text(exact.get(), int(doc.find("</name>") + 6), "name", out));
  EXPECT_TRUE(element_text(exact.get(), int(doc.size()), "name", out));

  struct row {
    std::string doc, name, cut, left;
    bool result;
  } rows[] = {
      {"a<b x>c</b>d<b>e</b>", "b", "<b x>c</b>", "ad<b>e</b>", true},
      {"a<b>c", "b", "", "a<b>c", false},  // no closing tag: unchanged
      {"abc", "b", "", "abc", false},
      {"", "b", "", "", false},
      {"a<b></b>", "", "", "a<b></b>", false},
  };
  for (const row& r : rows) {
    // The stale text shows that a failed cut clears its output while leaving the document alone. A
    // successful one takes only the first element, so "<b>e</b>" stays behind.
    std::string d = r.doc, cut = "stale";
    EXPECT_EQ(cut_element(cut, d, r.name), r.result) << r.doc;
    EXPECT_EQ(cut, r.cut) << r.doc;
    EXPECT_EQ(d, r.left) << r.doc;
  }
  std::wstring wd = L"x<Ω>y</Ω>z", wcut;
  EXPECT_TRUE(cut_element_w(wcut, wd, L"Ω"));
  EXPECT_EQ(wcut, L"<Ω>y</Ω>");
  EXPECT_EQ(wd, L"xz");
}

// remove_elements over an exact-size heap copy.
std::string remove_from(const std::string& text, const char* name, bool* result = nullptr) {
  std::unique_ptr<byte[]> buf(new byte[text.size() ? text.size() : 1]);
  std::memcpy(buf.get(), text.data(), text.size());
  // The length goes both ways: the size of the text on the way in, what is left of it on the way
  // out. The buffer itself is edited in place, so bytes beyond the new length are not part of the
  // result.
  uint32 len = uint32(text.size());
  const bool ok = remove_elements(buf.get(), &len, name);
  if (result) *result = ok;
  return std::string(reinterpret_cast<char*>(buf.get()), len);
}

TEST(HtmlScan, RemoveElements) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"a<script>x</script>b", "ab"},
      {"a<SCRIPT src=x.js/>b<p>c</p>", "ab<p>c</p>"},
      {"a<script/>b</script>c", "ac"},  // the '/' is the skipped byte: up to the closing tag
      {"<script>1</script>mid<Script>2</SCRIPT>end", "midend"},
      {"a<script><b/></script>c", "ac"},  // a nested "/>" is counted, not an end
      {"no scripts here at all", "no scripts here at all"},
      // An element that never closes: the bytes too few to hold a closing
      // tag are kept.
      {"a<script>never closed but long enough", "ag enough"},
      {"x<script>ab", "xb"},
      {"<script>", "<script>"},  // too short to hold a closing tag
  };
  // In the long unclosed row the last 8 bytes, "g enough", survive: one less than the 9 of
  // "</script>".
  for (const row& r : rows) EXPECT_EQ(remove_from(r.in, "script"), r.out) << r.in;

  // Starts as true so that the false can only come from the call, which refuses an empty buffer.
  bool ok = true;
  remove_from("", "script", &ok);
  EXPECT_FALSE(ok);
  uint32 len = 3;
  byte b[3] = {'a', 'b', 'c'};
  EXPECT_FALSE(remove_elements(b, &len, nullptr));
  EXPECT_FALSE(remove_elements(nullptr, &len, "x"));

  struct wrow {
    std::wstring in, out;
  } wrows[] = {
      {L"a<Script>x</SCRIPT>b", L"ab"}, {L"a<script/>b</script>c<script>d", L"ac"}, {L"plain", L"plain"},
      {L"a<script>x</scr", L"a"},  // never closed: dropped to the end
      {L"ab<scr", L"ab<scr"},
  };
  for (const wrow& r : wrows) {
    std::unique_ptr<wchar_t[]> buf(new wchar_t[r.in.size()]);
    std::wmemcpy(buf.get(), r.in.data(), r.in.size());
    // The wide form counts its length in bytes, not characters. With a four-byte wchar_t the first
    // row goes in as 80 and comes back as 8, which is divided again to give the 2 characters of
    // "ab".
    uint32 bytes = uint32(r.in.size() * sizeof(wchar_t));
    ASSERT_TRUE(remove_elements_w(buf.get(), &bytes, L"script"));
    EXPECT_EQ(std::wstring(buf.get(), bytes / sizeof(wchar_t)), r.out);
  }
}

}  // namespace
