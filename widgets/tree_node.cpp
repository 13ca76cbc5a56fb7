// Tree nodes: owned payloads freed by their recorded deleters, the leaf
// kind's queries, inserting items and comparing them.
#include <algorithm>

#include "widgets/tree_node.h"

namespace jx_fox {

// Decides which deleter free_payload runs: these codes take the single one, others, such as 3 or
// 16, the array one.
bool payload_code_is_single(ushort16 code) { return code == 0 || code == 1 || code == 2 || code == 4 || code == 8; }

TREE_NODE::~TREE_NODE() {
  for (int i = 0; i < PAYLOADS; ++i) free_payload(i);
}

// slot indexes the arrays unchecked, so it must lie in 0 to PAYLOADS - 1.
void TREE_NODE::free_payload(int slot) {
  void* p = m_payload[slot];
  if (!p || !m_owns[slot]) return;
  void (*deleter)(void*) = payload_code_is_single(m_code[slot]) ? m_deleters[slot].m_single : m_deleters[slot].m_array;
  // Cleared before the deleter runs, so a second call for this slot finds nothing and cannot free
  // it twice.
  m_payload[slot] = nullptr;
  m_owns[slot] = 0;
  if (deleter) deleter(p);
}

bool TREE_NODE::payload_freeable(int slot) const {
  return slot >= 0 && slot < PAYLOADS && m_deleters[slot].m_single != nullptr;
}

// Forgets the payloads without running their deleters; what the node owns has to go through
// free_payload first.
void TREE_NODE::reset() {
  m_kind = 0;
  m_name.clear();
  for (int i = 0; i < PAYLOADS; ++i) {
    m_payload[i] = nullptr;
    m_owns[i] = 0;
    m_code[i] = 0;
    m_deleters[i] = payload_deleters();
  }
  m_sort_key = 0;
  m_pointers.clear();
  m_bytes.clear();
  m_strings.clear();
}

std::string& TREE_NODE::append_label(std::string& text) { return text += m_name; }

std::string& TREE_NODE::append_name(std::string& text) { return text += m_name; }

FX::FXTreeItem* add_tree_item(FX::FXTreeList* tree, FX::FXTreeItem* parent, TREE_NODE* node, FX::FXIcon* open_icon,
                              FX::FXIcon* closed_icon, bool sort) {
  if (!tree || !parent || !node) return nullptr;
  // The node travels as the item's data pointer, where compare_tree_nodes finds it again.
  FX::FXTreeItem* item = new FX::FXTreeItem(node->m_name.c_str(), open_icon, closed_icon, node);
  tree->appendItem(parent, item, TRUE);
  if (sort) tree->sortChildItems(parent);
  return item;
}

// Gives 1 when a belongs after b and 0 otherwise, also when a node is absent. Keys compare as
// signed 64-bit values: 5 against 3 gives 1. One nonzero key is enough to compare by key; two
// zeros fall back to the string lists, where a list that begins a longer one comes first.
FX::FXint compare_tree_nodes(const FX::FXTreeItem* a, const FX::FXTreeItem* b) {
  const TREE_NODE* na = a ? static_cast<const TREE_NODE*>(a->getData()) : nullptr;
  const TREE_NODE* nb = b ? static_cast<const TREE_NODE*>(b->getData()) : nullptr;
  if (!na || !nb) return 0;
  if (na->m_sort_key != 0 || nb->m_sort_key != 0) return long64(nb->m_sort_key) < long64(na->m_sort_key) ? 1 : 0;
  if (na->m_strings.empty() || nb->m_strings.empty()) return 0;
  return std::lexicographical_compare(nb->m_strings.begin(), nb->m_strings.end(), na->m_strings.begin(),
                                      na->m_strings.end())
             ? 1
             : 0;
}

}  // namespace jx_fox
