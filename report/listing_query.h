// Questions about a volume's directory tree answered with the listing
// engine, without writing a listing: the directories below a directory, what
// a path with "\*" expands to, the files below a path, the items of a tree
// with given extensions, the user-profile folders, the paths of an entry;
// and a listing context that asks the same of the host or of an image.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "report/dir_listing.h"
#include "util/byte_array.h"
#include "util/jx_types.h"
#include "util/path_filter.h"

class CNtfs;
class cmd_params;

// One directory found: its record (fixed up; empty where none was read),
// its path and its entry number.
struct dir_record_entry {
  byte_array m_record;
  std::wstring m_path;
  ulong64 m_entry = 0;
};

// The directory entry and the directories below it, levels + 1 levels deep
// (levels 0: its direct subdirectories), keyed by entry number. Paths are
// base, "\" and the directory's path from the root, each ending in "\". A
// directory is visited once, however often the tree leads back to it. True
// when the map holds a directory.
bool resolve_path_entries(std::map<ulong64, dir_record_entry>& out, ulong64 entry, uint32 levels, CNtfs* volume,
                          const std::wstring& base);

// The targets of a path with "\*" (the first one): every subdirectory of the
// folder before it, with the text after "\*\" appended (such a target must
// resolve, unless it holds a further "\*"). Without "\*": the path itself
// (entry, or the path resolved when entry is 0). Keyed by the target's entry.
bool expand_wildcard_path(std::map<ulong64, dir_record_entry>& map, ulong64 entry, const std::wstring& path,
                          CNtfs* volume, cmd_params* options);
// Expands until no target holds "\*"; false when the first expansion fails
// or gives nothing.
bool expand_all_wildcards(std::map<ulong64, dir_record_entry>& map, const std::wstring& path, CNtfs* volume,
                          cmd_params* options);

// The items of the tree below the directory, breadth first, depth levels
// (1: its own entries). With an extension list ("txt bin", neither empty nor
// "*") only files whose name's extension (util/name_extension), lowered, is
// one of the list's words are kept.
bool collect_tree_items(CNtfs* volume, const std::wstring& path, ulong64 dir_entry, listing_set& out,
                        bool include_streams, int32 depth, const std::string& extensions);
// The same below a path (resolved, links followed).
bool collect_tree_items_by_path(CNtfs* volume, const std::string& path, listing_set& out, int32 depth,
                                const std::string& extensions, cmd_params* options);
// The same under every path of the entry, joined.
bool collect_tree_items_for_entry(CNtfs* volume, ulong64 entry, listing_set& out, int32 depth,
                                  const std::string& extensions);

// "\users" (new layout) or else "\documents and settings".
bool find_profiles_root(std::wstring& path, ulong64& entry, bool& new_layout, CNtfs* volume, cmd_params* options);
// The profiles root and the folders below it; with a file name only those
// whose index holds a file of that name (ignoring case). Returns the count.
uint32 find_profile_folders(std::vector<std::string>& paths, std::vector<ulong64>& entries, bool& new_layout,
                            CNtfs* volume, const std::string& file_name, cmd_params* options);

// Entry number to path of every file below path (depth levels, -1: all),
// one path per entry, through the listing engine with the filter list.
bool collect_dir_listing(std::map<ulong64, std::wstring>& files, const std::wstring& path,
                         const std::vector<path_filter>& filters, int32 depth, CNtfs* volume);
bool collect_dir_listing_narrow(std::map<ulong64, std::string>& files, const std::string& path,
                                const std::vector<path_filter>& filters, int32 depth, CNtfs* volume);
// The listing callback of collect_dir_listing: data is its file map
// (std::map<ulong64, std::wstring>), args a listing_callback_args. Returns
// the number of files taken, 0 on a missing argument.
int collect_listing_callback(void* data, cmd_params* params, void* args);

// Opens the source as open_input_and_list does and returns the directories
// one level below the start entry (resolve_path_entries, levels 1, base
// "[root]").
bool open_input_and_collect_dirs(std::map<ulong64, dir_record_entry>& out, dolvern_opts& opts);

// Every path of entry on a volume opened by drive number (not -1), else on
// the source text, else on the device text (a device path when it starts
// with "\\\\", else a drive letter); each without trailing backslashes
// and prefixed by the device text, or "\" when it is empty.
bool get_entry_paths_on_source(const std::wstring& source, int32 drive, ulong64 volume_offset,
                               const std::wstring& device, ulong64 entry, std::vector<std::wstring>& paths);
bool get_entry_paths_on_source_narrow(const std::string& source, int32 drive, ulong64 volume_offset,
                                      const std::string& device, ulong64 entry, std::vector<std::string>& paths);
// The same over virtual-disk files (an offset of 0 or less: the first
// partition), prefixed by "\".
bool get_entry_paths_on_disk_images(const std::vector<std::wstring>& files, long64 volume_offset, ulong64 entry,
                                    std::vector<std::wstring>& paths);
bool is_directory_on_source(const std::wstring& source, int32 drive, ulong64 volume_offset, const std::wstring& device,
                            ulong64 entry);

// A folder as a listing context shows it: display name (lower case, blanks
// as "_", "[root]" for the root), last component and full path ("/"
// separators).
struct path_node {
  std::string m_display_name;
  std::string m_last_component;
  std::string m_full_path;
  void set(const std::string& path);
};

// Directory questions over the host's file system (no image path) or an
// NTFS image, with "/" as the separator.
class dirlist_context {
 public:
  bool m_ready = false;
  bool m_volume_mode = false;
  std::unique_ptr<CNtfs> m_volume;
  cmd_params* m_options = nullptr;  // not owned

  dirlist_context(cmd_params* options, const std::string& image_path, ulong64 volume_offset);
  ~dirlist_context();
  dirlist_context(const dirlist_context&) = delete;
  dirlist_context& operator=(const dirlist_context&) = delete;
  bool is_directory(const std::string& path);
  // The subdirectories of path keyed by display name (the first of a name
  // wins).
  bool list_subdirectories(const std::string& path, std::map<std::string, path_node>& out);
  // Clears the flags and the options pointer and closes the volume.
  void reset();
};
