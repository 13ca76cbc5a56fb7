// Tree nodes without a display: owned payloads freed once by their own
// deleter in the form their code says, the leaf's queries and the node
// comparison.
#include <gtest/gtest.h>

#include <string>

#include "widgets/tree_node.h"

using jx_fox::CNodeLeaf;
using jx_fox::TREE_NODE;

namespace {

// Counts constructions and destructions; ASan reports a delete of the wrong
// form (single against array) or a second delete.
struct counted {
  // Both counters are shared by all tests in the program, so a test zeroes them before it creates
  // the objects it wants to count.
  static int alive;
  static int destroyed;
  int value = 0;
  counted() { ++alive; }
  ~counted() {
    --alive;
    ++destroyed;
  }
};
int counted::alive = 0;
int counted::destroyed = 0;

// Codes 0, 1, 2, 4 and 8 stand for a single object and the other listed codes for an array, 16
// included. The code is written after construction, so it has to be the node's destructor that
// reads it and picks the form of delete.
TEST(TreeNode, OwnedPayloadsFreedByTheirCode) {
  struct row {
    ushort16 code;
    bool array;
  } rows[] = {{0, false}, {1, false}, {2, false}, {4, false},    {8, false},
              {3, true},  {5, true},  {16, true}, {0xFFFF, true}};
  for (const row& r : rows) {
    counted::alive = counted::destroyed = 0;
    {
      counted* p = r.array ? new counted[3] : new counted;
      // The second payload is null although its owns flag is set, so the destroyed count comes
      // from the first payload alone: 1 for a single object, 3 for an array.
      TREE_NODE node(1, "n", p, static_cast<counted*>(nullptr), true, true);
      node.m_code[0] = r.code;
      EXPECT_EQ(r.array ? 3 : 1, counted::alive);
    }
    EXPECT_EQ(0, counted::alive) << r.code;
    EXPECT_EQ(r.array ? 3 : 1, counted::destroyed) << r.code;
  }
}

TEST(TreeNode, BorrowedAndUntypedPayloadsAreNotFreed) {
  counted::alive = counted::destroyed = 0;
  counted borrowed;
  auto* owned_text = new std::string("owned");
  {
    TREE_NODE node(1, "n", &borrowed, owned_text, static_cast<counted*>(nullptr), false, true, true);
    // Freeable speaks of the payload's type, not of ownership: slot 0 is borrowed and still
    // answers true. The node must check the owns flag as well before it deletes.
    EXPECT_TRUE(node.payload_freeable(0));
  }
  EXPECT_EQ(1, counted::alive);
  EXPECT_EQ(0, counted::destroyed);
  // A payload of unknown type (void*) cannot be freed safely: kept.
  auto* raw = new counted;
  {
    TREE_NODE node(2, "v", static_cast<void*>(raw), static_cast<void*>(nullptr), true, true);
    EXPECT_FALSE(node.payload_freeable(0));
  }
  // The two left are borrowed and raw. The node kept raw despite its owns flag, so the test has to
  // delete it itself.
  EXPECT_EQ(2, counted::alive);
  delete raw;
}

TEST(TreeNode, ResetClearsWithoutFreeing) {
  counted::alive = counted::destroyed = 0;
  auto* p = new counted;
  TREE_NODE node(7, "name", p, p, false, false);
  node.m_sort_key = 9;
  node.m_strings = {"a"};
  node.m_pointers = {p};
  node.m_bytes.push_back(1);
  // Ownership is switched on just before the reset, so a reset that freed its payload would bring
  // alive down to 0. As the slot and the flag are both cleared, the node's destructor leaves p
  // alone too.
  node.m_owns[0] = 1;
  node.reset();
  EXPECT_EQ(0, node.m_kind);
  EXPECT_EQ("", node.m_name);
  EXPECT_EQ(nullptr, node.m_payload[0]);
  EXPECT_EQ(0, node.m_owns[0]);
  EXPECT_EQ(0u, node.m_sort_key);
  EXPECT_TRUE(node.m_strings.empty() && node.m_pointers.empty() && node.m_bytes.empty());
  EXPECT_EQ(1, counted::alive);
  delete p;
}

TEST(TreeNode, LabelsAndLeafQueries) {
  counted a, b;
  TREE_NODE plain(1, "plain", &a, &b, false, false);
  std::string s = "x:";
  EXPECT_EQ("x:plain", plain.append_label(s));
  // Both calls append to the string they are given, so this one continues from the "x:plain" left
  // by the line before.
  EXPECT_EQ("x:plainplain", plain.append_name(s));
  EXPECT_FALSE(plain.test_a() || plain.test_b() || plain.test_c() || plain.test_d() || plain.test_e());

  // For a leaf, test_a and test_d need both payloads, while test_b needs only the first; a second
  // payload alone satisfies none of them.
  struct row {
    counted* p1;
    counted* p2;
    bool a, b, d;
  } rows[] = {{&a, &b, true, true, true},
              {&a, nullptr, false, true, false},
              {nullptr, &b, false, false, false},
              {nullptr, nullptr, false, false, false}};
  for (const row& r : rows) {
    CNodeLeaf leaf(2, "leaf", r.p1, r.p2, false);
    EXPECT_EQ(r.a, leaf.test_a());
    EXPECT_EQ(r.b, leaf.test_b());
    EXPECT_EQ(r.d, leaf.test_d());
    EXPECT_FALSE(leaf.test_c());
    EXPECT_FALSE(leaf.test_e());
    std::string t = "keep";
    EXPECT_EQ("keep", leaf.append_label(t));
    EXPECT_EQ("keepleaf", leaf.append_name(t));
  }
  // The leaf's one owns flag covers both payloads.
  counted::alive = counted::destroyed = 0;
  { CNodeLeaf owner(3, "o", new counted, new counted, true); }
  EXPECT_EQ(2, counted::destroyed);
}

TEST(TreeNode, CompareByKeyThenByStrings) {
  // The result is 1 when the first item belongs after the second and 0 otherwise, ties included.
  // Strings count only when both keys are 0: keys 0 and 2 give 0 although "b" sorts after "a". An
  // empty list on one side also gives 0. As a signed key ~0ull is -1, so 1 sorts after it.
  struct row {
    const char* what;
    ulong64 key_a, key_b;
    std::vector<std::string> strings_a, strings_b;
    int expected;
  } rows[] = {
      {"keys 0, no strings", 0, 0, {}, {}, 0},      {"b's key below", 5, 3, {}, {}, 1},
      {"b's key above", 3, 5, {}, {}, 0},           {"keys are signed", 1, ~0ull, {}, {}, 1},
      {"one key set", 0, 2, {"b"}, {"a"}, 0},       {"b's strings first", 0, 0, {"b"}, {"a"}, 1},
      {"a's strings first", 0, 0, {"a"}, {"b"}, 0}, {"shorter list first", 0, 0, {"a", "b"}, {"a"}, 1},
      {"one list empty", 0, 0, {"b"}, {}, 0},
  };
  for (const row& r : rows) {
    TREE_NODE na(0, "a", static_cast<int*>(nullptr), static_cast<int*>(nullptr), false, false);
    TREE_NODE nb(0, "b", static_cast<int*>(nullptr), static_cast<int*>(nullptr), false, false);
    na.m_sort_key = r.key_a;
    nb.m_sort_key = r.key_b;
    na.m_strings = r.strings_a;
    nb.m_strings = r.strings_b;
    FX::FXTreeItem ia("a", nullptr, nullptr, &na), ib("b", nullptr, nullptr, &nb);
    EXPECT_EQ(r.expected, jx_fox::compare_tree_nodes(&ia, &ib)) << r.what;
  }
}

// The parent and the node are both valid here, so the null tree is the only reason left to refuse.
TEST(TreeNode, AddTreeItemRefusesMissingPieces) {
  TREE_NODE node(0, "n", static_cast<int*>(nullptr), static_cast<int*>(nullptr), false, false);
  FX::FXTreeItem parent("p");
  EXPECT_EQ(nullptr, jx_fox::add_tree_item(nullptr, &parent, &node, nullptr, nullptr, true));
}

}  // namespace
