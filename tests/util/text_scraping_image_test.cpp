// The string extractors over the exported $MFT of the feature image: its
// ASCII strings against the strings tool, and the UTF-16 names fls lists
// against python's search of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/text_scraping.h"

namespace {

// "offset text" of each string.
std::vector<std::string> joined(const std::vector<std::string>& strings, const std::vector<ulong64>& offsets) {
  std::vector<std::string> out;
  for (size_t i = 0; i < strings.size(); ++i) out.push_back(std::to_string(offsets[i]) + " " + strings[i]);
  return out;
}

TEST(TextScrapingImage, AsciiStringsMatchTheStringsTool) {
  const std::string mft = nesk_test::image_path("feature.mft");
  const std::string bytes = nesk_test::file_contents(mft);
  if (bytes.empty()) GTEST_SKIP() << "feature image not built";
  std::string listing;
  ASSERT_EQ(nesk_test::run_capture({"strings", "-a", "-n", "6", "-t", "d", mft}, listing), 0);

  // The tool keeps tabs and leading blanks; here a tab ends a string (no
  // whitespace flag) and leading blanks are dropped with the offset moved.
  std::vector<std::string> expected;
  for (const std::string& line : nesk_test::split_lines(listing)) {
    size_t at = line.find_first_not_of(' ');
    const size_t blank = line.find(' ', at);
    ASSERT_NE(blank, std::string::npos) << line;
    ulong64 offset = std::stoull(line.substr(at, blank - at));
    const std::string text = line.substr(blank + 1);
    size_t start = 0;
    for (;;) {
      const size_t tab = text.find('\t', start);
      std::string piece = text.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
      ulong64 piece_offset = offset + start;
      const size_t lead = std::min(piece.find_first_not_of(' '), piece.size());
      piece.erase(0, lead);
      piece_offset += lead;
      if (piece.size() >= 6) expected.push_back(std::to_string(piece_offset) + " " + piece);
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
  }
  ASSERT_GT(expected.size(), 50u);

  std::vector<std::string> strings;
  std::vector<ulong64> offsets;
  ASSERT_TRUE(extract_ascii_strings(reinterpret_cast<const byte*>(bytes.data()), int(bytes.size()), 6, strings, offsets,
                                    0, false, false));
  EXPECT_EQ(joined(strings, offsets), expected);

  // With a base the offsets move and nothing else changes.
  std::vector<std::string> based;
  std::vector<ulong64> based_offsets;
  extract_ascii_strings(reinterpret_cast<const byte*>(bytes.data()), int(bytes.size()), 6, based, based_offsets,
                        1ull << 40, false, false);
  ASSERT_EQ(based_offsets.size(), offsets.size());
  EXPECT_EQ(based, strings);
  EXPECT_EQ(based_offsets.back(), offsets.back() + (1ull << 40));
}

const char* python_utf16_hits = R"(
import sys
data = open(sys.argv[1], 'rb').read()
for name in sys.argv[2:]:
    needle = name.encode('utf-16-le')
    hits, at = [], data.find(needle)
    while at >= 0:
        hits.append(str(at))
        at = data.find(needle, at + 1)
    print(' '.join(hits))
)";

TEST(TextScrapingImage, Utf16StringsHoldEveryListedName) {
  const std::string image = nesk_test::image_path("feature.img");
  const std::string mft = nesk_test::image_path("feature.mft");
  const std::string bytes = nesk_test::file_contents(mft);
  if (bytes.empty()) GTEST_SKIP() << "feature image not built";
  std::string listing;
  ASSERT_EQ(nesk_test::run_capture({"fls", "-r", "-p", image}, listing), 0);

  // Every name of printable ASCII (the extractor's alphabet); of the long
  // numbered series (file_N, link_N, ...) a few of each.
  std::set<std::string> names;
  std::map<std::string, int> series;
  for (const std::string& line : nesk_test::split_lines(listing)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string path = line.substr(tab + 1);
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() < 3 || name[0] == ' ' || name.find(':') != std::string::npos || name == "$OrphanFiles" ||
        name.compare(0, 11, "OrphanFile-") == 0)
      continue;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) continue;
    if (series[name.substr(0, 4)]++ % 37 != 0) continue;
    names.insert(name);
  }
  ASSERT_GT(names.size(), 40u);

  std::vector<std::string> argv = {"python3", "-c", python_utf16_hits, mft};
  argv.insert(argv.end(), names.begin(), names.end());
  std::string out;
  if (nesk_test::run_capture(argv, out) != 0) GTEST_SKIP() << "python3 not available";
  const std::vector<std::string> hit_lines = nesk_test::split_lines(out);
  ASSERT_EQ(hit_lines.size(), names.size());

  std::vector<std::string> strings;
  std::vector<ulong64> offsets;
  ASSERT_TRUE(extract_utf16_strings(reinterpret_cast<const byte*>(bytes.data()), int(bytes.size()), 3, strings, offsets,
                                    0, false, false));
  ASSERT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));

  // A python hit at p is found when an extracted string covers p at an
  // even distance from its start and holds the name there.
  auto found_at = [&](ulong64 p, const std::string& name) {
    size_t i = size_t(std::upper_bound(offsets.begin(), offsets.end(), p) - offsets.begin());
    for (int back = 0; back < 4 && i > 0; ++back) {
      --i;
      const ulong64 d = p - offsets[i];
      if (d % 2 == 0 && strings[i].compare(size_t(d / 2), name.size(), name) == 0) return true;
    }
    return false;
  };
  // A name that runs over a sector's end in every copy has the sector's
  // update sequence number in place of two of its bytes: python cannot
  // find it either, and it is not counted.
  size_t line = 0, checked = 0;
  for (const std::string& name : names) {
    std::istringstream hits(hit_lines[line++]);
    ulong64 p;
    bool found = false, any = false;
    while (hits >> p) {
      any = true;
      found = found || found_at(p, name);
    }
    if (!any) continue;
    ++checked;
    EXPECT_TRUE(found) << name;
  }
  EXPECT_GE(checked + 3, names.size());
}

}  // namespace
