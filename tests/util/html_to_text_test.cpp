// HTML files rendered to text and stripped of scripts, through real files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/test_support.h"
#include "util/html_to_text.h"

namespace {

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct HtmlFiles : ::testing::Test {
  std::string dir = nesk_test::make_temp_dir("nesk_html");
  std::string in = dir + "/in.htm", out = dir + "/out.txt";
  ~HtmlFiles() override {
    std::string ignored;
    nesk_test::run_capture({"rm", "-rf", dir}, ignored);
  }
  std::string render(const std::string& html) {
    write_file(in, html);
    std::remove(out.c_str());
    EXPECT_EQ(html_file_to_text(in.c_str(), out.c_str()), 0);
    return nesk_test::file_contents(out);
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
    const std::string got = render(r.html);
    EXPECT_EQ(got.substr(0, r.text.size()), r.text) << r.html;
  }
  // The whole output: rendered text, then every token with its tags tidied.
  EXPECT_EQ(render("<H2>Title</H2><P>See <B>this</B>"), "==Title==\nSee _this_<h2>Title</h2><p>See <b>this</b>");
  EXPECT_EQ(render("<A HREF = Foo.HTM  Target=X>go</a>"), "go<a href=\"Foo.htm\" target=\"X\">go</a>");
  EXPECT_EQ(render("no tags"), "");
}

TEST_F(HtmlFiles, OutputMayBeTheInput) {
  write_file(in, "<b>x</b>");
  html_file_to_text(in.c_str(), in.c_str());
  EXPECT_EQ(nesk_test::file_contents(in), "_x_<b>x</b>");

  // A missing input leaves an existing output alone; no stray files remain.
  write_file(out, "old");
  html_file_to_text((dir + "/missing").c_str(), out.c_str());
  EXPECT_EQ(nesk_test::file_contents(out), "old");
  // An output folder that does not exist: nothing written, input intact.
  html_file_to_text(in.c_str(), (dir + "/no/such/out.txt").c_str());
  EXPECT_EQ(nesk_test::file_contents(in), "_x_<b>x</b>");
  std::string listing;
  nesk_test::run_capture({"ls", "-A", dir}, listing);
  EXPECT_EQ(listing, "in.htm\nout.txt\n");
}

TEST_F(HtmlFiles, StripScripts) {
  const std::string html = std::string("a<script>x()</script>b\0c<SCRIPT src=s/>d, and more", 50);
  write_file(in, html);
  EXPECT_TRUE(strip_elements_from_file(in.c_str(), out.c_str(), false));
  EXPECT_EQ(nesk_test::file_contents(out), std::string("ab\0cd, and more", 15));  // bytes after a zero byte are kept
  EXPECT_EQ(nesk_test::file_contents(in), html);

  EXPECT_TRUE(strip_elements_from_file(in.c_str(), nullptr, true));
  EXPECT_EQ(nesk_test::file_contents(in), std::string("ab\0cd, and more", 15));
  struct stat st;
  ASSERT_EQ(stat(in.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0133, 0u);  // at most 0644

  write_file(in, "no scripts");
  EXPECT_TRUE(strip_elements_from_file(in.c_str(), nullptr, true));
  EXPECT_EQ(nesk_test::file_contents(in), "no scripts");

  EXPECT_FALSE(strip_elements_from_file((dir + "/missing").c_str(), out.c_str(), false));
  std::string listing;
  nesk_test::run_capture({"ls", "-A", dir}, listing);
  EXPECT_EQ(listing, "in.htm\nout.txt\n");
}

}  // namespace
