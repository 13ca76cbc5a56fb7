// The tree's gathered items without a display: every name reads back from
// its item whatever its characters (a lone surrogate, a character beyond the
// 16-bit plane, a byte that is no UTF-8), the ranks follow the tree order
// and agree with the order over the records, and what an item stands for.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "gui/tree_items.h"
#include "gui/tree_record_item.h"

using namespace FX;

namespace {

filename_info name_of(const std::wstring& name, ulong64 access_time) {
  filename_info fn;
  fn.m_wname = name;
  std::memcpy(fn.m_file_name + FN_ACCESS_TIME, &access_time, sizeof access_time);
  return fn;
}

file_entry_info entry_of(ulong64 entry, const std::vector<std::wstring>& names) {
  file_entry_info record;
  record.m_entry = entry;
  record.m_parent = 5;
  for (size_t i = 0; i < names.size(); ++i) record.m_names.push_back(name_of(names[i], 100 + i));
  if (!names.empty()) record.m_first_name = record.m_name = names.front();
  return record;
}

// The record the window sees for a gathered item.
file_entry_info shown_record(const tree_item_data& item) {
  if (item.record) return *item.record;
  file_entry_info record;
  tree_item_record(item.fields, item.label(), 5, record);
  return record;
}

std::string label_of(const tree_item_data& item) { return std::string(item.label()); }

TEST(TreeItems, EveryNameReadsBackFromItsItem) {
  const std::wstring names[] = {
      L"plain.txt",
      std::wstring(L"lone") + wchar_t(0xD800) + L"high",
      std::wstring(L"lone") + wchar_t(0xDC80),
      std::wstring(L"face") + wchar_t(0x1F600),
      std::wstring(L"byte") + byte_escape(0xFF) + L"x",
      L"",
      std::wstring(L"past") + wchar_t(0x110000) + L"end",  // no text: the item keeps its record
      L"a) -> b",
      std::wstring(L"nul") + wchar_t(0) + L"x",  // the label ends at the NUL: the item keeps its record
  };
  for (const std::wstring& name : names) {
    file_entry_info record = entry_of((1ull << 40) + 7, {name});
    std::vector<tree_item_data> items;
    gather_entry_items(items, record);
    ASSERT_EQ(items.size(), 1u) << shown_text(name);
    const file_entry_info shown = shown_record(items[0]);
    EXPECT_EQ(shown.m_name, name) << shown_text(name);
    EXPECT_EQ(shown.m_first_name, name) << shown_text(name);
    EXPECT_EQ(shown.m_entry, (1ull << 40) + 7);
    EXPECT_EQ(shown.m_fn_times[3], 100u);
    EXPECT_EQ(label_of(items[0]), wide_to_utf8(name) + " (1099511627783)") << shown_text(name);
    EXPECT_EQ(items[0].record != nullptr,
              name.find(wchar_t(0)) != std::wstring::npos || name.find(wchar_t(0x110000)) != std::wstring::npos)
        << shown_text(name);
  }
}

TEST(TreeItems, StreamsAndLinksKeepTheirNamesAndTarget) {
  file_entry_info record = entry_of(70, {std::wstring(L"x") + wchar_t(0xDBFF), L"b"});
  record.m_streams = {std::wstring(L"s") + wchar_t(0xDFFF), L"t"};
  record.m_fn_times[3] = 9;
  std::vector<tree_item_data> items;
  gather_entry_items(items, record);
  // A name each, then a stream each.
  ASSERT_EQ(items.size(), 4u);
  const std::wstring first = record.m_first_name;
  const std::wstring expected[] = {first, L"b", first + L":s" + wchar_t(0xDFFF), first + L":t"};
  for (size_t i = 0; i < 4; ++i) {
    const file_entry_info shown = shown_record(items[i]);
    EXPECT_EQ(shown.m_name, expected[i]) << i;
    EXPECT_EQ(shown.m_first_name, i == 1 ? L"b" : first) << i;
  }
  EXPECT_EQ(shown_record(items[2]).m_fn_times[3], 9u);
  EXPECT_EQ(label_of(items[3]), wide_to_utf8(first) + ":t (70)");
  EXPECT_EQ(items[2].fields.icon, tree_icon::stream);

  // No names: no items, streams or not.
  file_entry_info nameless = entry_of(71, {});
  nameless.m_streams = {L"s"};
  items.clear();
  gather_entry_items(items, nameless);
  EXPECT_TRUE(items.empty());

  // A reparse point's target comes back from its label, however it reads.
  file_entry_info link = entry_of(72, {L"n) -> m"});
  link.m_is_reparse = 1;
  link.m_link_target = "..\\t) -> u";
  gather_entry_items(items, link);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(label_of(items[0]), "n) -> m (72) -> ..\\t) -> u");
  EXPECT_EQ(shown_record(items[0]).m_link_target, "..\\t) -> u");
  EXPECT_EQ(items[0].fields.icon, tree_icon::link);
  EXPECT_FALSE(items[0].placeholder);
}

TEST(TreeItems, RanksFollowTheTreeOrder) {
  // One entry's names: "$" names first, then by lower-cased name (names
  // equal that way tie), unnamed last; its streams tie with its first name.
  file_entry_info record = entry_of(64, {L"beta", L"", L"$Meta", L"Alpha", L"alpha", L"Gamma"});
  record.m_streams = {L"s"};
  std::vector<tree_item_data> items;
  gather_entry_items(items, record);
  ASSERT_EQ(items.size(), 7u);
  std::vector<std::pair<uint32, std::string>> ranked;
  for (const tree_item_data& item : items) ranked.emplace_back(item.fields.rank, label_of(item));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::vector<std::pair<uint32, std::string>> expected = {
      {0, "$Meta (64)"},  {1, "Alpha (64)"}, {1, "alpha (64)"}, {3, "beta (64)"},
      {3, "beta:s (64)"}, {5, "Gamma (64)"}, {6, " (64)"}};
  EXPECT_EQ(ranked, expected);
}

TEST(TreeItems, TheOrderOverItemsAgreesWithTheOrderOverRecords) {
  // Items of several batches are compared by their names; items of one
  // batch by their ranks; both as the records' order says.
  std::vector<tree_item_data> items;
  gather_entry_items(items, entry_of(64, {L"b", L"$B"}));
  gather_entry_items(items, entry_of(65, {L"B", L"a", std::wstring(L"a") + wchar_t(0xD800)}));
  file_entry_info folder = entry_of(66, {L"b"});
  folder.m_is_dir = 1;
  gather_entry_items(items, folder);
  gather_entry_items(items, entry_of(3, {L"$A", L""}));
  std::vector<std::unique_ptr<tree_record_item>> tree;
  std::vector<file_entry_info> records;
  for (const tree_item_data& d : items) {
    const std::string label = label_of(d);
    tree.emplace_back(
        new tree_record_item(FXString(label.data(), FXint(label.size())), nullptr, nullptr, d.fields, false));
    records.push_back(shown_record(d));
  }
  EXPECT_TRUE(items[3].placeholder == false && items[5].placeholder);
  for (size_t i = 0; i < tree.size(); ++i)
    for (size_t j = 0; j < tree.size(); ++j)
      EXPECT_EQ(tree_item_after(tree[i].get(), tree[j].get()), listing_entry_after(&records[i], &records[j]))
          << label_of(items[i]) << " / " << label_of(items[j]);
  // An item without a record goes after every item with one.
  FXTreeItem bare("note");
  EXPECT_TRUE(tree_item_after(&bare, tree[0].get()));
  EXPECT_FALSE(tree_item_after(tree[0].get(), &bare));
  EXPECT_FALSE(tree_item_after(&bare, &bare));
}

}  // namespace
