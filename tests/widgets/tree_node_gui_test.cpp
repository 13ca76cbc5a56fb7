// add_tree_item on a real tree list under a private X server: items are
// appended under their parent with the node as data and, when asked,
// sorted by compare_tree_nodes.
#include <fx.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/widgets/widgets_gui_env.h"
#include "widgets/tree_node.h"

namespace {

using tree_env = widgets_gui_test::widgets_env;

using jx_fox::TREE_NODE;

// The payload pointers are typed nulls and both owns flags are false, so the node has nothing to
// free; the key is assigned afterwards because this constructor takes none.
std::unique_ptr<TREE_NODE> node(const std::string& name, ulong64 key) {
  auto n = std::make_unique<TREE_NODE>(1, name, static_cast<int*>(nullptr), static_cast<int*>(nullptr), false, false);
  n->m_sort_key = key;
  return n;
}

// Follows the sibling chain of the direct children only, so the result shows their order in the
// tree and an item without children gives an empty list; parent must not be null.
std::vector<std::string> child_labels(FX::FXTreeItem* parent) {
  std::vector<std::string> out;
  for (FX::FXTreeItem* i = parent->getFirst(); i; i = i->getNext()) out.push_back(i->getText().text());
  return out;
}

TEST(TreeNodeGui, AppendsAndSortsUnderTheParent) {
  auto* tree = new FX::FXTreeList(tree_env::window, nullptr, 0, FX::TREELIST_NORMAL | FX::LAYOUT_FILL);
  tree->create();
  tree->setSortFunc(jx_fox::compare_tree_nodes);
  FX::FXTreeItem* root = tree->appendItem(nullptr, "root");
  // An item carries just the raw pointer as its data, so the nodes have to outlive the tree; it is
  // deleted by hand at the end, before this vector goes.
  std::vector<std::unique_ptr<TREE_NODE>> nodes;
  nodes.push_back(node("thirty", 30));
  nodes.push_back(node("ten", 10));
  nodes.push_back(node("twenty", 20));

  FX::FXTreeItem* first = jx_fox::add_tree_item(tree, root, nodes[0].get(), nullptr, nullptr, false);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(nodes[0].get(), first->getData());
  EXPECT_EQ(root, first->getParent());
  jx_fox::add_tree_item(tree, root, nodes[1].get(), nullptr, nullptr, false);
  EXPECT_EQ((std::vector<std::string>{"thirty", "ten"}), child_labels(root));  // appended, not sorted
  // Sorting covers the whole child list, not just the new item: with keys 30, 10 and 20, "thirty"
  // moves from first to last.
  jx_fox::add_tree_item(tree, root, nodes[2].get(), nullptr, nullptr, true);
  EXPECT_EQ((std::vector<std::string>{"ten", "twenty", "thirty"}), child_labels(root));
  EXPECT_EQ(nullptr, jx_fox::add_tree_item(tree, nullptr, nodes[0].get(), nullptr, nullptr, true));
  EXPECT_EQ(nullptr, jx_fox::add_tree_item(tree, root, nullptr, nullptr, nullptr, true));
  EXPECT_EQ(3, root->getNumChildren());
  delete tree;
}

}  // namespace
