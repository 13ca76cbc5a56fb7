// The directory tree's items without widgets: which items one MFT entry
// gets under a folder (one a name, one a named data stream), their labels
// and icons, and the gathering of a folder's items from its index entries.
// The window turns the gathered items into tree items on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/file_entry.h"
#include "ntfs/index_entries.h"
#include "util/jx_types.h"

class CNtfs;

enum class tree_icon { folder, file, deleted, stream, link };

// One prepared tree item.
struct tree_item_data {
  std::string label;
  tree_icon icon = tree_icon::file;
  // A directory that is not a reparse point gets a placeholder child.
  bool placeholder = false;
  std::unique_ptr<file_entry_info> record;
};

// Label of the placeholder under an unexpanded directory.
extern const char* const tree_placeholder_label;

// A path as the tree writes it: "[root]", then "/" and each component of
// path (components each followed by a backslash, as CNtfs::get_all_paths
// gives them). Every path the window prints takes this form.
std::wstring tree_path_text(const std::wstring& path);

// "name (N)" with all 48 bits of the entry number; a reparse point appends
// " -> " and its target.
std::string tree_item_label(const std::string& name, const file_entry_info& record);

// The entry's record with every $FILE_NAME under parent (DOS names
// included), its flags, streams, link target and times; path name = first
// name. False when the record cannot be read or is not a FILE record.
bool read_tree_entry(CNtfs& volume, ulong64 entry, ulong64 parent, file_entry_info& info);

// The items of one entry: one a $FILE_NAME (in order), then one a named
// data stream.
void gather_entry_items(std::vector<tree_item_data>& out, const file_entry_info& record);

// The items of a directory's valid index entries (slack entries and the
// directory itself left out, each entry number once), in map order. total
// becomes the number of map entries; current counts them as they go.
bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, ulong64& current, ulong64& total);
// The same on a job: the counters are shared with the progress window, and
// the gathering stops before the next entry once *running turns false
// (false then, with out holding what was gathered so far).
bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, std::atomic<ulong64>& current, std::atomic<ulong64>& total,
                            const std::atomic<bool>* running);
