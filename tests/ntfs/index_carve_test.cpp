// Index nodes built by hand: the valid walk (keys, long names, bad entries),
// the slack search (reference and time passes, distances, drops) and the
// child-set walk with and without keep-going. Every node lies in a heap
// buffer of exactly its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/dir_tree.h"
#include "ntfs/index_entries.h"
#include "util/le_bytes.h"
#include "util/name_case.h"

namespace {

const ulong64 DIR_REF = 70 | (3ull << 48);
const ulong64 TIME_2021 = 132669792000000000ull;  // 2021-06-01 08:00:00 UTC

struct entry_spec {
  ulong64 ref;
  ulong64 parent;
  std::u16string name;
  uint32 flags = 0;
  ulong64 time = TIME_2021;
};

// One index entry: header, FILE_NAME key, rounded up to 8 bytes.
std::vector<byte> make_entry(const entry_spec& s) {
  const uint32 key = 66 + 2 * uint32(s.name.size());
  const uint32 length = (16 + key + 7) / 8 * 8;
  std::vector<byte> e(length, 0);
  put_le64(e.data() + IE_REFERENCE, s.ref);
  put_le16(e.data() + IE_LENGTH, ushort16(length));
  put_le16(e.data() + IE_KEY_LENGTH, ushort16(key));
  put_le16(e.data() + IE_FLAGS, ushort16(s.flags));
  put_le64(e.data() + IE_PARENT, s.parent);
  for (uint32 t = 0; t < 4; ++t) put_le64(e.data() + IE_CREATE + 8 * t, s.time);
  e[IE_NAME_LENGTH] = byte(s.name.size());
  e[IE_NAMESPACE] = 1;
  for (size_t i = 0; i < s.name.size(); ++i) put_le16(e.data() + IE_NAME + 2 * i, ushort16(s.name[i]));
  return e;
}

std::vector<byte> end_marker() {
  std::vector<byte> e(16, 0);
  put_le16(e.data() + IE_LENGTH, 16);
  put_le16(e.data() + IE_FLAGS, IE_FLAG_LAST);
  return e;
}

// A node: header, the live entries and end marker, then slack bytes; total
// bytes length (0: just what was given).
struct node_bytes {
  std::vector<byte> bytes;
  explicit node_bytes(const std::vector<std::vector<byte>>& live, const std::vector<byte>& slack = {},
                      uint32 length = 0) {
    bytes.assign(16, 0);
    for (const auto& e : live) bytes.insert(bytes.end(), e.begin(), e.end());
    const auto end = end_marker();
    bytes.insert(bytes.end(), end.begin(), end.end());
    put_le32(bytes.data() + NODE_FIRST_ENTRY, 16);
    put_le32(bytes.data() + NODE_TOTAL_SIZE, uint32(bytes.size()));
    bytes.insert(bytes.end(), slack.begin(), slack.end());
    if (length > bytes.size()) bytes.resize(length, 0);
    put_le32(bytes.data() + NODE_ALLOCATED, uint32(bytes.size()));
  }
};

// Carves bytes from an exact-size heap copy.
bool carve(const std::vector<byte>& bytes, indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref,
           bool with_slack, ulong64 base = 0) {
  std::unique_ptr<byte[]> copy(new byte[bytes.size()]);
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return carve_index_entries(valid, slack, dir_ref, copy.get(), uint32(bytes.size()), base, with_slack);
}

std::vector<byte> concat(std::vector<std::vector<byte>> parts) {
  std::vector<byte> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(IndexCarve, ValidKeysOrderAndFirstWins) {
  struct key_case {
    ulong64 parent;
    std::u16string name;
    std::string folded;
    std::string stored_name;
  } cases[] = {
      {5, u"Foo.TXT", "0000000005_foo.txt", "Foo.TXT"},
      {12345678901ull, u"a", "12345678901_a", "a"},
      {70 | (3ull << 48), u"", "0000000070_<name not present>", "<name not present>"},
  };
  for (const key_case& c : cases) {
    indx_valid_map valid;
    indx_slack_map slack;
    node_bytes node({make_entry({100 | (2ull << 48), c.parent, c.name})});
    ASSERT_TRUE(carve(node.bytes, valid, slack, 0, false, 1000));
    ASSERT_EQ(1u, valid.size()) << c.folded;
    EXPECT_EQ(c.folded, valid.begin()->first.m_folded);
    EXPECT_EQ(100 | (2ull << 48), valid.begin()->first.m_reference);
    EXPECT_EQ(c.stored_name, valid.begin()->first.m_name);
    EXPECT_EQ(c.stored_name, valid.begin()->second.m_name);
    EXPECT_EQ(1, valid.begin()->second.m_valid);
    EXPECT_EQ(1016u, valid.begin()->second.m_position);
    EXPECT_EQ(82u + 2 * c.name.size(), valid.begin()->second.m_size);
  }
}

// Every entry keeps its own key, names that fold alike included; the keys
// order by folded name, then entry number, reference and name, and of one
// entry found twice the first one stays.
TEST(IndexCarve, EntriesWhoseNamesFoldAlikeEachStay) {
  struct twin_case {
    const char* what;
    std::vector<entry_spec> entries;  // in node order
    std::vector<std::string> listed;  // "entry name (node place)", in key order
  } cases[] = {
      {"names differing in case",
       {{101, 5, u"CASE.TXT"}, {100, 5, u"Case.txt"}, {102, 5, u"case.txt"}},
       {"100 Case.txt (1)", "101 CASE.TXT (0)", "102 case.txt (2)"}},
      {"folded name first, then entry number",
       {{100, 5, u"b"}, {200, 5, u"A"}, {50, 5, u"a"}},
       {"50 a (2)", "200 A (1)", "100 b (0)"}},
      {"one entry, two names of one folding",
       {{100, 5, u"a.txt"}, {100, 5, u"A.txt"}},
       {"100 A.txt (1)", "100 a.txt (0)"}},
      {"one entry, two sequence numbers",
       {{100 | (3ull << 48), 5, u"x"}, {100 | (2ull << 48), 5, u"x"}},
       {"100 x (1)", "100 x (0)"}},
      {"one entry found twice", {{100, 5, u"dup.txt"}, {100, 5, u"dup.txt"}}, {"100 dup.txt (0)"}},
  };
  for (const twin_case& c : cases) {
    std::vector<std::vector<byte>> entries;
    std::vector<ulong64> places;  // each entry's position in the node
    ulong64 at = 16;
    for (const entry_spec& e : c.entries) {
      entries.push_back(make_entry(e));
      places.push_back(at);
      at += entries.back().size();
    }
    indx_valid_map valid;
    indx_slack_map slack;
    ASSERT_TRUE(carve(node_bytes(entries).bytes, valid, slack, 0, false)) << c.what;
    std::vector<std::string> listed;
    for (const auto& kv : valid) {
      const size_t place = size_t(std::find(places.begin(), places.end(), kv.second.m_position) - places.begin());
      listed.push_back(std::to_string(kv.second.entry()) + " " + kv.second.m_name + " (" + std::to_string(place) + ")");
      EXPECT_EQ(kv.first.m_reference, kv.second.reference()) << c.what;
      EXPECT_EQ(kv.first.m_name, kv.second.m_name) << c.what;
    }
    EXPECT_EQ(c.listed, listed) << c.what;
  }
}

// The entries of one folder and folded name, and only those.
TEST(IndexCarve, FoldedRangeFindsEveryTwin) {
  indx_valid_map valid;
  indx_slack_map slack;
  node_bytes node({make_entry({101, 5, u"CASE.TXT"}), make_entry({100, 5, u"Case.txt"}),
                   make_entry({102, 5, u"case.txt"}), make_entry({103, 5, u"case.txt2"}),
                   make_entry({104, 5, u"cas.txt"}), make_entry({105, 6, u"case.txt"})});
  ASSERT_TRUE(carve(node.bytes, valid, slack, 0, false));
  ASSERT_EQ(6u, valid.size());
  struct range_case {
    ulong64 parent;
    std::string name;
    std::vector<ulong64> entries;  // in key order
  } cases[] = {
      {5, "case.TXT", {100, 101, 102}},
      {5 | (7ull << 48), "Case.txt", {100, 101, 102}},
      {6, "CASE.txt", {105}},
      {5, "cas.txt", {104}},
      {5, "case", {}},
      {7, "case.txt", {}},
  };
  for (const range_case& c : cases) {
    indx_valid_map::const_iterator first, last;
    EXPECT_EQ(!c.entries.empty(), indx_folded_range(valid, c.parent, c.name, first, last)) << c.name;
    std::vector<ulong64> entries;
    for (auto it = first; it != last; ++it) entries.push_back(it->second.entry());
    EXPECT_EQ(c.entries, entries) << c.parent << " " << c.name;
  }
}

TEST(IndexCarve, LongestNamesKeepTheEntriesAfterThem) {
  // 216 to 255 units make entries above 512 bytes; the entries behind them
  // belong to the node too.
  for (size_t units : {216u, 255u}) {
    indx_valid_map valid;
    indx_slack_map slack;
    node_bytes node({make_entry({100, 5, std::u16string(units, u'L')}), make_entry({101, 5, u"after.txt"})});
    ASSERT_TRUE(carve(node.bytes, valid, slack, 0, false));
    EXPECT_EQ(2u, valid.size()) << units;
    indx_valid_map::const_iterator first, last;
    ASSERT_TRUE(indx_folded_range(valid, 5, "after.txt", first, last)) << units;
    EXPECT_EQ(101u, first->second.entry()) << units;
  }
}

TEST(IndexCarve, CorruptNodesAreRefusedOrCut) {
  indx_valid_map valid;
  indx_slack_map slack;
  EXPECT_FALSE(carve_index_entries(valid, slack, 0, nullptr, 100, 0, true));
  // First-entry offset beyond the node.
  node_bytes far({make_entry({100, 5, u"a"})});
  put_le32(far.bytes.data() + NODE_FIRST_ENTRY, uint32(far.bytes.size()) + 1);
  EXPECT_FALSE(carve(far.bytes, valid, slack, 0, true));
  EXPECT_TRUE(valid.empty());
  // A header of 6 bytes.
  EXPECT_FALSE(carve(std::vector<byte>(6, 0), valid, slack, 0, true));
  // An entry whose length runs past the node ends the walk before it.
  node_bytes cut({make_entry({100, 5, u"one"}), make_entry({101, 5, u"two"})});
  put_le16(cut.bytes.data() + 16 + 88 + IE_LENGTH, 600);
  ASSERT_TRUE(carve(cut.bytes, valid, slack, 0, false));
  EXPECT_EQ(1u, valid.size());
  // A name longer than its entry ends the walk.
  valid.clear();
  node_bytes named({make_entry({100, 5, u"one"})});
  named.bytes[16 + IE_NAME_LENGTH] = 200;
  ASSERT_TRUE(carve(named.bytes, valid, slack, 0, false));
  EXPECT_TRUE(valid.empty());
}

TEST(IndexCarve, SlackPassesFindDeletedEntries) {
  struct slack_case {
    const char* what;
    std::vector<byte> slack;
    ulong64 dir_ref;
    std::vector<std::string> names;  // carved, in order
  };
  // A deleted entry whose header was overwritten: found by its times.
  std::vector<byte> smashed = make_entry({200, DIR_REF, u"smashed.txt"});
  std::memset(smashed.data(), 0xEE, 16);
  // A deleted entry whose times are all zero: found by the parent reference.
  entry_spec untimed{201, DIR_REF, u"untimed.txt"};
  untimed.time = 0;
  entry_spec blanks{202, DIR_REF, u"    "};
  const slack_case cases[] = {
      {"reference pass", make_entry(untimed), DIR_REF, {"untimed.txt"}},
      {"reference from the live entry", make_entry(untimed), 0, {"untimed.txt"}},
      {"time pass without header", smashed, 0, {"smashed.txt"}},
      {"100-unit name", make_entry({203, DIR_REF, std::u16string(100, u'N')}), DIR_REF, {std::string(100, 'N')}},
      {"blank name dropped", make_entry(blanks), DIR_REF, {}},
      {"two entries",
       concat({make_entry({204, DIR_REF, u"first.txt"}), make_entry({205, DIR_REF, u"second.txt"})}),
       DIR_REF,
       {"first.txt", "second.txt"}},
  };
  for (const slack_case& c : cases) {
    indx_valid_map valid;
    indx_slack_map slack;
    // 64 zero bytes behind the candidates keep them away from the end.
    std::vector<byte> tail = c.slack;
    tail.resize(tail.size() + 64, 0);
    node_bytes node({make_entry({100, DIR_REF, u"live.txt"})}, tail);
    ASSERT_TRUE(carve(node.bytes, valid, slack, c.dir_ref == 0 ? 0 : c.dir_ref, true, 4096));
    std::vector<std::string> got;
    for (const auto& kv : slack) {
      got.push_back(kv.second.m_name);
      EXPECT_EQ(0, kv.second.m_valid);
      EXPECT_EQ(70u, kv.first);
    }
    // With no reference given the live entry's parent is the directory.
    EXPECT_EQ(c.names, got) << c.what;
  }
}

TEST(IndexCarve, SlackCandidatesNearTheEndAreDropped) {
  // The region ends inside or right after a carved entry's name: a name
  // that does not fit whole is dropped.
  for (uint32 kept : {82u, 83u, 84u}) {
    indx_valid_map valid;
    indx_slack_map slack;
    std::vector<byte> e = make_entry({300, DIR_REF, u"x"});
    std::vector<byte> tail(e.begin(), e.begin() + kept);
    node_bytes node({make_entry({100, DIR_REF, u"live.txt"})}, tail);
    ASSERT_TRUE(carve(node.bytes, valid, slack, DIR_REF, true));
    EXPECT_EQ(kept >= 84 ? 1u : 0u, slack.size()) << kept;
  }
  // A parent reference in the last bytes of a node: the candidate would
  // read past the end, so it is not looked at.
  indx_valid_map valid;
  indx_slack_map slack;
  std::vector<byte> tail(64, 0);
  put_le64(tail.data() + 56, DIR_REF);
  node_bytes node({make_entry({100, DIR_REF, u"live.txt"})}, tail);
  ASSERT_TRUE(carve(node.bytes, valid, slack, DIR_REF, true));
  EXPECT_TRUE(slack.empty());
}

TEST(IndexCarve, AcceptanceKeepsTheEarlierCandidate) {
  // Two entries' worth of slack where the second starts 40 bytes into the
  // first: the later one is kept only beyond every accepted one.
  std::vector<byte> a = make_entry({400, DIR_REF, u"aaaaaaaa.txt"});
  std::vector<byte> b = make_entry({401, DIR_REF, u"bbbbbbbb.txt"});
  std::vector<byte> c = make_entry({402, DIR_REF, u"cccccccc.txt"});
  // b overlaps a: written at a + 40.
  std::vector<byte> overlap(a.begin(), a.begin() + 40);
  overlap.insert(overlap.end(), b.begin(), b.end());
  std::vector<byte> slack_bytes = concat({c, overlap, std::vector<byte>(96, 0)});
  indx_valid_map valid;
  indx_slack_map slack;
  node_bytes node({make_entry({100, DIR_REF, u"live.txt"})}, slack_bytes);
  ASSERT_TRUE(carve(node.bytes, valid, slack, DIR_REF, true));
  std::vector<std::string> got;
  for (const auto& kv : slack) got.push_back(kv.second.m_name);
  // a's header was cut by b's, so a is found by no pass; c and b are.
  EXPECT_EQ((std::vector<std::string>{"cccccccc.txt", "bbbbbbbb.txt"}), got);
}

TEST(IndexCarve, PlausibleEntryTest) {
  std::vector<byte> good = make_entry({100, 5, u"ok.txt"});
  EXPECT_TRUE(is_plausible_index_entry(byte_span(good.data(), good.size()), 0, false));
  EXPECT_TRUE(is_plausible_index_entry(byte_span(good.data(), good.size()), good.size(), true));
  EXPECT_FALSE(is_plausible_index_entry(byte_span(good.data(), 81), 0, false));  // cut before the namespace
  std::vector<byte> end = end_marker();
  EXPECT_TRUE(is_plausible_index_entry(byte_span(end.data(), end.size()), 0, false));
  struct field_case {
    uint32 offset;
    uint32 width;
    ulong64 value;
  } bad[] = {{IE_FLAGS, 2, 3},    {IE_KEY_LENGTH, 2, 0}, {IE_LENGTH, 2, 0},      {IE_KEY_LENGTH, 2, 200},
             {IE_RESERVED, 2, 1}, {IE_NAMESPACE, 1, 4},  {IE_NAME_LENGTH, 1, 0}, {IE_ALLOCATED, 8, 0}};
  for (const field_case& f : bad) {
    std::vector<byte> e = good;
    put_le64(e.data() + IE_DATA_SIZE, 10);
    if (f.width == 1) e[f.offset] = byte(f.value);
    if (f.width == 2) put_le16(e.data() + f.offset, ushort16(f.value));
    if (f.width == 8) put_le64(e.data() + f.offset, f.value);
    EXPECT_FALSE(is_plausible_index_entry(byte_span(e.data(), e.size()), 0, false)) << f.offset;
  }
}

TEST(IndexChildren, KeepGoingRunsPastTheEndMarker) {
  std::vector<byte> behind = make_entry({77, DIR_REF, u"gone.txt"});
  node_bytes node({make_entry({75, DIR_REF, u"a"}), make_entry({76, DIR_REF, u"b"})}, behind);
  // The node's total size covers the entry behind the end marker.
  put_le32(node.bytes.data() + NODE_TOTAL_SIZE, uint32(node.bytes.size()));
  std::unique_ptr<byte[]> copy(new byte[node.bytes.size()]);
  std::memcpy(copy.get(), node.bytes.data(), node.bytes.size());
  const byte_span header(copy.get(), node.bytes.size());
  std::set<ulong64> plain, going;
  EXPECT_TRUE(collect_index_children(plain, header, false));
  EXPECT_TRUE(collect_index_children(going, header, true));
  EXPECT_EQ((std::set<ulong64>{75, 76}), plain);
  EXPECT_EQ((std::set<ulong64>{75, 76, 77}), going);
  // A total size above 4096 refuses the node.
  put_le32(copy.get() + NODE_TOTAL_SIZE, 5000);
  std::set<ulong64> none;
  EXPECT_FALSE(collect_index_children(none, header, true));
  EXPECT_TRUE(none.empty());
}

TEST(IndexFixups, StrideIs512WhateverTheSectorSize) {
  std::unique_ptr<byte[]> block(new byte[INDX_BLOCK_SIZE]());
  std::memcpy(block.get(), "INDX", 4);
  put_le16(block.get() + INDX_USA_OFFSET, 40);
  put_le16(block.get() + INDX_USA_COUNT, 9);
  for (uint32 i = 1; i < 9; ++i) put_le16(block.get() + 40 + 2 * i, ushort16(0x1100 + i));
  ASSERT_TRUE(apply_indx_fixups(block.get(), INDX_BLOCK_SIZE));
  for (uint32 i = 1; i < 9; ++i) EXPECT_EQ(0x1100 + i, le16_at(block.get() + i * 512 - 2)) << i;
  // An array that would run past the block is refused.
  put_le16(block.get() + INDX_USA_OFFSET, 4090);
  EXPECT_FALSE(apply_indx_fixups(block.get(), INDX_BLOCK_SIZE));
}

}  // namespace

namespace {

TEST(DirTree, LinksCompareSequenceNumbers) {
  struct link_case {
    const char* what;
    uint32 dir_sequence;
    bool dir_deleted;
    uint32 child_parent_sequence;
    bool linked;
  } cases[] = {
      {"same sequence", 3, false, 3, true},
      {"folder reused since", 3, false, 2, false},
      {"folder deleted with the child", 3, true, 2, true},
      {"folder deleted long before", 4, true, 2, false},
  };
  for (const link_case& c : cases) {
    dir_tree_map dirs, files;
    dir_tree_node* root = new dir_tree_node(5, std::set<ulong64>{5 | (5ull << 48)}, 1, 0);
    root->m_sequence = 5;
    insert_tree_node(dirs, root);
    dir_tree_node* dir = new dir_tree_node(70, std::set<ulong64>{5 | (5ull << 48)}, 1, c.dir_deleted ? 1 : 0);
    dir->m_sequence = c.dir_sequence;
    insert_tree_node(dirs, dir);
    insert_tree_node(files,
                     new dir_tree_node(80, std::set<ulong64>{70 | (ulong64(c.child_parent_sequence) << 48)}, 0, 1));
    // A node without names is linked nowhere.
    insert_tree_node(files, new dir_tree_node(81, std::set<ulong64>{}, 0, 1));
    ulong64 current = 0, total = 0;
    ASSERT_TRUE(link_tree_children(current, total, dirs, files));
    EXPECT_EQ(2u, current);
    EXPECT_EQ(c.linked ? 1u : 0u, dirs[70]->m_children.count(80)) << c.what;
    EXPECT_EQ((std::set<ulong64>{5, 70}), dirs[5]->m_children) << c.what;
    delete_tree_nodes(dirs);
    delete_tree_nodes(files);
  }
}

TEST(DirTree, OneFoldingForSegmentsAndNames) {
  const name_case_fold fold;
  EXPECT_EQ(fold_name(fold, L"\u00DCN\u00CFC\u00D6D\u00C9_\u0424\u0410\u0419\u041B.TXT"),
            fold_name(fold, L"\u00FCn\u00EFc\u00F6d\u00E9_\u0444\u0430\u0439\u043B.txt"));
  EXPECT_NE(fold_name(fold, L"a\u00DF"), fold_name(fold, L"b\u00DF"));
}

// The name an entry's key holds, read from the entry's own bytes (each case
// in a buffer of exactly the entry's size): the whole name; none where the
// key runs past the entry, the key is shorter than a FILE_NAME's fixed
// part, or the name runs past the key.
TEST(IndexEntryName, ReadOnlyWithinTheEntryAndItsKey) {
  const std::vector<byte> whole = make_entry({80, DIR_REF, u"name.txt"});
  struct name_case {
    const char* what;
    uint32 key_length;  // 0: as made
    uint32 name_length;
    bool read;
  } cases[] = {
      {"whole", 0, 8, true},
      {"key past the entry", uint32(whole.size()), 8, false},
      {"key short of the fixed part", 65, 0, false},
      {"name past the key", 66 + 2 * 7, 8, false},
      {"empty name", 0, 0, true},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<byte> e = whole;
    if (c.key_length) put_le16(e.data() + IE_KEY_LENGTH, ushort16(c.key_length));
    e[IE_NAME_LENGTH] = byte(c.name_length);
    std::unique_ptr<byte[]> exact(new byte[e.size()]);
    std::memcpy(exact.get(), e.data(), e.size());
    byte_span units;
    ASSERT_EQ(index_entry_name(byte_span(exact.get(), e.size()), units), c.read);
    if (!c.read) continue;
    std::u16string name;
    for (size_t i = 0; i + 1 < units.size(); i += 2) name += char16_t(units.u16(i));
    EXPECT_EQ(name, std::u16string(u"name.txt").substr(0, c.name_length));
  }
}

}  // namespace
