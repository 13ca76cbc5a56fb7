// The directory tree's items without widgets: which items one MFT entry
// gets under a folder (one a name, one a named data stream), their labels
// and icons, and the gathering of a folder's items from its index entries.
// The window turns the gathered items into tree items on the main thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ntfs/file_entry.h"
#include "ntfs/index_entries.h"
#include "util/jx_types.h"

class CNtfs;

enum class tree_icon : byte { folder, file, deleted, stream, link };

// What an item keeps of its entry beside its label: the name is the
// label's first name_length bytes (the UTF-8 of the name, which reads back
// as the name), of which the entry's first name is the first first_length
// (the whole name but for a stream's item, "first:stream").
struct tree_item_fields {
  ulong64 entry = 0;
  ulong64 fn_times[4] = {};
  uint32 name_length = 0;
  uint32 first_length = 0;
  // The items gathered together are one batch (a number never 0); rank is
  // an item's place in the tree order among them, equal for items the order
  // does not tell apart.
  uint32 batch = 0;
  uint32 rank = 0;
  tree_icon icon = tree_icon::file;
  bool is_dir = false;
  bool is_deleted = false;
  bool is_reparse = false;
};

// One prepared tree item, small and of fixed size: its label lies in the
// text the items gathered together share. An item whose name would not
// read back from its label keeps its whole record.
struct tree_item_data {
  std::shared_ptr<std::string> text;
  uint32 label_at = 0;
  uint32 label_length = 0;
  tree_item_fields fields;
  // A directory that is not a reparse point gets a placeholder child.
  bool placeholder = false;
  std::unique_ptr<file_entry_info> record;

  std::string_view label() const;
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
bool read_tree_entry(CNtfs& volume, ulong64 entry, const name_folder& folder, file_entry_info& info);

// Appends to label what tree_item_label gives.
void append_tree_item_label(std::string& label, const std::string& name, const file_entry_info& record);

// The items of one entry: one a $FILE_NAME (in order), then one a named
// data stream; they are a batch of their own, ranked.
void gather_entry_items(std::vector<tree_item_data>& out, const file_entry_info& record);

// The items of a directory's valid index entries (slack entries and the
// directory itself left out, each entry number once), in map order, one
// batch, ranked. total becomes the number of map entries; current counts
// them as they go.
bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, ulong64& current, ulong64& total);
// The same on a job: the counters are shared with the progress window, and
// the gathering stops before the next entry once *running turns false
// (false then, with out holding what was gathered so far).
bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, std::atomic<ulong64>& current, std::atomic<ulong64>& total,
                            const std::atomic<bool>* running);
// The same with the entries the records place in the directory (placed,
// records_by_folder::children_of): after the index's entries, the items of
// each of them the index does not list, in the same batch; their numbers
// go to omitted (ascending). total counts them too. Empty entries are a
// directory whose index lists nothing.
bool gather_directory_items(std::vector<tree_item_data>& out, CNtfs& volume, ulong64 directory,
                            const indx_valid_map& entries, const std::vector<ulong64>& placed,
                            std::vector<ulong64>& omitted, std::atomic<ulong64>& current, std::atomic<ulong64>& total,
                            const std::atomic<bool>* running);

// Gathers the heap's free blocks and gives its whole free pages back to the
// system. A big folder's index entries and the records read for its items
// are many small blocks; once freed, this lets the tree's items that follow
// lie together instead of in the gaps, and the rest of the pages go.
void release_free_pages();

// The record an item of these fields and label stands for, as far as the
// window uses one: number, parent (given), flags, name, first name, the
// name's times and a reparse point's target.
void tree_item_record(const tree_item_fields& fields, std::string_view label, ulong64 parent, file_entry_info& record);
// An item's place in the tree order; name and lowered receive the first
// name and its lower-cased form, which the place views.
void tree_item_place(const tree_item_fields& fields, std::string_view label, std::wstring& name, std::wstring& lowered,
                     listing_place& place);
