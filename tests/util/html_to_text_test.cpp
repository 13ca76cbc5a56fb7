// HTML files rendered to text and stripped of scripts, read from real files.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "util/html_to_text.h"

namespace {

using nesk_test::write_file;

// Gives each test its own directory with one input file and removes it afterwards. The order of
// the fields matters, because the path in is built from dir.
struct HtmlFiles : ::testing::Test {
  std::string dir = nesk_test::make_temp_dir("nesk_html");
  std::string in = dir + "/in.htm";
  ~HtmlFiles() override {
    std::string ignored;
    nesk_test::run_capture({"rm", "-rf", dir}, ignored);
  }
  // Writes the markup to the input file and returns its rendering. The output starts with old
  // text, so a renderer that appended to it would fail the comparisons.
  std::string render(const std::string& html) {
    write_file(in, html);
    std::string out = "stale";
    EXPECT_TRUE(html_file_to_text(out, in.c_str()));
    return out;
  }
  // With -A the listing includes dot files, so a hidden leftover would show too.
  std::string listing() {
    std::string names;
    nesk_test::run_capture({"ls", "-A", dir}, names);
    return names;
  }
};

TEST_F(HtmlFiles, RendersMarkup) {
  struct row {
    std::string html, text;
  } rows[] = {
      {"<h2>Title</h2><p>See <b>this</b>", "==Title==\nSee _this_"},
      {"<H3 class=x>T</h3>", "===T==="},
      {"<br/><br /><hr>x<i>i</i><strong>s</strong>", "// x*i**s*"},
      {"<pre>a<b>b</pre>", "[%_%]"},  // the pre text "a<b>b" is rendered as a tag from its '<'
      {"<blockquote>q</blockquote><sup>2</sup><sub>1</sub><code>c</code>", "[\"q\"]^2^~1~%c%"},
      {"<img src=\"a.png\" alt=\"A\"><img src=\"b.png\"><img/>", "[a.png, A][b.png]"},
      {"<ol><li>a<li>b<ul><li>c</ul><li>d<ol><li>e</ol>", "1. a2. b*c*d1. e"},
      {"<p>&amp; x</p>trailing", "\n&amp; x"},
      {"<h999999999999>x</p>", std::string(64, '=') + "x"},  // heading runs are bounded
  };
  for (const row& r : rows) {
    // Only the start is compared, because the tidied tokens follow the rendered text.
    const std::string got = render(r.html);
    EXPECT_EQ(got.substr(0, r.text.size()), r.text) << r.html;
  }
  // The whole output: rendered text, then every token with its tags tidied.
  EXPECT_EQ(render("<H2>Title</H2><P>See <B>this</B>"), "==Title==\nSee _this_<h2>Title</h2><p>See <b>this</b>");
  // Tag and attribute names become lower case, blanks around the equals sign go and values gain
  // quotes. Foo.HTM ends as Foo.htm, while X keeps its capital.
  EXPECT_EQ(render("<A HREF = Foo.HTM  Target=X>go</a>"), "go<a href=\"Foo.htm\" target=\"X\">go</a>");
  EXPECT_EQ(render("no tags"), "");
}

TEST_F(HtmlFiles, TheInputIsOnlyRead) {
  write_file(in, "<b>x</b>");
  std::string out;
  ASSERT_TRUE(html_file_to_text(out, in.c_str()));
  EXPECT_EQ(out, "_x_<b>x</b>");
  EXPECT_EQ(nesk_test::file_contents(in), "<b>x</b>");

  // A missing input: false and nothing handed back.
  out = "stale";
  EXPECT_FALSE(html_file_to_text(out, (dir + "/missing").c_str()));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(html_file_to_text(out, nullptr));
  // Neither the reads nor the failures may leave a working file beside the input.
  EXPECT_EQ(listing(), "in.htm\n");
}

TEST_F(HtmlFiles, StripScripts) {
  // The explicit lengths, 50 here and 15 below, carry the strings past their zero byte, where a
  // plain literal would end. The self-closing script loses only its own tag, so the d after it
  // stays.
  const std::string html = std::string("a<script>x()</script>b\0c<SCRIPT src=s/>d, and more", 50);
  write_file(in, html);
  std::string out = "stale";
  EXPECT_TRUE(strip_elements_from_file(out, in.c_str()));
  EXPECT_EQ(out, std::string("ab\0cd, and more", 15));  // bytes after a zero byte are kept
  EXPECT_EQ(nesk_test::file_contents(in), html);

  write_file(in, "no scripts");
  EXPECT_TRUE(strip_elements_from_file(out, in.c_str()));
  EXPECT_EQ(out, "no scripts");
  // An empty file is a success with empty output, unlike the missing file below.
  write_file(in, "");
  EXPECT_TRUE(strip_elements_from_file(out, in.c_str()));
  EXPECT_EQ(out, "");

  out = "stale";
  EXPECT_FALSE(strip_elements_from_file(out, (dir + "/missing").c_str()));
  EXPECT_EQ(out, "");
  EXPECT_EQ(listing(), "in.htm\n");
}

}  // namespace
