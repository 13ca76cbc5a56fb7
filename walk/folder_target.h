// Folder targets with a depth: the entries the walk prints under a folder,
// down to a number of folder levels below it. They are found by the climb
// that gives each name its path (from parent references, sequence numbers
// checked), so deleted folders reached that way are folders of the tree,
// and a name whose climb breaks (an orphan's) lies under no folder.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"

class name_case_fold;

// The folders a climb from a parent reference passed, nearest first.
struct parent_climb {
  // Their names; where the climb broke, the text that marks it comes last.
  std::vector<std::wstring> m_names;
  // Their entry numbers (48 bits), one for each folder named.
  std::vector<ulong64> m_entries;
  // The climb reached the root.
  bool m_reached = false;

  // Empties it, keeping the room of its lists.
  void clear();
};

struct folder_target {
  // The folder's path as the walk prints it: the names from the root down,
  // each folded (fold_name, by the walk's folding); none for the root.
  std::vector<std::string> m_pieces;
  // Set when the folder's own climb does not reach the root: it is then
  // known by its entry number (m_entry) alone.
  bool m_by_entry = false;
  ulong64 m_entry = 0;
  // Folder levels below the folder whose entries are taken too (0: the
  // folder's own entries).
  uint32 m_depth = 0;
  // The word and the item as its list gave it, for the rows' filter marks,
  // and its place among the items of "-filter_dir" and then
  // "-filter_dir_recurse".
  const char* m_word = nullptr;
  std::wstring m_item;
  uint32 m_place = 0;
};

// The name shows in a path the walk prints (empty names and "." do not).
bool shows_in_path(const std::wstring& name);

// The parent a climb started from is the target's folder or a folder at
// most its depth below it: by path, the climb reached the root and the
// names it shows, folded by fold, end with the target's pieces; by entry,
// the folder is among the first depth + 1 folders passed.
bool folder_target_holds(const folder_target& target, const parent_climb& climb, const name_case_fold& fold);
bool any_folder_target_holds(const std::vector<folder_target>& targets, const parent_climb& climb,
                             const name_case_fold& fold);
// One more than the index of the first of targets that holds it; 0 when
// none does.
uint32 first_folder_target_holding(const std::vector<folder_target>& targets, const parent_climb& climb,
                                   const name_case_fold& fold);

// The names of a typed path ("\a\b", "a/b", "C:\a") folded by fold: a drive
// letter stands for the root; empty pieces and "." are dropped.
void folded_path_pieces(const std::wstring& path, std::vector<std::string>& pieces, const name_case_fold& fold);
