// The walker tab's search targets: the seven maps, the filter table that
// shows them, and the typed, edited, removed and tree-picked targets.
#include <string>

#include "fileio/text_conversions.h"
#include "script/brimlock_tab.h"
#include "script/target_words.h"
#include "widgets/jx_dialogs.h"

using namespace FX;

namespace {

enum table_column { COL_PATH = 0, COL_NAME = 1, COL_MATCH = 2, COL_KEY = 3, COL_TYPE = 4 };

// Kind codes of the dialog's options, in the order they are listed.
const char* const search_options[] = {"Extension", "Partial name", "Path/filename",
                                      "inode",     "Directory",    "Directory inode"};

std::wstring remove_dots(std::wstring text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text)
    if (c != L'.') out += c;
  return out;
}

// The row typed text makes for the dialog's option (0 to 5) and the key it
// goes under (an extension without its dots, a record number without the
// blanks around it). same_inode, when given, is reused for an inode text of
// its kind that names its entry number. The message of the refusal when
// the walker could not take the row, else empty.
std::string typed_row(const std::string& text, uint32 option, const target_item* same_inode, target_item& item,
                      std::wstring& key) {
  const uint32 kind = (option > TARGET_DIRECTORY_INODE ? TARGET_EXTENSION : option) | TARGET_FROM_TREE;
  key = utf8_to_wide(text);
  if (option == TARGET_INODE || option == TARGET_DIRECTORY_INODE) {
    ulong64 number = 0;
    std::string item_text;
    const std::string fault =
        typed_inode_fault(option == TARGET_INODE ? "-filter_inode" : "-filter_dir_inode", text, number, item_text);
    if (!fault.empty()) return fault;
    key = utf8_to_wide(item_text);
    const bool same = same_inode && same_inode->m_inode == number && same_inode->m_kind == kind;
    item = same ? *same_inode : target_item(number, key, int32(kind));
  } else {
    if (option == TARGET_EXTENSION || option > TARGET_DIRECTORY_INODE) {
      // The extension as typed goes through the walker's check, which says
      // why one of dots alone is none; the row holds it without its dots.
      const std::string fault = typed_extension_fault(text);
      if (!fault.empty()) return fault;
      key = remove_dots(key);
    }
    item = target_item(key, int32(kind));
  }
  return target_row_fault(item);
}

// A row as the table shows it, for a message that names it: its "Name
// and/or ext" cell; a folder's row by its "Path" cell, a path's by both.
std::string shown_row(const target_item& item) {
  switch (item.m_kind & ~uint32(TARGET_FROM_TREE)) {
    case TARGET_DIRECTORY:
    case TARGET_STREAM:
      return item.m_path_text;
    case TARGET_PATH:
      if (item.m_path_text.empty()) return item.m_name_text;
      return item.m_path_text + (item.m_path_text.back() == '\\' ? "" : "\\") + item.m_name_text;
    default:
      return item.m_name_text;
  }
}

std::string duplicate_message(const target_item& existing) {
  return "Duplicate entry: '" + shown_row(existing) + "' exists";
}

}  // namespace

target_map& brimlock_tab::map_for_kind(uint32 kind) {
  switch (kind & ~uint32(TARGET_FROM_TREE)) {
    case TARGET_PARTIAL_NAME:
      return m_partial_targets;
    case TARGET_PATH:
      return m_path_targets;
    case TARGET_INODE:
      return m_inode_targets;
    case TARGET_DIRECTORY_INODE:
      return m_dir_inode_targets;
    case TARGET_DIRECTORY:
    case TARGET_STREAM:
      return m_dir_targets;
    case TARGET_SIGNATURE:
      return m_sig_targets;
    case TARGET_FULL_NAME:
      return m_fullname_targets;
    default:
      return m_ext_targets;
  }
}

void brimlock_tab::refresh_table() {
  m_rows.clear();
  target_map* const order[] = {&m_inode_targets, &m_dir_inode_targets, &m_ext_targets,      &m_partial_targets,
                               &m_dir_targets,   &m_path_targets,      &m_fullname_targets, &m_sig_targets};
  for (target_map* map : order)
    for (const auto& entry : *map) m_rows.push_back({map, entry.first});
  if (!m_table) return;
  if (m_table->getNumRows() > 0) m_table->removeRows(0, m_table->getNumRows(), FALSE);
  if (m_rows.empty()) return;
  m_table->insertRows(0, FXint(m_rows.size()), FALSE);
  for (size_t r = 0; r < m_rows.size(); ++r) {
    const FXint row = FXint(r);
    const target_item& item = m_rows[r].m_map->at(m_rows[r].m_key);
    m_table->setItemText(row, COL_PATH, item.m_path_text.c_str(), FALSE);
    m_table->setItemText(row, COL_NAME, item.m_name_text.c_str(), FALSE);
    m_table->setItemText(row, COL_MATCH, item.m_match_text.c_str(), FALSE);
    for (FXint c = COL_PATH; c <= COL_MATCH; ++c) m_table->setItemJustify(row, c, FXTableItem::LEFT);
    m_table->setItemText(row, COL_KEY, wide_to_utf8(m_rows[r].m_key).c_str(), FALSE);
    m_table->setItemText(row, COL_TYPE, "", FALSE);
    m_table->setItemData(row, COL_TYPE, reinterpret_cast<void*>(FXuval(item.m_kind)));
  }
}

bool brimlock_tab::find_row_entry(FXint row, target_item& item, std::wstring& key) const {
  if (row < 0 || size_t(row) >= m_rows.size() || !m_rows[size_t(row)].m_map) return false;
  const target_row& r = m_rows[size_t(row)];
  auto it = r.m_map->find(r.m_key);
  if (it == r.m_map->end()) return false;
  item = it->second;
  key = it->first;
  return true;
}

bool brimlock_tab::take_row_entry(FXint row, target_item& item, std::wstring& key, target_map** from) {
  if (!find_row_entry(row, item, key)) return false;
  target_map* map = m_rows[size_t(row)].m_map;
  map->erase(key);
  if (from) *from = map;
  return true;
}

void brimlock_tab::clear_filters() {
  m_inode_targets.clear();
  m_dir_inode_targets.clear();
  refresh_table();
}

bool brimlock_tab::ask_search_string(const std::string& prefill, FXint option, std::string& text, uint32& kind) {
  text.clear();
  kind = 0;
  if (!m_table) return false;
  long64 index = 0;
  std::string entered;
  if (!jx_fox::ask_text_and_option(entered, index, m_table->getShell(), "Add Search String", "String", prefill, option,
                                   std::vector<std::string>(std::begin(search_options), std::end(search_options))))
    return false;
  text = entered;
  kind = index >= 0 && index <= TARGET_DIRECTORY_INODE ? uint32(index) : 0;
  return true;
}

bool brimlock_tab::add_typed_target(const std::string& text, uint32 option, std::string* refused) {
  target_item item;
  std::wstring key;
  const std::string fault = typed_row(text, option, nullptr, item, key);
  if (!fault.empty()) {
    if (refused) *refused = fault;
    return false;
  }
  const auto placed = map_for_kind(item.m_kind).emplace(key, item);
  if (!placed.second) {
    if (refused) *refused = duplicate_message(placed.first->second);
    return false;
  }
  refresh_table();
  return true;
}

target_edit brimlock_tab::edit_row(FXint row, const ask_function& ask, std::string& said) {
  target_item taken;
  std::wstring old_key;
  target_map* from = nullptr;
  if (!take_row_entry(row, taken, old_key, &from)) return target_edit::nothing;
  const uint32 kind = taken.m_kind & 0xFFF;
  if (kind == TARGET_SIGNATURE) {
    from->emplace(old_key, taken);
    return target_edit::unchanged;
  }
  FXint option = TARGET_EXTENSION;
  std::string prefill = wide_to_utf8(taken.m_name);
  if (kind <= TARGET_DIRECTORY_INODE) option = FXint(kind);
  if (kind == TARGET_INODE || kind == TARGET_DIRECTORY_INODE) prefill = std::to_string(taken.m_inode);
  std::string text;
  uint32 chosen = 0;
  if (!ask(prefill, option, text, chosen)) {
    from->emplace(old_key, taken);
    return target_edit::unchanged;
  }
  target_item item;
  std::wstring key;
  const std::string fault = typed_row(text, chosen, &taken, item, key);
  if (!fault.empty()) {
    from->emplace(old_key, taken);
    said = fault;
    refresh_table();
    return target_edit::refused;
  }
  const auto placed = map_for_kind(item.m_kind).emplace(key, item);
  if (!placed.second) {
    // The new key is taken: the old target goes back where it was.
    said = duplicate_message(placed.first->second);
    from->emplace(old_key, taken);
    refresh_table();
    return target_edit::duplicate;
  }
  refresh_table();
  return target_edit::edited;
}

bool brimlock_tab::remove_rows(FXint first, FXint last) {
  bool removed = false;
  for (FXint row = first; row <= last; ++row) {
    target_item item;
    std::wstring key;
    if (take_row_entry(row, item, key)) removed = true;
  }
  if (!removed) return false;
  if (m_ext_targets.empty() && m_partial_targets.empty() && m_dir_targets.empty() && m_path_targets.empty() &&
      m_fullname_targets.empty())
    m_name_ext_search = false;
  if (m_sig_targets.empty()) m_sig_search = false;
  refresh_table();
  return true;
}

bool brimlock_tab::add_tree_target(const std::wstring& path, bool directory, uint32 command, std::string* refused) {
  const wchar_t* suffix = command == 167 ? L"\\*1" : command == 168 ? L"\\*2" : command == 169 ? L"\\*?" : L"";
  const target_item item = directory ? target_item(path + suffix, int32(TARGET_DIRECTORY | TARGET_FROM_TREE))
                                     : target_item(path, int32(TARGET_PATH | TARGET_FROM_TREE));
  const std::string fault = target_row_fault(item);
  if (!fault.empty()) {
    if (refused) *refused = fault;
    return false;
  }
  // A folder picked again with another depth takes the depth asked for
  // now; a file's row is the same whatever picks it.
  if (directory)
    m_dir_targets.insert_or_assign(path, item);
  else
    m_path_targets.emplace(path, item);
  return true;
}

std::wstring tree_target_path(const std::vector<std::wstring>& names_from_root) {
  std::wstring path;
  for (const std::wstring& name : names_from_root) {
    if (name != L".") path += name;
    path += L'/';
  }
  if (!path.empty()) path.pop_back();
  if (path.empty()) path = L"\\";
  return path;
}
