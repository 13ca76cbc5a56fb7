// The record numbers of a walk: sorted and merged however they come, a
// number taken whole by any item is whole, given by any item is given, and
// numbers added after a finish join the rest.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "walk/inode_targets.h"

TEST(InodeTargets, NumbersMergeWhateverTheirOrder) {
  inode_targets t;
  EXPECT_TRUE(t.empty());
  t.add(70, L"", true);
  t.add(5, L"zone", true);
  t.add(~0ull, L"", true);
  t.add(70, L"", true);
  t.add(5, L"big", true);
  EXPECT_FALSE(t.empty());
  t.finish();
  ASSERT_EQ(3u, t.size());
  EXPECT_EQ(5u, t.number_at(0));
  EXPECT_EQ(70u, t.number_at(1));
  EXPECT_EQ(~0ull, t.number_at(2));
  EXPECT_FALSE(t.whole(5));
  EXPECT_TRUE(t.whole(70));
  EXPECT_TRUE(t.whole(~0ull));
  EXPECT_FALSE(t.whole(6));
  EXPECT_FALSE(t.whole(0));
  ASSERT_NE(nullptr, t.streams(5));
  EXPECT_EQ((std::set<std::wstring>{L"big", L"zone"}), t.streams(5)->m_names);
  EXPECT_EQ(nullptr, t.streams(70));

  // Paths resolved later: a number of their own is not given; one the list
  // gave stays given, and a stream of it makes no whole number whole.
  t.add(40, L"", false);
  t.add(5, L"", false);
  t.add(70, L"s", false);
  t.finish();
  const struct {
    ulong64 number;
    bool whole, given;
  } expected[] = {{5, true, true}, {40, true, false}, {70, true, true}, {~0ull, true, true}};
  ASSERT_EQ(4u, t.size());
  for (size_t i = 0; i < 4; ++i) {
    size_t at = 99;
    ASSERT_TRUE(t.find(expected[i].number, at));
    EXPECT_EQ(i, at);
    EXPECT_EQ(expected[i].whole, t.whole_at(i)) << expected[i].number;
    EXPECT_EQ(expected[i].given, t.given_at(i)) << expected[i].number;
  }
  size_t at = 0;
  EXPECT_FALSE(t.find(41, at));
  // Each number a path named keeps the first path that named it, also
  // when it was added before an earlier finish without one.
  uint32 place = 99;
  EXPECT_FALSE(t.item(40, place));
  t.add(40, L"", false, 7);
  t.finish();
  ASSERT_TRUE(t.item(40, place));
  EXPECT_EQ(7u, place);
  EXPECT_FALSE(t.item(41, place));
  EXPECT_FALSE(t.item(~0ull, place));
  t.add(40, L"", false, 3);
  t.finish();
  ASSERT_TRUE(t.item(40, place));
  EXPECT_EQ(7u, place);
  t.clear();
  t.add(40, L"", false, 2);
  t.add(40, L"s", false, 1);
  t.add(41, L"", true);
  t.finish();
  ASSERT_TRUE(t.item(40, place));
  EXPECT_EQ(2u, place);
  EXPECT_FALSE(t.item(41, place));
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(nullptr, t.streams(5));
  EXPECT_FALSE(t.item(40, place));
}
