// The window's commands of the walker tab: the category boxes, the scan
// mode, the options and the search-target table.
#include "fileio/text_conversions.h"
#include "gui/CVormFX.h"
#include "ntfs/file_entry.h"
#include "widgets/jx_dialogs.h"
#include "widgets/jx_modal.h"

using namespace FX;

namespace {

// Answers a widget's update request by sending it a check or uncheck command, so the control shows
// the state the tab holds. The returned 1 tells FOX the message was handled.
long answer_check(FXObject* sender, bool checked) {
  if (sender) sender->handle(nullptr, FXSEL(SEL_COMMAND, checked ? FXWindow::ID_CHECK : FXWindow::ID_UNCHECK), nullptr);
  return 1;
}

// FOX passes the new check state in the data pointer itself, as a number, so it is compared with
// zero and must not be dereferenced.
bool is_checked(void* data) { return reinterpret_cast<FXival>(data) != 0; }

}  // namespace

long CVormFX::on_file_category(FXObject*, FXSelector sel, void* data) {
  m_brimlock_tab.set_file_category(FXSELID(sel), is_checked(data));
  return 1;
}

long CVormFX::on_update_file_category(FXObject* sender, FXSelector sel, void*) {
  return answer_check(sender, m_brimlock_tab.file_category_checked(FXSELID(sel)));
}

long CVormFX::on_signature_category(FXObject*, FXSelector sel, void* data) {
  m_brimlock_tab.set_signature_category(FXSELID(sel), is_checked(data));
  return 1;
}

long CVormFX::on_update_signature_category(FXObject* sender, FXSelector sel, void*) {
  return answer_check(sender, m_brimlock_tab.signature_category_checked(FXSELID(sel)));
}

long CVormFX::on_scan_mode(FXObject*, FXSelector sel, void*) {
  // The command id itself is stored as the mode; write_brimlock_script hands that same number to
  // the script composer.
  m_vol_data_tab.m_scan_mode = FXSELID(sel);
  return 1;
}

long CVormFX::on_update_scan_mode(FXObject* sender, FXSelector sel, void*) {
  const uint32 id = FXSELID(sel);
  // An id outside the scan mode range shows as unchecked even if it equals the stored mode.
  return answer_check(sender, id >= ID_SCAN_MODE_FIRST && id <= ID_SCAN_MODE_LAST && m_vol_data_tab.m_scan_mode == id);
}

long CVormFX::on_brimlock_option(FXObject*, FXSelector sel, void* data) {
  const uint32 id = FXSELID(sel);
  const bool checked = is_checked(data);
  // This option is the inverse of m_hex_display: checking it gives decimal, clearing it gives hex.
  // It is kept in the window and returns early, so set_option isn't called for it.
  if (id == 155) {
    m_hex_display = !checked;
    // A typed block's size label shows the new base at once (with a record
    // on show, the record's own display writes it).
    if (m_vol_data_tab.m_basis == ID_BASIS_MANUAL) m_vol_data_tab.set_size_label(m_hex_display);
    // The record on show follows the new number base.
    handle(this, FXSEL(SEL_COMMAND, ID_TREE), nullptr);
    return 1;
  }
  m_brimlock_tab.set_option(id, checked);
  return 1;
}

long CVormFX::on_brimlock_add_selected(FXObject*, FXSelector sel, void*) {
  if (!m_brimlock_tab.m_table || !m_tree) return 1;
  std::vector<FXTreeItem*> selected;
  jx_fox::collect_selected_tree_items(selected, m_tree->getFirstItem(), true);
  std::string refused;  // the picks the walker could not take, a line each
  for (FXTreeItem* item : selected) {
    const file_entry_info* info = item_record(item);
    if (!info) continue;
    // Entry 0 is skipped silently only when its m_fn_times[3] is zero too; with a time there it
    // goes on as a target.
    if (info->m_entry == 0 && info->m_fn_times[3] == 0) continue;
    std::vector<FXTreeItem*> chain;
    jx_fox::collect_tree_item_path(chain, item);
    std::vector<std::wstring> names;
    // The chain is read back to front to give the path its order. An item without a record adds an
    // empty name, so no level drops out.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const file_entry_info* step = item_record(*it);
      names.push_back(step ? step->m_name : std::wstring());
    }
    std::string why;
    // A refused pick doesn't end the loop: the others are still added, and the reasons are shown
    // together in one box afterwards.
    if (!m_brimlock_tab.add_tree_target(tree_target_path(names), info->m_is_dir != 0, FXSELID(sel), &why))
      refused += why + "\n";
  }
  m_brimlock_tab.refresh_table();
  if (!refused.empty()) jx_fox::show_message(this, "Error", refused, jx_fox::message_kind::error);
  return 1;
}

long CVormFX::on_brimlock_add_text_search(FXObject*, FXSelector, void*) {
  if (!m_brimlock_tab.m_table) return 1;
  std::string text;
  uint32 option = 0;
  if (!m_brimlock_tab.ask_search_string("", 0, text, option)) return 1;
  std::string refused;
  if (!m_brimlock_tab.add_typed_target(text, option, &refused))
    jx_fox::show_message(this, "Error", refused, jx_fox::message_kind::error);
  return 1;
}

long CVormFX::on_brimlock_edit_item(FXObject*, FXSelector, void*) {
  FXTable* table = m_brimlock_tab.m_table;
  if (!table) return 1;
  FXint row = -1;
  // The first selected row wins: with rows 2 and 4 selected, row 2 is edited. If none is marked
  // selected, the start of the selection range is used, which is negative when there is none.
  for (FXint r = 0; r < table->getNumRows() && row < 0; ++r)
    if (table->isRowSelected(r)) row = r;
  if (row < 0) row = table->getSelStartRow();
  if (row < 0) return 1;
  std::string said;
  // edit_row gets the dialog as a callback, so it supplies the prefill and option itself.
  auto ask = [this](const std::string& prefill, FXint option, std::string& text, uint32& kind) {
    return m_brimlock_tab.ask_search_string(prefill, option, text, kind);
  };
  const target_edit edit = m_brimlock_tab.edit_row(row, ask, said);
  if (edit == target_edit::duplicate || edit == target_edit::refused)
    jx_fox::show_message(this, "Error", said, jx_fox::message_kind::error);
  return 1;
}

long CVormFX::on_brimlock_remove_items(FXObject*, FXSelector, void*) {
  FXTable* table = m_brimlock_tab.m_table;
  if (!table) return 1;
  // Both ends are row numbers within the selection: rows 2 to 4 give 2 and 4, a single row gives
  // the same number twice.
  const FXint first = table->getSelStartRow();
  const FXint last = table->getSelEndRow();
  if (first < 0 || last < 0) return 1;
  m_brimlock_tab.remove_rows(first, last);
  return 1;
}
