// The lists the word check reads whole and hands to the engine: only a
// list too long to be a word, of a list option given once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/walker_words.h"

namespace {

// "name0,name1,...": count names, far longer than any word.
std::string long_list(const char* stem, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::string(stem) + std::to_string(i);
  return text;
}

TEST(WalkerWordLists, ALongListGivenOnceIsHandedOverAsRead) {
  const std::string names = long_list("name", 500), numbers = long_list("", 500), paths = long_list("\\d\\f", 500);
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> options;  // those handed over, in order
    std::vector<size_t> places;
  } rows[] = {
      {{"-filter_name", names}, {"-filter_name"}, {3}},
      {{"-filter_inode", numbers, "-filter_ext", "txt"}, {"-filter_inode"}, {3}},
      {{"-filter_ext", "txt", "-filter_fullname", names, "-filter_dir", paths},
       {"-filter_fullname", "-filter_dir"},
       {5, 7}},
      // Short lists are read again by the engine.
      {{"-filter_name", "a,b"}, {}, {}},
      // A second list replaces the first: the engine takes both as words.
      {{"-filter_file", paths, "-filter_file", paths}, {}, {}},
      // Not a list.
      {{"-outfile", "/tmp/" + names}, {}, {}},
  };
  for (const auto& w : rows) {
    SCOPED_TRACE(w.words[0]);
    std::vector<walker_word> words = {{"-mftfile", nullptr, 0}, {"x.mft", nullptr, 0}};
    for (const std::string& text : w.words) words.push_back(walker_word{text, nullptr, 0});
    word_findings found;
    check_walker_words(words, found);
    ASSERT_FALSE(found.refused());
    ASSERT_EQ(found.lists.size(), w.options.size());
    EXPECT_EQ(found.list_places, w.places);
    for (size_t i = 0; i < w.options.size(); ++i) {
      EXPECT_EQ(found.lists[i].option, w.options[i]);
      const word_value& v = found.lists[i].value;
      EXPECT_EQ(v.items.size() + v.records.size(), 500u);
    }
  }
  // A list that does not read is refused, and nothing is handed over.
  word_findings found;
  check_walker_words(
      {{"-mftfile", nullptr, 0}, {"x.mft", nullptr, 0}, {"-filter_inode", nullptr, 0}, {numbers + ",x", nullptr, 0}},
      found);
  EXPECT_TRUE(found.refused());
  EXPECT_TRUE(found.lists.empty());
}

}  // namespace
