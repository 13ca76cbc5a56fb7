// A path resolved to an entry: on a volume through its directory indexes,
// on an exported $MFT through a tree of every entry built from the records'
// names and parent references.
#include <algorithm>
#include <set>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/ntfs.h"
#include "util/console_status.h"
#include "util/text_case.h"
#include "walk/entry_walk.h"

namespace {

const ulong64 ENTRY_BITS = 0x0000FFFFFFFFFFFFull;
const ulong64 ROOT_ENTRY = 5;
const uint32 RECORD_IN_USE = 0x0001;
const uint32 RECORD_IS_DIRECTORY = 0x0002;
// Status lines of the tree building go out every this many steps.
const ulong64 PROGRESS_STEP = 37;

ulong64 entry_key(ulong64 entry, ushort16 sequence) { return ulong64(sequence) << 48 | (entry & ENTRY_BITS); }

// Adds key to the children of the directory each parent reference of node
// names, when dirs holds it.
void link_to_parents(ulong64 key, const carved_node& node, entry_node_map& dirs) {
  for (ulong64 parent : node.m_parents) {
    const auto found = dirs.find(parent);
    if (found != dirs.end()) found->second.m_children.insert(key);
  }
}

// One pass of the linking: the directories themselves, or the files.
void link_map(entry_node_map& nodes, entry_node_map& dirs, mft_entries_ctx& ctx, bool directories) {
  const int total = int(std::min<size_t>(nodes.size(), 0x7FFFFFFF));
  int position = 0;
  for (const auto& kv : nodes) {
    link_to_parents(kv.first, kv.second, dirs);
    if (ctx.m_progress && position % PROGRESS_STEP == 0) {
      if (directories)
        print_status("building dir tree %d of %d", position, total);
      else
        print_status("adding files to tree %d of %d", position, total);
    }
    ++position;
  }
  clear_progress_line(ctx);
}

// The child of dir whose lower-cased name is piece, found in nodes (one in
// use before a deleted one); null when there is none.
const carved_node* find_child(const carved_node& dir, const std::wstring& piece, const entry_node_map& nodes) {
  std::wstring name;
  const carved_node* deleted = nullptr;
  for (ulong64 child : dir.m_children) {
    const auto found = nodes.find(child);
    if (found == nodes.end()) continue;
    name = found->second.m_wname;
    if (to_lower_w(name) != piece) continue;
    if (found->second.m_flags & RECORD_IN_USE) return &found->second;
    if (!deleted) deleted = &found->second;
  }
  return deleted;
}

const carved_node* root_of(const entry_node_map& dirs) {
  const auto root = dirs.lower_bound(entry_key(ROOT_ENTRY, 0));
  if (root == dirs.end() || (root->first & ENTRY_BITS) != ROOT_ENTRY) return nullptr;
  return &root->second;
}

// The walk down an exported $MFT's tree.
bool resolve_in_exported_mft(ulong64& entry, ushort16& sequence, const std::wstring& path, mft_entries_ctx& ctx) {
  ctx.m_dir_path = path;
  ctx.m_indx_path = wide_to_utf8(path);
  std::vector<std::wstring> pieces;
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find(L'/', start);
    if (slash == std::wstring::npos) slash = path.size();
    if (slash > start) pieces.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  if (pieces.empty()) return false;
  entry = ROOT_ENTRY;
  if (pieces.size() == 1 && pieces[0] == L".") return true;
  // A drive letter stands for the root; a path of nothing else names no file.
  const size_t first = pieces[0].size() >= 2 && pieces[0][1] == L':' ? 1 : 0;
  if (first >= pieces.size()) return false;

  entry_node_map files, dirs;
  if (!collect_entries(files, dirs, ctx, false) || !build_dir_tree(dirs, files, ctx)) return false;
  const carved_node* current = root_of(dirs);
  for (size_t i = first; current && i < pieces.size(); ++i) {
    std::wstring piece = pieces[i];
    to_lower_w(piece);
    const bool last = i + 1 == pieces.size();
    current = find_child(*current, piece, last ? files : dirs);
  }
  if (!current) return false;
  entry = current->m_number;
  sequence = current->m_sequence;
  return true;
}

bool resolve_opened(ulong64& entry, ushort16& sequence, const std::wstring& path, mft_entries_ctx& ctx) {
  if (!ctx.open_source() || !ctx.is_source_open()) return false;
  if (ctx.m_ntfs) {
    ulong64 parent = 0;
    std::wstring resolved, prepared = path;
    if (!resolve_path(entry, parent, resolved, ctx.m_ntfs, prepared, true, &ctx)) return false;
    ctx.m_dir_path = resolved + L"\\";
    ctx.m_indx_path = wide_to_utf8(ctx.m_dir_path);
    return true;
  }
  if (ctx.m_mft_fileio) return resolve_in_exported_mft(entry, sequence, path, ctx);
  return false;
}

}  // namespace

bool resolve_path_to_inode(ulong64& entry, ushort16& sequence, const std::wstring& path, mft_entries_ctx& ctx,
                           bool release) {
  const bool resolved = resolve_opened(entry, sequence, path, ctx);
  if (release) ctx.release_source();
  return resolved;
}

bool collect_entries(entry_node_map& files, entry_node_map& dirs, mft_entries_ctx& ctx, bool dirs_only) {
  files.clear();
  dirs.clear();
  mft_entry_info mft;
  if (!mft.parse(ctx, 0, false)) return false;
  const ulong64 size = mft_data_size(mft);
  if (size == 0) return false;
  const ulong64 record = ctx.get_record_size();
  ulong64 count = size / record;
  // The size is the disk's word: no more records than the source holds.
  if (ctx.m_mft_fileio)
    count = std::min<ulong64>(count, ulong64(ctx.m_mft_fileio->get_size()) / record);
  else if (ctx.m_ntfs)
    count = std::min<ulong64>(count, ctx.m_ntfs->get_record_count());
  if (ctx.m_record_count == 0) ctx.m_record_count = count;

  std::wstring name;
  std::set<ulong64> parents;
  for (ulong64 n = 0; n < count; ++n) {
    uint32 flags = 0;
    ushort16 sequence = 0;
    if (!read_entry_name_info(name, parents, flags, sequence, n, ctx)) continue;
    if (ctx.m_progress && n % PROGRESS_STEP == 0)
      print_status("analyzing entry %llu of %llu", (unsigned long long)n, (unsigned long long)count);
    const bool dir = (flags & RECORD_IS_DIRECTORY) != 0;
    if (!dir && dirs_only) continue;
    (dir ? dirs : files).emplace(entry_key(n, sequence), carved_node(n, sequence, parents, name, flags));
  }
  clear_progress_line(ctx);
  return true;
}

bool build_dir_tree(entry_node_map& dirs, entry_node_map& files, mft_entries_ctx& ctx) {
  if (dirs.empty()) return false;
  link_map(dirs, dirs, ctx, true);
  link_map(files, dirs, ctx, false);
  return true;
}

bool exported_mft_tree::build(mft_entries_ctx& ctx) {
  return collect_entries(m_files, m_dirs, ctx, false) && build_dir_tree(m_dirs, m_files, ctx) && root_of(m_dirs);
}

const carved_node* exported_mft_tree::find(const std::wstring& path, bool files_too) const {
  std::vector<std::wstring> pieces;
  bool from_root = false;
  split_path_segments(path, pieces, from_root);
  const carved_node* current = root_of(m_dirs);
  const size_t first = !pieces.empty() && pieces[0].size() >= 2 && pieces[0][1] == L':' ? 1 : 0;
  for (size_t i = first; current && i < pieces.size(); ++i) {
    std::wstring piece = pieces[i];
    to_lower_w(piece);
    const carved_node* file = files_too && i + 1 == pieces.size() ? find_child(*current, piece, m_files) : nullptr;
    current = file ? file : find_child(*current, piece, m_dirs);
  }
  return current;
}

void exported_mft_tree::folders_below(const carved_node& folder, uint32 levels, const std::wstring& base,
                                      std::map<ulong64, std::wstring>& out) const {
  out[folder.m_number] = base;
  std::set<ulong64> visited = {folder.m_number};
  std::vector<std::pair<const carved_node*, std::wstring>> level = {{&folder, base}};
  for (uint32 depth = 0; depth < levels && !level.empty(); ++depth) {
    std::vector<std::pair<const carved_node*, std::wstring>> next;
    for (const auto& dir : level)
      for (ulong64 child : dir.first->m_children) {
        const auto found = m_dirs.find(child);
        // Folders in use only, as a volume's indexes list them.
        if (found == m_dirs.end() || !(found->second.m_flags & RECORD_IN_USE) ||
            !visited.insert(found->second.m_number).second)
          continue;
        const std::wstring path = dir.second + found->second.m_wname + L"\\";
        out[found->second.m_number] = path;
        next.emplace_back(&found->second, path);
      }
    level.swap(next);
  }
}
