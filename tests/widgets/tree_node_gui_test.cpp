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

#include "widgets/tree_node.h"

namespace {

class tree_env : public ::testing::Environment {
 public:
  static inline FX::FXApp* app = nullptr;
  static inline FX::FXMainWindow* window = nullptr;
  pid_t xserver = 0;

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xserver = fork();
    ASSERT_GE(xserver, 0);
    if (xserver == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    static char arg0[] = "tree_node_gui_test";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    app = new FX::FXApp("tree_node_gui_test", "test");
    app->init(argc, argv, TRUE);
    window = new FX::FXMainWindow(app, "tree", nullptr, nullptr, FX::DECOR_ALL, 0, 0, 300, 300);
    app->create();
  }

  void TearDown() override {
    delete app;
    if (xserver > 0) {
      kill(xserver, SIGTERM);
      waitpid(xserver, nullptr, 0);
    }
  }
};

const ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new tree_env);

using jx_fox::TREE_NODE;

std::unique_ptr<TREE_NODE> node(const std::string& name, ulong64 key) {
  auto n = std::make_unique<TREE_NODE>(1, name, static_cast<int*>(nullptr), static_cast<int*>(nullptr), false, false);
  n->m_sort_key = key;
  return n;
}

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
  jx_fox::add_tree_item(tree, root, nodes[2].get(), nullptr, nullptr, true);
  EXPECT_EQ((std::vector<std::string>{"ten", "twenty", "thirty"}), child_labels(root));
  EXPECT_EQ(nullptr, jx_fox::add_tree_item(tree, nullptr, nodes[0].get(), nullptr, nullptr, true));
  EXPECT_EQ(nullptr, jx_fox::add_tree_item(tree, root, nullptr, nullptr, nullptr, true));
  EXPECT_EQ(3, root->getNumChildren());
  delete tree;
}

}  // namespace
