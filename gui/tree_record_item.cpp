/*
 * Turns gathered items into toolkit tree items and builds an entry's full record only on demand.
 * insert_tree_items stores an item's fields and label in the tree; tree_item_entry later makes a
 * record from them and keeps it in the item's data pointer, which the destructor frees.
 * tree_item_after compares two items by rank or by name, so sorting makes no records.
 */
#include "gui/tree_record_item.h"

#include <string>
#include <string_view>

#include "util/text_case.h"

using namespace FX;

namespace {

const ulong64 entry_mask = 0xFFFFFFFFFFFFull;

const tree_record_item* as_record_item(const FXTreeItem* item) { return dynamic_cast<const tree_record_item*>(item); }

std::string_view label_of(const FXTreeItem* item) {
  const FXString& label = item->getText();
  return std::string_view(label.text(), size_t(label.length()));
}

bool has_record(const FXTreeItem* item) { return item && (item->getData() || as_record_item(item)); }

}  // namespace

// The data pointer must be null or a file_entry_info made with new, as it is deleted here.
tree_record_item::~tree_record_item() { delete static_cast<file_entry_info*>(getData()); }

void insert_tree_items(FXTreeList& tree, FXTreeItem* parent, std::vector<tree_item_data>& items,
                       const tree_icon_set& icons, bool notify) {
  auto icon_of = [&](tree_icon icon, bool open) -> FXIcon* {
    switch (icon) {
      case tree_icon::folder:
        return open ? icons.folder_open : icons.folder_closed;
      case tree_icon::file:
        return icons.file;
      case tree_icon::deleted:
        return icons.deleted;
      case tree_icon::stream:
        return icons.stream;
      case tree_icon::link:
        return icons.link;
    }
    return icons.file;
  };
  const tree_item_fields none;
  for (tree_item_data& d : items) {
    // The label as a C string gives it, up to a NUL.
    std::string_view label = d.label();
    // Without a NUL, find gives npos and substr keeps the whole label.
    label = label.substr(0, label.find('\0'));
    tree_record_item* item =
        new tree_record_item(FXString(label.data(), FXint(label.size())), icon_of(d.fields.icon, true),
                             icon_of(d.fields.icon, false), d.fields, false);
    // The item takes over the record; when there is none the data stays null and tree_item_entry
    // builds it later.
    item->setData(d.record.release());
    tree.appendItem(parent, item, notify);
    if (d.placeholder)
      tree.appendItem(item,
                      new tree_record_item(tree_placeholder_label, icons.folder_open, icons.folder_closed, none, true),
                      FALSE);
  }
  // Swapping with an empty vector gives the capacity back, which clear() would keep.
  std::vector<tree_item_data>().swap(items);
}

file_entry_info* tree_item_entry(FXTreeItem* item) {
  if (!item) return nullptr;
  if (item->getData()) return static_cast<file_entry_info*>(item->getData());
  const tree_record_item* compact = as_record_item(item);
  if (!compact) return nullptr;
  file_entry_info* record = new file_entry_info;
  if (!compact->m_placeholder) {
    // The call recurses upward, so ancestors without a record get theirs made and kept too;
    // without a parent the number is 0.
    const file_entry_info* parent = tree_item_entry(item->getParent());
    tree_item_record(compact->m_fields, label_of(item), parent ? parent->m_entry & entry_mask : 0, *record);
  }
  item->setData(record);
  return record;
}

bool tree_item_after(const FXTreeItem* a, const FXTreeItem* b) {
  const bool a_has = has_record(a), b_has = has_record(b);
  // Two items without a record are equal, so neither is after the other, as a strict order
  // requires.
  if (!a_has || !b_has) return !a_has && b_has;
  const tree_record_item* ca = as_record_item(a);
  const tree_record_item* cb = as_record_item(b);
  // Items gathered together carry their places in the order.
  if (ca && cb && ca->m_fields.batch != 0 && ca->m_fields.batch == cb->m_fields.batch)
    return ca->m_fields.rank > cb->m_fields.rank;
  // The places view these strings, so they must live until the final comparison.
  std::wstring names[2], lowered[2];
  listing_place places[2];
  const FXTreeItem* items[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const file_entry_info* record = static_cast<const file_entry_info*>(items[i]->getData());
    if (record) {
      names[i] = record->m_first_name;
      lowered[i] = names[i];
      to_lower_w(lowered[i]);
      places[i] = {names[i], lowered[i], record->m_entry, record->m_is_dir != 0};
    } else {
      const tree_record_item* c = i == 0 ? ca : cb;
      tree_item_place(c->m_fields, label_of(c), names[i], lowered[i], places[i]);
    }
  }
  return listing_place_after(places[0], places[1]);
}
