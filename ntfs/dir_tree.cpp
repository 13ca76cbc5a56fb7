// The directory-tree cache (nodes, the build over every record and the
// linking of children), the paths of an entry and the child lookup by name.
#include <algorithm>

#include "fileio/text_conversions.h"
#include "ntfs/path_lookup.h"
#include "ntfs/volume_children.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"
#include "util/name_case.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
const ulong64 ROOT_ENTRY = 5;

bool read_names(CNtfs& volume, ulong64 entry, byte_array& record, dir_entry_map& names) {
  ulong64 position;
  if (!volume.read_file_record(entry, record, position)) return false;
  return volume.collect_file_names(names, entry, record.data(), uint32(record.size()), false, name_folder());
}

// The paths of entry below the root; chain: the entries climbed so far.
// reached: the parent reference of the name the climb came up by (all ones
// for the entry itself); a folder whose record has moved on from it (the
// one rule, parent_names_folder) holds no path of that name, as the walk
// prints none.
bool climb_paths(CNtfs& volume, ulong64 entry, ulong64 reached, const std::vector<std::wstring>& names,
                 std::vector<std::wstring>& paths, std::vector<ulong64>& chain) {
  entry &= ENTRY_MASK;
  if (chain.size() >= DIR_TREE_MAX_DEPTH || std::find(chain.begin(), chain.end(), entry) != chain.end()) return false;
  byte_array record;
  dir_entry_map found;
  if (!read_names(volume, entry, record, found) || found.empty()) return false;
  if (reached != ~0ull && !name_folder::of_record(entry, byte_span(record)).holds(reached)) return false;
  chain.push_back(entry);
  for (const auto& kv : found) {
    std::vector<std::wstring> copy = names;
    copy.push_back(kv.second.m_wname);
    if ((kv.second.m_parent & ENTRY_MASK) != ROOT_ENTRY) {
      climb_paths(volume, kv.second.m_parent, kv.second.m_parent, copy, paths, chain);
      continue;
    }
    std::wstring path;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
      if (*it == L".") continue;
      path += *it;
      path += L'\\';
    }
    paths.push_back(path);
  }
  chain.pop_back();
  return true;
}

}  // namespace

std::string fold_name(const name_case_fold& fold, const std::wstring& name) { return wide_to_utf8(fold.folded(name)); }

dir_tree_node::dir_tree_node(ulong64 inode, const dir_entry_map& names, byte is_directory, byte deleted,
                             bool with_names)
    : m_inode(inode), m_is_directory(is_directory), m_deleted(deleted) {
  for (const auto& kv : names) {
    m_parents.insert(kv.second.m_parent);
    if (with_names) m_names.emplace_back(kv.second.m_wname, kv.second.m_parent);
  }
  if (m_parents.empty()) m_parents.insert(0);
}

dir_tree_node::dir_tree_node(ulong64 inode, const std::set<ulong64>& parents, byte is_directory, byte deleted)
    : m_inode(inode), m_parents(parents), m_is_directory(is_directory), m_deleted(deleted) {
  if (m_parents.empty()) m_parents.insert(0);
}

void dir_tree_node::reset() { *this = dir_tree_node(); }

dir_tree_node* insert_tree_node(dir_tree_map& map, dir_tree_node* node) {
  auto ins = map.emplace(node->m_inode, node);
  if (!ins.second) delete node;
  return ins.first->second;
}

void delete_tree_nodes(dir_tree_map& map) {
  for (auto& kv : map) delete kv.second;
  map.clear();
}

void CNtfs::clear_tree_cache() {
  delete_tree_nodes(m_dir_nodes);
  delete_tree_nodes(m_file_nodes);
}

namespace {

bool stop_asked(const std::atomic<bool>* running) { return running && !running->load(std::memory_order_relaxed); }

}  // namespace

bool CNtfs::build_tree_nodes(ulong64& current, ulong64& total, dir_tree_map& dirs, dir_tree_map& files) {
  std::atomic<ulong64> shared(current);
  const bool built = build_tree_nodes(shared, total, dirs, files, nullptr);
  current = shared;
  return built;
}

bool CNtfs::build_tree_nodes(std::atomic<ulong64>& current, ulong64& total, dir_tree_map& dirs, dir_tree_map& files,
                             const std::atomic<bool>* running) {
  current = 0;
  ulong64 records = get_record_count();
  if (m_use_memory_mft && get_mft_record_size()) records = m_memory_mft.size() / get_mft_record_size();
  if (total == 0) total = records;
  byte_array record;
  dir_entry_map names;
  for (ulong64 n = 0; n < records; ++n, ++current) {
    if (stop_asked(running)) return false;
    ulong64 position;
    int32 kind;
    if (!read_record_fixed(record, position, kind, n) || record.empty()) continue;
    const byte_span r(record);
    if (!r.matches(0, "FILE", 4)) continue;
    if (!collect_file_names(names, n, record.data(), uint32(record.size()), false, name_folder())) names.clear();
    const uint32 flags = r.u16(MFT_REC_FLAGS);
    dir_tree_node* node = new dir_tree_node(n, names, (flags & MFT_REC_FLAG_DIRECTORY) ? 1 : 0,
                                            (flags & MFT_REC_FLAG_IN_USE) ? 0 : 1, false);
    node->m_sequence = r.u16(MFT_REC_SEQUENCE);
    insert_tree_node(node->m_is_directory ? dirs : files, node);
  }
  return !dirs.empty();
}

bool link_tree_children(ulong64& current, ulong64& total, dir_tree_map& dirs, dir_tree_map& files) {
  std::atomic<ulong64> shared(current);
  const bool linked = link_tree_children(shared, total, dirs, files, nullptr);
  current = shared;
  return linked;
}

namespace {

// The directory node a parent reference names (see link_tree_children), or
// null: entry 0, no directory of that number, or one whose record has moved
// on to another entry since.
dir_tree_node* linked_parent(const dir_tree_map& dirs, ulong64 ref) {
  if ((ref & ENTRY_MASK) == 0) return nullptr;
  const auto d = dirs.find(ref & ENTRY_MASK);
  if (d == dirs.end()) return nullptr;
  const dir_tree_node& dir = *d->second;
  return parent_names_folder(ref, ref & ENTRY_MASK, ushort16(dir.m_sequence), !dir.m_deleted) ? d->second : nullptr;
}

}  // namespace

bool link_tree_children(std::atomic<ulong64>& current, ulong64& total, dir_tree_map& dirs, dir_tree_map& files,
                        const std::atomic<bool>* running) {
  if (dirs.empty()) return false;
  if (total == 0) total = dirs.size() + files.size();
  for (dir_tree_map* map : {&dirs, &files}) {
    for (const auto& kv : *map) {
      if (stop_asked(running)) return false;
      for (ulong64 ref : kv.second->m_parents)
        if (dir_tree_node* parent = linked_parent(dirs, ref)) parent->m_children.insert(kv.first);
    }
    ++current;
  }
  return true;
}

bool CNtfs::build_directory_tree(ulong64& current, ulong64& total) {
  std::atomic<ulong64> shared_current(current), shared_total(total);
  const bool built = build_directory_tree(shared_current, shared_total, nullptr);
  current = shared_current;
  total = shared_total;
  return built;
}

bool CNtfs::build_directory_tree(std::atomic<ulong64>& current, std::atomic<ulong64>& total,
                                 const std::atomic<bool>* running) {
  // The node pass counts every record, the link pass its two maps: a
  // caller's estimate is replaced, so that current reaches total only at the
  // very end.
  ulong64 records = get_record_count();
  if (m_use_memory_mft && get_mft_record_size()) records = m_memory_mft.size() / get_mft_record_size();
  current = 0;
  total = records + 2;
  clear_tree_cache();
  ulong64 node_total = total;
  bool ok = build_tree_nodes(current, node_total, m_dir_nodes, m_file_nodes, running) &&
            link_tree_children(current, node_total, m_dir_nodes, m_file_nodes, running);
  delete_tree_nodes(m_file_nodes);
  // A build that was stopped leaves no half cache behind.
  if (stop_asked(running)) {
    clear_tree_cache();
    ok = false;
  }
  return ok;
}

bool CNtfs::get_all_paths(ulong64 entry, std::vector<std::wstring> names, std::vector<std::wstring>& paths) {
  std::vector<ulong64> chain;
  return climb_paths(*this, entry, ~0ull, names, paths, chain);
}

bool CNtfs::get_all_paths_narrow(ulong64 entry, const std::vector<std::string>& names,
                                 std::vector<std::string>& paths) {
  std::vector<std::wstring> wide;
  for (const std::string& n : names) wide.push_back(utf8_to_wide(n));
  paths.clear();
  std::vector<std::wstring> found;
  if (!get_all_paths(entry, wide, found)) return false;
  for (const std::wstring& p : found) paths.push_back(wide_to_utf8(p));
  return true;
}

bool CNtfs::get_name_and_parent_name(ulong64 entry, std::wstring& name, std::wstring& parent_name) {
  name.clear();
  parent_name.clear();
  byte_array record;
  dir_entry_map names;
  if (!read_names(*this, entry, record, names) || names.empty()) return false;
  name = names.begin()->second.m_wname;
  // The folder the name lies in, when its record has not moved on.
  const ulong64 parent = names.begin()->second.m_parent;
  dir_entry_map parent_names;
  if (read_names(*this, parent & ENTRY_MASK, record, parent_names) && !parent_names.empty() &&
      name_folder::of_record(parent, byte_span(record)).holds(parent))
    parent_name = parent_names.begin()->second.m_wname;
  return true;
}

bool CNtfs::get_name_and_parent_name(ulong64 entry, std::string& name, std::string& parent_name) {
  std::wstring wide_name, wide_parent;
  if (!get_name_and_parent_name(entry, wide_name, wide_parent)) return false;
  name = wide_to_utf8(wide_name);
  parent_name = wide_to_utf8(wide_parent);
  return true;
}

bool CNtfs::find_child_by_name(ulong64 directory, const std::wstring& name, ulong64& child) {
  if (name.empty()) return false;
  volume_children source(*this, false);
  std::vector<path_request> one(1);
  one[0].m_path = name;
  look_up_paths(source, one, nullptr, nullptr, directory);
  if (!one[0].m_found) return false;
  child = one[0].m_entry;
  return true;
}

bool CNtfs::find_child_by_name(ulong64 directory, const std::string& name, ulong64& child) {
  return find_child_by_name(directory, utf8_to_wide(name), child);
}

bool has_folder_pair(CNtfs* volume, const std::wstring& first, const std::wstring& second) {
  ulong64 folder = 0, child = 0;
  return volume && volume->find_child_by_name(ROOT_ENTRY, first, folder) &&
         volume->find_child_by_name(folder, second, child);
}

bool has_users_public_folder(CNtfs* volume) { return has_folder_pair(volume, L"Users", L"Public"); }

bool has_default_user_folder(CNtfs* volume) {
  return has_folder_pair(volume, L"documents and settings", L"Default User");
}

namespace {

// A fresh build of both caches for the deleted-entry collectors; total is
// the record count + 4 (two build passes, two collecting passes).
bool rebuild_for_collectors(CNtfs& volume, ulong64& current, ulong64& total) {
  total = volume.get_record_count() + 4;
  current = 0;
  volume.clear_tree_cache();
  return volume.build_tree_nodes(current, total, volume.m_dir_nodes, volume.m_file_nodes) &&
         link_tree_children(current, total, volume.m_dir_nodes, volume.m_file_nodes);
}

// Visits the deleted nodes of both caches, directories first; current grows
// after each map.
template <typename Visit>
void visit_deleted_nodes(CNtfs& volume, ulong64& current, Visit visit) {
  for (const dir_tree_map* map : {&volume.m_dir_nodes, &volume.m_file_nodes}) {
    for (const auto& kv : *map)
      if (kv.second->m_deleted) visit(*kv.second);
    ++current;
  }
}

// A node none of whose parent references names a folder it can be linked
// to: it has no name, or each folder it names is gone (its record reused or
// its sequence number moved on).
bool is_orphan(const dir_tree_map& dirs, const dir_tree_node& node) {
  for (ulong64 ref : node.m_parents)
    if (linked_parent(dirs, ref)) return false;
  return true;
}

}  // namespace

bool CNtfs::collect_orphan_nodes(ulong64& current, ulong64& total, std::map<ulong64, dir_tree_node>& orphans) {
  orphans.clear();
  if (!rebuild_for_collectors(*this, current, total)) return false;
  visit_deleted_nodes(*this, current, [&](const dir_tree_node& node) {
    if (is_orphan(m_dir_nodes, node)) orphans.emplace(node.m_inode, node);
  });
  return !orphans.empty();
}

bool CNtfs::collect_deleted_by_parent(ulong64& current, ulong64& total,
                                      std::multimap<ulong64, dir_tree_node>& by_parent,
                                      std::map<ulong64, dir_tree_node>& orphans) {
  by_parent.clear();
  orphans.clear();
  if (!rebuild_for_collectors(*this, current, total)) return false;
  visit_deleted_nodes(*this, current, [&](const dir_tree_node& node) {
    if (is_orphan(m_dir_nodes, node)) {
      orphans.emplace(node.m_inode, node);
      return;
    }
    for (ulong64 ref : node.m_parents)
      if (linked_parent(m_dir_nodes, ref)) by_parent.emplace(ref & ENTRY_MASK, node);
  });
  return !by_parent.empty() || !orphans.empty();
}
