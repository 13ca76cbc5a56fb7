// jxportdir walks: listing one folder, expanding folder wildcards ("/*/") in
// a path, listing the files of a folder that match a name pattern, and
// breadth-first walks of a tree, collecting paths or handing each path that
// passes a filter list to a callback.
//
// Entries come in readdir order; nothing is sorted. An entry's kind is read
// with lstat: a symbolic link (to a folder too) and an entry whose status
// cannot be read count as files, so a walk never enters them. Walks are
// iterative and hold one level's folders at a time; their depth is bounded
// by the level count. Names are byte strings; the wide forms convert with
// fileio/path_text.h, so no name is cut on the way.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "util/jx_types.h"
#include "util/path_filter.h"

class cmd_params;

namespace jxportdir {

// One listed entry. A folder's path ends with the separator and its name is
// empty; a file's depth is that of its listing, a folder's one more.
struct walk_entry {
  std::string m_path;
  std::string m_name;
  bool m_is_dir;
  bool m_long_path;  // longer than 4 characters and beginning "\\?\"
  int32 m_depth;

  walk_entry(const std::string& path, const std::string& name, bool is_dir, int32 depth);
};

struct walk_entry_w {
  std::wstring m_path;
  std::wstring m_name;
  bool m_is_dir;
  bool m_long_path;
  bool m_globalroot;  // long path of more than 46 characters with "globalroot" at 4
  int32 m_depth;

  walk_entry_w();
  walk_entry_w(const std::wstring& path, const std::wstring& name, bool is_dir, int32 depth);
  explicit walk_entry_w(const walk_entry& entry);
  void reset();
  // Reset, then path and name decoded, kind and depth copied (long-path
  // flags stay clear).
  void assign(const walk_entry& entry);
};

// Called by walk_tree_w for each path that passes; the result is not used.
typedef int (*walk_callback)(const std::wstring& path, bool is_dir, void* context, cmd_params* options);

// Lists one folder (names are joined to folder as it is, so pass it with
// its separator): '/' with slash set, else '\'. True when an entry was added.
bool list_dir_entries(const std::string& folder, std::vector<walk_entry>& out, int32 depth, bool dirs_only, bool slash);
// One pass: the first "/*/" ("\*\" without slash) of each path is replaced
// by every subfolder found there (none: the path becomes empty). A
// subfolder named "*" is not taken, so every pass moves the first wildcard
// on. True when any path changed.
bool expand_wildcard_dirs(std::vector<std::string>& paths, bool slash);
// Clears out; lists the folder (wildcards expanded) and keeps every folder
// and the files whose lower-cased base name and extension equal the
// pattern's ("*" matches anything; empty pattern "*.*"). True when out is
// not empty.
bool list_matching(const std::string& folder, const std::string& pattern, std::vector<walk_entry>& out);
bool list_matching_w(const std::wstring& folder, const std::wstring& pattern, std::vector<walk_entry_w>& out);

// Breadth first over levels levels (0 or less: nothing), collecting the
// paths of matching files; folders found at the last level are not listed.
bool walk_files(std::vector<std::string>& out, const std::string& root, const std::string& pattern, int32 levels);
bool walk_files_w(std::vector<std::wstring>& out, const std::wstring& root, const std::wstring& pattern, int32 levels);

bool list_paths(const std::string& folder, const std::string& pattern, std::vector<std::string>& out,
                bool include_dirs);
bool list_paths_cstr(const char* folder, const char* pattern, std::vector<std::string>& out);
bool list_all_paths(const char* folder, std::vector<std::string>& out);
bool list_paths_w(const std::wstring& folder, const std::wstring& pattern, std::vector<std::wstring>& out);
bool list_subdirectories(const std::string& folder, std::vector<std::string>& out);
bool list_files(const std::string& folder, std::vector<std::string>& out);
// One line per entry: the depth in hex, width 3, '0'-filled, ": ", the path.
// The stream keeps fill, alignment and base.
void print_listing(const char* folder, std::ostream& out);

// Breadth first: each folder, when it passes the filters, is handed over
// when taken from the queue (before its entries), then each passing file of
// it; folders found at the last level are never handed over. With options,
// the filters are tested through them (run windows included), else through
// the process-wide defaults; content filters read host files. A path also
// passes when a content filter could not open it.
void walk_tree_w(const std::wstring& root, const std::vector<path_filter>& filters, walk_callback callback,
                 void* context, cmd_params* options, int32 levels);
// The root's %NAME% references expanded first.
void walk_tree(const std::string& root, const std::vector<path_filter>& filters, walk_callback callback, void* context,
               cmd_params* options, int32 levels);
void walk_tree_env_w(const std::wstring& root, const std::vector<path_filter>& filters, walk_callback callback,
                     void* context, cmd_params* options, int32 levels);

// Appends the path, then expands its folder wildcards until nothing changes.
bool expand_path_wildcards(const char* path, std::vector<std::string>& out);
bool expand_path_wildcards_w(const wchar_t* path, std::vector<std::wstring>& out);
bool print_expanded_paths(const char* path, std::ostream& out);

}  // namespace jxportdir
