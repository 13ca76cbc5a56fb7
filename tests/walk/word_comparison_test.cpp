// Words are compared one way everywhere: the word check (word_is and its
// lookup of a word's rule) and the engine's lookups of its options agree on
// every text, in the C locale and in C.UTF-8, whose wide lowering takes
// U+0130 to 'i' and U+212A to 'k': ASCII letters match without regard to
// case, anything else only itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "tests/support/scoped_locale.h"
#include "util/argv_lists.h"
#include "util/text_case.h"
#include "walk/walker_word_table.h"

namespace {

TEST(WordComparison, TheCheckAndTheEngineCompareWordsAlikeInEveryLocale) {
  const struct {
    const char* text;
    const char* word;
    bool same;
  } cases[] = {
      {"-filter_ext", "-filter_ext", true},
      {"-FILTER_EXT", "-filter_ext", true},
      {"-Filter_Ext", "-filter_ext", true},
      {"-INDX", "-indx", true},
      {"-Mftstart", "-mftstart", true},
      {"-f\xC4\xB0lter_ext", "-filter_ext", false},  // U+0130, lowered to 'i' in C.UTF-8
      {"-f\xC4\xB1lter_ext", "-filter_ext", false},  // U+0131, dotless i
      {"-hashfile", "-hashfile", true},
      {"-\xE2\x84\xAA", "-k", false},  // U+212A against 'k'
      {"-filter_ext ", "-filter_ext", false},
      {"-filter_ex", "-filter_ext", false},
      {"-filter-ext", "-filter_ext", false},
      {"-filter_ex\x58", "-filter_ext", false},  // 'X' against 't'
      {"-csv", "-csvl2t", false},
  };
  for (const char* locale : nesk_test::k_test_locales) {
    const nesk_test::ctype_locale set(locale);
    ASSERT_NE(set.m_set, nullptr) << locale;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + c.text + " / " + c.word);
      EXPECT_EQ(word_is(c.text, c.word), c.same);
      EXPECT_EQ(words_equal(c.text, c.word), c.same);
      EXPECT_EQ(words_equal_w(utf8_to_wide(c.text), utf8_to_wide(c.word)), c.same);
      // The check's rule of the text is the word's only when they are one.
      const walker_word_rule* rule = walker_word_rule_of(c.text);
      const walker_word_rule* word_rule = walker_word_rule_of(c.word);
      if (word_rule) {
        EXPECT_EQ(rule == word_rule, c.same);
      }
      // The engine takes its options out of a list by the same comparison.
      std::vector<std::wstring> list = {utf8_to_wide(c.text), L"value"};
      EXPECT_EQ(take_option_flag_w(c.word, list, true), c.same);
      std::vector<std::wstring> values;
      EXPECT_EQ(take_option_all_values_w(c.word, values, list), c.same);
      EXPECT_EQ(list.size(), c.same ? 0u : 2u);
    }
  }
}

}  // namespace
