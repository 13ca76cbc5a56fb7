// The word search over the exported $MFT of the feature image, against
// python's search of the same bytes (narrow) and of the UTF-16LE form of
// names fls lists (wide).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/markup_escape.h"
#include "util/word_search.h"

namespace {

// The search tests read the exported bytes, get a child python's offsets for the same words, then
// run the C++ search and compare both as text lines. The script lowercases data and needle, which
// keeps the data's length and so its offsets. It resumes a full needle after each hit, so "aa" in
// "aaaa" gives 0 and 2, not 1. The last test instead checks html_escape on a name taken from the
// fls listing.
const char* python_search = R"(
import sys
data = open(sys.argv[1], 'rb').read().lower()
for word in sys.argv[3:]:
    needle = word.lower().encode('ascii')
    if sys.argv[2] == 'utf16':
        needle = word.lower().encode('utf-16-le')
    hits, at = [], data.find(needle)
    while at >= 0:
        hits.append(str(at))
        at = data.find(needle, at + len(needle))
    print(word, ' '.join(hits))
)";

// "word offsets..." lines of the python search.
std::vector<std::string> python_hits(const std::string& path, const char* form, const std::vector<std::string>& words) {
  // With -c, python puts "-c" in sys.argv[0], so path is argv[1], form argv[2] and the words start
  // at argv[3].
  std::vector<std::string> argv = {"python3", "-c", python_search, path, form};
  argv.insert(argv.end(), words.begin(), words.end());
  std::string out;
  // A failed run yields an empty list, which the callers turn into a skip.
  if (nesk_test::run_capture(argv, out) != 0) return {};
  return nesk_test::split_lines(out);
}

// Must match python's print byte for byte: hits 5 and 90 of "hello" give "hello 5 90", in the same
// decimal form.
std::string line_of(const std::string& word, const std::vector<uint32>& hits) {
  std::ostringstream s;
  s << word << ' ';
  for (size_t i = 0; i < hits.size(); ++i) s << (i ? " " : "") << hits[i];
  return s.str();
}

TEST(WordSearchImage, HelloInTheMft) {
  const std::string mft = nesk_test::image_path("feature.mft");
  const std::string bytes = nesk_test::file_contents(mft);
  if (bytes.empty()) GTEST_SKIP() << "feature image not built";
  const auto expected = python_hits(mft, "narrow", {"hello"});
  if (expected.empty()) GTEST_SKIP() << "python3 not available";

  std::vector<uint32> hits;
  // The upper-case word is checked against hits for the lower-case one, so the search must ignore
  // case.
  ASSERT_TRUE(find_word_in_strings("HELLO", bytes.data(), int(bytes.size()), hits, 0, false));
  EXPECT_FALSE(hits.empty());  // the content of hello.txt (its name is UTF-16)
  EXPECT_EQ(line_of("hello", hits), expected[0]);
}

TEST(WordSearchImage, Utf16NamesInTheMft) {
  const std::string image = nesk_test::image_path("feature.img");
  const std::string mft = nesk_test::image_path("feature.mft");
  const std::string bytes = nesk_test::file_contents(mft);
  if (bytes.empty()) GTEST_SKIP() << "feature image not built";
  std::string listing;
  ASSERT_EQ(nesk_test::run_capture({"fls", "-r", "-p", image}, listing), 0);

  // A sample of the ASCII names fls lists: the first files of the big
  // folder and a few named ones.
  std::vector<std::string> names;
  int files = 0;
  for (const std::string& line : nesk_test::split_lines(listing)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string name = line.substr(tab + 1);
    // Without a slash, rfind gives npos and adding 1 wraps to 0, keeping the whole name.
    name = name.substr(name.rfind('/') + 1);
    // The script encodes each word as ASCII even in utf16 mode, so one other letter would fail the
    // whole run.
    const bool ascii =
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.") == std::string::npos;
    if (!ascii || name.empty()) continue;
    // The counter moves only for "file_" names, so six of them pass; other names must equal one of
    // the two literals.
    if (name.compare(0, 5, "file_") == 0 ? files++ < 6 : name == "hello.txt" || name == "notes.txt")
      names.push_back(name);
  }
  // Six numbered files plus the two named ones.
  ASSERT_GE(names.size(), 8u);
  const auto expected = python_hits(mft, "utf16", names);
  if (expected.empty()) GTEST_SKIP() << "python3 not available";
  // Guards the indexing of expected below.
  ASSERT_EQ(expected.size(), names.size());

  for (size_t i = 0; i < names.size(); ++i) {
    std::vector<uint32> hits;
    ASSERT_TRUE(find_word_in_strings_utf16(names[i], bytes.data(), unsigned(bytes.size()), hits, 0, false));
    EXPECT_FALSE(hits.empty()) << names[i];
    EXPECT_EQ(line_of(names[i], hits), expected[i]);
  }
}

}  // namespace

namespace {

TEST(MarkupImage, UnicodeNameEscapesUnchanged) {
  const std::string image = nesk_test::image_path("feature.img");
  std::string listing;
  if (nesk_test::run_capture({"fls", "-r", "-p", image}, listing) != 0) GTEST_SKIP() << "feature image not built";
  std::string name;
  for (const std::string& line : nesk_test::split_lines(listing))
    if (line.find("names/") != std::string::npos && line.find(".txt") != std::string::npos &&
        line.find("\xf0\x9f\x98\x80") != std::string::npos)
      name = line.substr(line.rfind('/') + 1);
  // Also fails when no line matched, as name is then empty.
  ASSERT_EQ(name, u8"Ünïcödé_名前_файл_😀.txt");
  EXPECT_EQ(html_escape(name.c_str()), name);
  // Valid UTF-8 passes through, while the tab and the lone 0xE9, which starts no valid sequence
  // before "<", become percent codes.
  EXPECT_EQ(html_escape((name + "\t\xe9<").c_str()), name + "%09%e9&lt;");
}

}  // namespace
