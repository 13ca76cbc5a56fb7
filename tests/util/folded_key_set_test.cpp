// Items found by their folded keys: the first item of a key, or every item
// of it, for items held in a text list or a vector of views.
#include "util/folded_key_set.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/name_case.h"
#include "util/text_list.h"

namespace {

std::vector<uint32> every_item(const folded_key_set& set, const std::vector<std::wstring_view>& items,
                               std::wstring_view key) {
  std::vector<uint32> found;
  set.each(items, key, [&](uint32 item) {
    found.push_back(item);
    return true;
  });
  return found;
}

TEST(FoldedKeySet, FirstOrEveryItemOfAKey) {
  const name_case_fold fold;
  const std::vector<std::wstring_view> items = {L"Name.txt", L"other", L"NAME.TXT", L"name.txt", L"", L"Other"};
  folded_key_set first, every;
  first.build(items, fold);
  every.build(items, fold, folded_key_set::keep::every);
  struct key_case {
    const wchar_t* key;
    bool fold_it;  // the key folded as a caller folds it, or passed as it is
    std::vector<uint32> first;
    std::vector<uint32> every;
  } cases[] = {
      {L"name.TXT", true, {0}, {0, 2, 3}},
      {L"OTHER", true, {1}, {1, 5}},
      {L"", true, {4}, {4}},
      {L"NaMe.TxT", false, {}, {}},  // no folded key
      {L"NAME", true, {}, {}},
  };
  for (const key_case& c : cases) {
    const std::wstring key = c.fold_it ? fold.folded(c.key) : std::wstring(c.key);
    SCOPED_TRACE(std::string(key.begin(), key.end()));
    EXPECT_EQ(every_item(first, items, key), c.first);
    EXPECT_EQ(every_item(every, items, key), c.every);
    EXPECT_EQ(first.find(items, key), c.first.empty() ? folded_key_set::NONE : c.first[0]);
  }
  // A visit that asks to stop ends the search.
  size_t visits = 0;
  every.each(items, fold.folded(L"name.txt"), [&](uint32) { return ++visits < 2; });
  EXPECT_EQ(visits, 2u);
  // Built from a text list, as the name targets are.
  text_list list{L"a.TXT", L"b", L"A.txt"};
  folded_key_set listed;
  listed.build(list, fold);
  EXPECT_EQ(listed.find(list, fold.folded(L"A.TXT")), 0u);
  EXPECT_EQ(listed.find(list, fold.folded(L"B")), 1u);
  EXPECT_EQ(listed.find(list, fold.folded(L"C")), folded_key_set::NONE);
  folded_key_set empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.find(items, fold.folded(L"name.txt")), folded_key_set::NONE);
}

}  // namespace
