// The directory tree: items of the open volume's folders, read from their
// indexes when the user expands them, and the display of a selected entry.
#include <memory>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "gui/lent_mft_file.h"
#include "gui/CVormFX.h"
#include "gui/partial_source.h"
#include "gui/tree_items.h"
#include "gui/tree_record_item.h"
#include "ntfs/dir_tree.h"
#include "ntfs/ntfs.h"
#include "walk/mft_entry_info.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_modal.h"

using namespace FX;

namespace {

// Folders up to this many entries are listed at once; above the second
// limit the user is asked first.
const size_t list_at_once_max = 4096;
const size_t ask_above = 32768;

}  // namespace

FXint compare_tree_items(const FXTreeItem* a, const FXTreeItem* b) { return tree_item_after(a, b) ? 1 : 0; }

file_entry_info* CVormFX::item_record(FXTreeItem* item) { return tree_item_entry(item); }

std::wstring CVormFX::item_path(FXTreeItem* item) {
  const file_entry_info* record = item_record(item);
  std::vector<FXTreeItem*> chain;
  jx_fox::collect_tree_item_path(chain, item);
  if (chain.empty()) return L"[root]/" + (record ? record->m_name : std::wstring());
  std::wstring path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const file_entry_info* r = item_record(*it);
    const std::wstring name = r ? r->m_name : std::wstring();
    path += (name == L"." ? std::wstring(L"[root]") : name) + L"/";
  }
  path.pop_back();
  return path;
}

void CVormFX::note_unread_index(FXTreeItem* item) {
  const file_entry_info* record = item_record(item);
  if (!record || !m_ntfs || !m_tree) return;
  if (!m_listed_omitted.empty()) show_status(omitted_children_text(wide_to_utf8(item_path(item)), m_listed_omitted));
  index_shortfall unread;
  if (!folder_index_shortfall(*m_ntfs, record->m_entry & 0xFFFFFFFFFFFFull, unread)) return;
  // An item without a record: nothing to show, add or expand.
  m_tree->appendItem(item, index_shortfall_label(unread, source_noun()).c_str(), m_icon_deleted, m_icon_deleted,
                     nullptr, FALSE);
  show_status(index_shortfall_text(wide_to_utf8(item_path(item)), unread, source_noun()));
}

void CVormFX::delete_item_record(FXTreeItem* item) {
  if (!item) return;
  delete static_cast<file_entry_info*>(item->getData());
  item->setData(nullptr);
}

void CVormFX::end_operation() {
  m_pending_item = nullptr;
  m_index_entries.clear();
  m_index_extra.clear();
  m_index_omitted.clear();
  m_listed_omitted.clear();
  m_root_pending = false;
  m_walk.reset();
}

void CVormFX::remove_tree_children(FXTreeItem* item) {
  if (!item || !m_tree) return;
  while (FXTreeItem* child = item->getFirst()) {
    remove_tree_children(child);
    delete_item_record(child);
    m_tree->removeItem(child, FALSE);
  }
}

void CVormFX::collapse_tree_item(FXTreeItem* item) {
  if (!item || !m_tree) return;
  while (item->getFirst() && item->getFirst() != item->getLast()) {
    FXTreeItem* child = item->getFirst();
    remove_tree_children(child);
    delete_item_record(child);
    m_tree->removeItem(child, FALSE);
  }
}

void CVormFX::insert_gathered(FXTreeItem* parent, std::vector<tree_item_data>& items, bool notify) {
  tree_icon_set icons;
  icons.folder_open = m_icon_folder_open;
  icons.folder_closed = m_icon_folder_closed;
  icons.file = m_icon_file;
  icons.deleted = m_icon_deleted;
  icons.stream = m_icon_stream;
  icons.link = m_icon_link;
  insert_tree_items(*m_tree, parent, items, icons, notify);
}

void CVormFX::add_directory_children(FXTreeItem* parent, const file_entry_info& record, bool notify) {
  if (!parent || !m_tree) return;
  std::vector<tree_item_data> items;
  gather_entry_items(items, record);
  insert_gathered(parent, items, notify);
}

bool CVormFX::add_parsed_entries(FXTreeItem* item, const indx_valid_map& entries, mft_entries_ctx& walk,
                                 ulong64& current, ulong64& total) {
  file_entry_info* record = item_record(item);
  if (!record || !m_tree) return false;
  remove_tree_children(item);
  CNtfs* volume = walk.m_ntfs ? walk.m_ntfs : m_ntfs;
  if ((entries.empty() && m_index_omitted.empty()) || !volume) return false;
  std::vector<tree_item_data> items;
  getApp()->beginWaitCursor();
  std::atomic<ulong64> shared_current(0), shared_total(0);
  gather_directory_items(items, *volume, record->m_entry, entries, m_index_omitted, m_listed_omitted, shared_current,
                         shared_total, nullptr);
  current = shared_current;
  total = shared_total;
  // The index entries (entries among them) are done with: their memory, and
  // its pages, go before the tree's items take theirs.
  m_index_entries.clear();
  m_index_extra.clear();
  release_free_pages();
  insert_gathered(item, items, FALSE);
  getApp()->endWaitCursor();
  item->setOpened(TRUE);
  return true;
}

void CVormFX::expand_directory(FXTreeItem* item) {
  file_entry_info* record = item_record(item);
  if (!record || !m_tree) return;
  if (m_busy) {
    jx_fox::show_message(this, "Warning", "Need to wait for the current operation to finish");
    return;
  }
  end_operation();
  m_pending_item = item;
  if (!m_ntfs) return;
  const ulong64 directory = record->m_entry & 0xFFFFFFFFFFFFull;

  if (!m_mft_file.empty()) {
    remove_tree_children(item);
    item->setOpened(TRUE);
    const auto node = m_ntfs->m_dir_nodes.find(directory);
    if (node == m_ntfs->m_dir_nodes.end() || !node->second) return;
    file_entry_info child;
    const name_folder folder = m_ntfs->folder_of(directory);
    for (ulong64 reference : node->second->m_children) {
      const ulong64 entry = reference & 0xFFFFFFFFFFFFull;
      if (entry == directory) continue;
      if (read_tree_entry(*m_ntfs, entry, folder, child)) add_directory_children(item, child, TRUE);
    }
    return;
  }

  m_walk.attach_volume(m_ntfs, false);
  getApp()->beginWaitCursor();
  const bool listed = m_ntfs->collect_index_entries(m_index_entries, m_index_extra, directory, false);
  // The live children the records place here that no valid entry of the
  // index lists are listed too, after the index's own; only beside an
  // index read whole, though: blocks past the source's end may list them.
  index_shortfall unread;
  if (!folder_index_shortfall(*m_ntfs, directory, unread)) {
    std::vector<ulong64> indexed;
    for (const auto& kv : m_index_entries)
      if (kv.second.m_valid) indexed.push_back(kv.second.entry());
    omitted_children(m_records, directory, std::move(indexed), m_index_omitted);
  }
  getApp()->endWaitCursor();
  if (!listed && m_index_omitted.empty()) {
    end_operation();
    remove_tree_children(item);
    note_unread_index(item);
    return;
  }
  const size_t n = m_index_entries.size() + m_index_omitted.size();
  if (n > ask_above) {
    const std::string text = "Discovered " + std::to_string(n) +
                             " entries in this\ndirectory to render to this GUI.\nProceeding may crash this "
                             "app..\n...continue?";
    if (jx_fox::show_message(this, "Warning", text, jx_fox::message_kind::question, MBOX_YES_NO) != MBOX_CLICKED_YES) {
      end_operation();
      return;
    }
  }
  if (n > list_at_once_max) {
    start_directory_job(item, n);
    return;
  }
  ulong64 current = 0, total = 0;
  add_parsed_entries(item, m_index_entries, m_walk, current, total);
  m_tree->sortChildItems(item);
  note_unread_index(item);
  end_operation();
}

// ---- handlers -----------------------------------------------------------------

long CVormFX::on_tree_select(FXObject* sender, FXSelector, void*) {
  if (!sender) return 0;
  if (!m_tree) return 1;
  FXTreeItem* item = m_tree->getCurrentItem();
  // The folder whose job runs was shown when it was expanded (the keyboard
  // that expanded it also selects it again): nothing to say about it.
  if (m_busy && item && item == m_pending_item) return 1;
  if (refuse_when_busy()) return 1;
  file_entry_info* record = item_record(item);
  if (!record) return 1;
  show_selected_record(record->m_entry, item_path(item));
  return 1;
}

long CVormFX::on_tree_expanded(FXObject*, FXSelector, void* data) {
  expand_directory(static_cast<FXTreeItem*>(data));
  return 1;
}

long CVormFX::on_tree_collapsed(FXObject* sender, FXSelector, void* data) {
  FXTreeItem* item = static_cast<FXTreeItem*>(data);
  if (!sender || sender != m_tree || !item) return 0;
  item->setOpened(FALSE);
  // While a job runs the children stay: the job may be reading one of them.
  if (item_record(item) && !m_busy) collapse_tree_item(item);
  return 1;
}

long CVormFX::on_tree_right_click(FXObject* sender, FXSelector, void* data) {
  if (!sender || sender != m_tree || !data) return 0;
  const FXEvent* event = static_cast<const FXEvent*>(data);
  // The item under the pointer becomes the current one, as a click makes
  // it, before the menu that acts on it opens: selected alone unless it is
  // one of the items selected already, and shown in the tabs.
  FXTreeItem* item = m_tree->getItemAt(event->win_x, event->win_y);
  file_entry_info* record = item_record(item);
  if (!record) return 0;
  if (item != m_tree->getCurrentItem() || !m_tree->isItemSelected(item)) {
    if (!m_tree->isItemSelected(item)) m_tree->killSelection(FALSE);
    m_tree->setCurrentItem(item, FALSE);
    m_tree->selectItem(item, FALSE);
    handle(m_tree, FXSEL(SEL_COMMAND, ID_TREE), item);
  }
  FXMenuPane menu(this);
  std::vector<FXMenuCommand*> commands;
  if (!record->m_is_dir) {
    commands.push_back(new FXMenuCommand(&menu, "Add File to analysis.", nullptr, this, ID_ADD_SELECTED_FILE));
  } else {
    const char* const labels[] = {
        "Add Directory [no recursion] to analysis.", "Add Directory [recurse 1 level] to analysis.",
        "Add Directory [recurse 2 levels] to analysis.", "Add Directory [recurse all levels] to analysis."};
    for (int i = 0; i < 4; ++i)
      commands.push_back(new FXMenuCommand(&menu, labels[i], nullptr, this, ID_ADD_SELECTED_DIRS_FIRST + i));
  }
  menu.create();
  jx_fox::modal().run_popup(menu, event->root_x, event->root_y);
  for (FXMenuCommand* c : commands) delete c;
  return 1;
}

// ---- the display of one entry ---------------------------------------------------

bool parse_shown_entry(CNtfs* volume, ulong64 entry, mft_entry_info& parsed) {
  mft_entries_ctx ctx(volume, false);
  ctx.m_verbose = false;
  lent_mft_file lent(ctx, volume);
  if (!parsed.parse(ctx, entry, true) || parsed.m_record.empty()) return false;
  // The parent folders' paths for the report.
  for (auto& kv : parsed.m_parent_names) {
    const ulong64 dir = kv.first & 0xFFFFFFFFFFFFull;
    std::vector<std::wstring> paths;
    if (volume->get_all_paths(dir, {}, paths) && !paths.empty()) kv.second.m_path = tree_path_text(paths.front());
  }
  return true;
}

bool CVormFX::show_selected_record(ulong64 entry, const std::wstring& path) {
  if (!m_ntfs) return false;
  m_plix_tab.hide_tab();
  m_shown_record = entry;
  mft_entry_info parsed;
  if (!parse_shown_entry(m_ntfs, entry, parsed)) return false;
  m_metadata_tab.show_record(parsed, entry, path);
  // The dump counts from where the record lies in the volume.
  ulong64 dump_base = 0;
  if (vol_data_record_position(entry, false, dump_base)) show_vol_data_record(entry, parsed.m_record, dump_base);
  // The viewers are drawn before the folder's index is read, which may run
  // as a job (the window draws nothing while one runs).
  fill_data_viewers(parsed, entry);
  m_plix_tab.parse_directory(entry, path);
  return true;
}
