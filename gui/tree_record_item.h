// The directory tree's item of one gathered entry: a toolkit tree item that
// keeps the entry's few fields beside its label and no record of its own
// until one is asked for; the insertion of gathered items under a folder,
// and the tree order over items.
#pragma once

#include <fx.h>

#include <vector>

#include "gui/tree_items.h"

class tree_record_item final : public FX::FXTreeItem {
 public:
  tree_record_item(const FX::FXString& label, FX::FXIcon* open_icon, FX::FXIcon* closed_icon,
                   const tree_item_fields& fields, bool placeholder)
      : FX::FXTreeItem(label, open_icon, closed_icon, nullptr), m_fields(fields), m_placeholder(placeholder) {}
  // The record made for the item, if any, goes with it.
  ~tree_record_item() override;

  tree_item_fields m_fields;
  // The placeholder under an unexpanded folder: its record is empty.
  bool m_placeholder;
};

// The icons of the tree's items.
struct tree_icon_set {
  FX::FXIcon* folder_open = nullptr;
  FX::FXIcon* folder_closed = nullptr;
  FX::FXIcon* file = nullptr;
  FX::FXIcon* deleted = nullptr;
  FX::FXIcon* stream = nullptr;
  FX::FXIcon* link = nullptr;
};

// Appends an item for each of items under parent (a directory's with its
// placeholder child), then empties items and gives back their memory.
void insert_tree_items(FX::FXTreeList& tree, FX::FXTreeItem* parent, std::vector<tree_item_data>& items,
                       const tree_icon_set& icons, bool notify);

// The record of an item: its data, made from the fields of a gathered
// entry's item the first time it is asked for (the item owns it then). Null
// for an item of neither kind.
file_entry_info* tree_item_entry(FX::FXTreeItem* item);

// The tree order over items: true when a is listed after b; items without
// a record after those with one.
bool tree_item_after(const FX::FXTreeItem* a, const FX::FXTreeItem* b);
