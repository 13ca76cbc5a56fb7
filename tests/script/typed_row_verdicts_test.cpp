// A typed inode or folder-inode row is refused only when the walker
// refuses its words: blanks around the number, which the walker takes off
// an item, make no refusal of the window's own, and the row is the number
// the walker reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/walker_words.h"
#include "script/brimlock_tab.h"

namespace {

const char* const inode_words[] = {"-filter_inode", "-filter_dir_inode"};

bool walker_takes(const char* word, const std::string& text) {
  word_findings found;
  check_walker_words({{"-mftfile", nullptr, 0}, {"x.mft", nullptr, 0}, {word, nullptr, 0}, {text, nullptr, 0}}, found);
  return !found.refused();
}

TEST(TypedRowVerdicts, BlanksAroundARecordNumberAreTheWalkers) {
  const struct {
    std::string text;
    bool taken;
    ulong64 number;
    const char* key;
  } cases[] = {
      {"64", true, 64, "64"},       {" 64", true, 64, "64"}, {"64 ", true, 64, "64"}, {"  0x40  ", true, 64, "0x40"},
      {" 64:s ", true, 64, "64:s"}, {" ", false, 0, ""},     {" 6 4", false, 0, ""},  {" abc", false, 0, ""},
  };
  for (int option : {3, 5}) {
    const char* word = inode_words[option == 3 ? 0 : 1];
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(word) + " [" + c.text + "]");
      EXPECT_EQ(walker_takes(word, c.text), c.taken);
      brimlock_tab tab;
      std::string said;
      EXPECT_EQ(tab.add_typed_target(c.text, uint32(option), &said), c.taken) << said;
      if (!c.taken) {
        EXPECT_TRUE(tab.m_rows.empty());
        EXPECT_EQ(said.find("blank"), std::string::npos) << said;
        continue;
      }
      const target_map& map = option == 3 ? tab.m_inode_targets : tab.m_dir_inode_targets;
      ASSERT_EQ(map.size(), 1u);
      EXPECT_EQ(map.begin()->first, std::wstring(c.key, c.key + strlen(c.key)));
      EXPECT_EQ(map.begin()->second.m_inode, c.number);
      // The same number typed bare is the same row, named as the table
      // shows it.
      const std::string bare(c.key);
      EXPECT_FALSE(tab.add_typed_target(bare, uint32(option), &said));
      EXPECT_EQ(said, "Duplicate entry: '" + map.begin()->second.m_name_text + "' exists");
      EXPECT_EQ(
          map.begin()->second.m_name_text,
          "inode(" + std::to_string(c.number) + (std::string(c.key).find(':') != std::string::npos ? ":s" : "") + ")");
    }
  }
}

}  // namespace
