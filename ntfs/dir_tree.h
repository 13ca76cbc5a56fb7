// Paths and the directory-tree cache: textual paths to MFT entries (and the
// directory that holds them), entries back to all their paths, and the
// per-volume cache of directory nodes (CNtfs::m_dir_nodes, m_file_nodes).
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ntfs/file_entry.h"
#include "ntfs/name_folder.h"
#include "util/jx_types.h"

class CNtfs;
class cmd_params;
class name_case_fold;
enum class path_stop : byte;  // ntfs/path_lookup.h

// Bounds of the climbs: parents above an entry, and link restarts of one
// resolution.
const uint32 DIR_TREE_MAX_DEPTH = 256;
const uint32 PATH_MAX_LINK_RESTARTS = 32;

// One name a child has in a folder, kept in the folder's node.
struct cached_child {
  ulong64 m_entry = 0;
  std::wstring m_name;
  bool m_directory = false;
  bool m_in_use = true;
  bool m_no_record = false;  // named by the index, no record in its slot
};

struct dir_tree_node {
  ulong64 m_inode = 0;
  std::set<ulong64> m_parents;  // whole parent references; {0} without a name
  byte m_is_directory = 0;
  byte m_deleted = 0;
  std::set<ulong64> m_children;
  std::vector<std::pair<std::wstring, ulong64>> m_names;  // each name, its whole parent reference
  // The names the children have in this folder, once the path lookup has
  // read them (m_children_named).
  std::vector<cached_child> m_child_list;
  bool m_children_named = false;
  // The record's sequence number (links compare it with the children's
  // parent references).
  uint32 m_sequence = 0;

  dir_tree_node() = default;
  // From the entry's names (with_names: also m_names).
  dir_tree_node(ulong64 inode, const dir_entry_map& names, byte is_directory, byte deleted, bool with_names);
  // From a ready parent set.
  dir_tree_node(ulong64 inode, const std::set<ulong64>& parents, byte is_directory, byte deleted);
  void reset();
};

typedef std::map<ulong64, dir_tree_node*> dir_tree_map;

// Inserts node under its entry number unless one is there (then node is
// deleted); returns the node kept.
dir_tree_node* insert_tree_node(dir_tree_map& map, dir_tree_node* node);
void delete_tree_nodes(dir_tree_map& map);

// Links every node into the child set of the directory node its parent
// references name (parent_names_folder).
bool link_tree_children(ulong64& current, ulong64& total, dir_tree_map& dirs, dir_tree_map& files);
// The same with a shared counter; stops (false) before the next node once
// *running turns false.
bool link_tree_children(std::atomic<ulong64>& current, ulong64& total, dir_tree_map& dirs, dir_tree_map& files,
                        const std::atomic<bool>* running);

// The key of a name or path segment under a folding (a volume's
// CNtfs::name_fold, the one every lookup of its names uses), as UTF-8.
std::string fold_name(const name_case_fold& fold, const std::wstring& name);

// Drops the device part of a shadow-copy path (the global-root shadow-copy
// device and its copy number) or of a snapshot device path (its first 47
// characters, "\\.\snapid_" and the identifiers): the path becomes the
// rest, from its first backslash on. Other paths stay as they are.
void prepare_path(std::wstring& path);

// Path to entry and the entry of the folder holding it, looked up
// (look_up_paths) over the volume's indexes through its folder cache; of
// several entries the path names, the lowest. path is prepared in place
// (device prefixes of shadow copies and snapshots dropped). Lines go to
// sink's debug log. why, when given, gets what stopped the walks on the
// way of a path that names nothing (ntfs/path_lookup.h).
bool resolve_path(ulong64& entry, ulong64& parent, std::wstring& resolved, CNtfs* volume, std::wstring& path,
                  bool follow_links, cmd_params* sink, path_stop* why = nullptr);
bool find_inode_by_path(ulong64& entry, ulong64& parent, std::string& resolved, CNtfs* volume, std::string& path,
                        bool follow_links, cmd_params* sink, path_stop* why = nullptr);
// "Users\Public" and "documents and settings\Default User" below the root.
bool has_users_public_folder(CNtfs* volume);
bool has_default_user_folder(CNtfs* volume);
// A child named first in the root and one named second in that child.
bool has_folder_pair(CNtfs* volume, const std::wstring& first, const std::wstring& second);
