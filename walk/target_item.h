// A search target of the walker: a file extension, a partial or full name, a
// path, a directory, an inode, a directory inode, a signature or a stream,
// with the three texts the walker tab shows for it. The engine's inode and
// directory-inode filters hold one per entry number.
#pragma once

#include <map>
#include <set>
#include <string>

#include "util/jx_types.h"

// Kind codes of a target; TARGET_FROM_TREE is added for targets the user
// picked or typed.
enum : uint32 {
  TARGET_EXTENSION = 0,
  TARGET_PARTIAL_NAME = 1,
  TARGET_PATH = 2,
  TARGET_INODE = 3,
  TARGET_DIRECTORY = 4,
  TARGET_DIRECTORY_INODE = 5,
  TARGET_SIGNATURE = 6,
  TARGET_STREAM = 7,
  TARGET_FULL_NAME = 8,
  TARGET_FROM_TREE = 0x8000,
  TARGET_UNSET = 0x1234,
};

struct target_item {
  ulong64 m_inode;       // all ones when the target names no inode
  bool m_whole_path;     // the inode text carried no stream part
  bool m_inode_stream;   // a stream part was split off an inode text
  bool m_has_stream;     // m_names holds a stream name
  bool m_partial_flag1;  // both set for a partial-name target
  bool m_partial_flag2;
  std::wstring m_name;  // the text the target was built from
  std::set<std::wstring> m_names;
  uint32 m_kind;
  std::string m_path_text;   // "Path"
  std::string m_name_text;   // "Name and/or ext"
  std::string m_match_text;  // "Type Match"
  uint32 m_reserved[4];
  std::string m_note;  // UTF-8 copy of an inode target's text
  // What the filter marks of the rows name the target by: the word of the
  // list it came from, when that is not the one its kind tells, and the
  // item as the list gave it (a folder of "-filter_dir" found as a folder
  // inode); its place in that list (the names of "-filter_name" and
  // "-filter_fullname", which are kept by their texts; the folders of
  // "-filter_dir" and then "-filter_dir_recurse").
  const char* m_word;
  std::wstring m_item;
  uint32 m_place;
  // A folder target's record as the source holds it, for which names lie
  // in the folder (parent_names_folder, ntfs/dir_tree.h): its sequence
  // number (0 when not known) and whether it is in use.
  ushort16 m_folder_sequence;
  bool m_folder_in_use;

  target_item() { reset(); }
  // The builders (with the filters of the engine): from a name, the two
  // partial-match flags and a kind; from an inode, a path and a kind; from a
  // name and a kind.
  target_item(const std::wstring& name, bool flag1, bool flag2, int32 kind);
  target_item(ulong64 inode, const std::wstring& path, int32 kind);
  target_item(const std::wstring& name, int32 kind);
  // The folder entry a folder item's path led to, named by the path it
  // resolved to (a whole path: a ":" in it is part of a name, never a
  // stream's mark).
  static target_item folder_at(ulong64 inode, const std::wstring& resolved);

  void reset();
  bool describe();
  // The "Name and/or ext" cell of an inode's or a folder inode's row:
  // "inode(N)", or "inode(N:stream)" with the stream the item names.
  std::string inode_text() const;
};

// Removes the targets with TARGET_FROM_TREE (flag true) or without it.
void erase_target_items_by_flag(std::map<std::wstring, target_item>& items, bool flag);
