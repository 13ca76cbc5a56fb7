/*
 * Builds one search target from a name, a path or an inode number, and words the three texts that
 * show it. Each way of building keeps one order: reset() first, then the kind, the source text and
 * the set of names, and describe() last, because it reads what the others stored. A text with a
 * stream part stays whole in m_name, while m_names gets the stream alone. Code that changes the
 * kind, name or note afterwards has to call describe() again, or the texts stay as they were.
 */
#include "walk/target_item.h"

#include <cstring>

#include "fileio/text_conversions.h"
#include "util/text_case.h"

void target_item::reset() {
  // Zero cannot stand for "no inode": it is the record number of the $MFT itself.
  m_inode = ~0ull;
  m_whole_path = false;
  m_inode_stream = false;
  m_has_stream = false;
  m_partial_flag1 = false;
  m_partial_flag2 = false;
  m_name.clear();
  m_names.clear();
  m_kind = TARGET_UNSET;
  m_path_text.clear();
  m_name_text.clear();
  m_match_text.clear();
  std::memset(m_reserved, 0, sizeof m_reserved);
  m_note.clear();
  m_word = nullptr;
  m_item.clear();
  m_place = 0;
  m_folder_sequence = 0;
  m_folder_in_use = true;
}

namespace {

std::string utf8_of(const std::wstring& text) { return wide_to_utf8(text); }

std::wstring lower(std::wstring text) { return to_lower_w(text); }

// A name with a stream part ("name:stream") puts the lower-cased stream into
// the set; any other name goes in whole.
void fill_names_from(target_item& item, const std::wstring& name) {
  item.m_name = name;
  // The first colon decides: "a.txt:Info" puts "info" into the set and leaves "a.txt:Info" in
  // m_name. A name without a colon keeps its case in the set.
  const size_t colon = name.find(L':');
  if (colon != std::wstring::npos) {
    item.m_names.insert(lower(name.substr(colon + 1)));
    item.m_has_stream = true;
  } else {
    item.m_names.insert(name);
  }
}

}  // namespace

target_item::target_item(const std::wstring& name, bool flag1, bool flag2, int32 kind) {
  reset();
  m_partial_flag1 = flag1;
  m_partial_flag2 = flag2;
  m_kind = uint32(kind);
  fill_names_from(*this, name);
  describe();
}

target_item::target_item(ulong64 inode, const std::wstring& path, int32 kind) {
  reset();
  m_inode = inode;
  m_kind = uint32(kind);
  // An empty path leaves m_names and m_note empty, so the target is the inode number alone.
  if (!path.empty()) {
    m_name = path;
    m_note = utf8_of(path);
    const size_t colon = path.find(L':');
    const size_t slash = path.find(L'\\');
    const size_t dslash = path.find(L"//");
    // A colon with a backslash or "//" right after it marks no stream: in "C:\dir" the colon is at
    // 1 and the slash at 2, so the whole path is kept. "5:Abc" has neither, and the set gets
    // "abc".
    if (colon == std::wstring::npos || slash == colon + 1 || dslash == colon + 1) {
      m_whole_path = true;
      m_names.insert(path);
    } else {
      m_names.insert(lower(path.substr(colon + 1)));
      m_has_stream = true;
      m_inode_stream = true;
    }
  }
  describe();
}

target_item target_item::folder_at(ulong64 inode, const std::wstring& resolved) {
  target_item item;
  item.m_inode = inode;
  item.m_kind = uint32(TARGET_DIRECTORY_INODE);
  if (!resolved.empty()) {
    item.m_name = resolved;
    item.m_note = utf8_of(resolved);
    item.m_whole_path = true;
    item.m_names.insert(resolved);
  }
  item.describe();
  return item;
}

target_item::target_item(const std::wstring& name, int32 kind) {
  reset();
  m_kind = uint32(kind);
  if (kind == TARGET_PARTIAL_NAME) m_partial_flag1 = m_partial_flag2 = true;
  fill_names_from(*this, name);
  describe();
}

std::string target_item::inode_text() const {
  // The number once, and the stream the set holds (not the text the item
  // was made from, which holds the number too).
  std::string text = "inode(" + std::to_string(m_inode);
  if (m_has_stream && !m_names.empty()) text += ":" + utf8_of(*m_names.begin());
  return text + ")";
}

bool target_item::describe() {
  const std::string name = utf8_of(m_name);
  // The TARGET_FROM_TREE bit is masked off so that a picked or typed target reads the same as any
  // other of its kind.
  switch (m_kind & ~uint32(TARGET_FROM_TREE)) {
    case TARGET_EXTENSION:
      m_path_text = "*";
      m_name_text = "*." + name;
      m_match_text = "Any file with extension";
      return true;
    case TARGET_PARTIAL_NAME:
      m_path_text = "*";
      m_name_text = "*" + name + "*";
      m_match_text = "Partial filename";
      return true;
    case TARGET_PATH: {
      std::string text = name;
      m_path_text.clear();
      // A relative path is shown from ".\": "docs\a.txt" gives ".\docs" and "a.txt", and a bare
      // "a.txt" gives ".\" and "a.txt". "C:\dir\a.txt" has its last backslash at 6 and gives
      // "C:\dir" and "a.txt". The size test comes first because characters 1 and 2 are read.
      if (text.size() > 2 && text[0] != '\\' && text[0] != '/' && text[0] != '.' && text[1] != ':') m_path_text = ".\\";
      const size_t p = text.rfind('\\');
      if (p != std::string::npos) {
        if (text.size() > 2 && text[1] == ':' && text[2] == '\\')
          m_path_text = text.substr(0, p);
        else
          m_path_text += text.substr(0, p);
        text = text.substr(p + 1);
      }
      m_name_text = text;
      m_match_text = "Specific path/filename";
      return true;
    }
    case TARGET_INODE:
      m_path_text = "path related to inode";
      m_name_text = inode_text();
      m_match_text = "Specific file";
      if (!m_note.empty()) m_match_text += " (" + m_note + ")";
      return true;
    case TARGET_DIRECTORY:
    case TARGET_STREAM:
      m_path_text = name;
      m_match_text = "Any file in directory";
      return true;
    case TARGET_DIRECTORY_INODE:
      m_path_text = "path related to inode";
      m_name_text = inode_text();
      if (m_has_stream) {
        m_match_text = m_note.empty() ? "Specific named file" : m_note;
      } else {
        m_match_text = "Any file in directory";
        if (!m_note.empty()) m_match_text += " (" + m_note + ")";
      }
      return true;
    case TARGET_SIGNATURE: {
      m_path_text = "*";
      m_match_text = "Any file with this signature";
      static const struct {
        const char* word;
        const char* name_text;
        const char* suffix;
      } words[] = {
          {"mz", "All executable/library files", " [exe/lib]"},
          {"lnk", "All LNK files", " [4c 00 00 00 01 14 02 ..]"},
          {"evt", "All EventLog Files", " [ElfFile or 30 00 00 00 4c ..]"},
          {"sqlite", "All SQLite3 Files", " [SQLite]"},
          {"hive", "All Registry Hives", " [regf]"},
      };
      // The word has to match exactly, case included. One that is not listed gives false, the sole
      // such result of describe(), with the name text not set here.
      for (const auto& w : words) {
        if (name == w.word) {
          m_name_text = w.name_text;
          m_match_text += w.suffix;
          return true;
        }
      }
      return false;
    }
    case TARGET_FULL_NAME:
      m_path_text = "*";
      m_name_text = name;
      m_match_text = "Specific filename";
      return true;
    default:
      m_path_text = "*";
      return true;
  }
}

void erase_target_items_by_flag(std::map<std::wstring, target_item>& items, bool flag) {
  // The loop steps by hand: erase() makes the current iterator invalid and returns the next one,
  // so a ++ in the loop head would skip an item.
  for (auto it = items.begin(); it != items.end();) {
    const bool marked = (it->second.m_kind & TARGET_FROM_TREE) != 0;
    if (marked == flag)
      it = items.erase(it);
    else
      ++it;
  }
}
