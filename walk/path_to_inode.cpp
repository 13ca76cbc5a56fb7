// A path resolved to an entry: on a volume through its directory indexes,
// on an exported $MFT through a tree of every entry built from the records'
// names and parent references. Also the paths of folder targets as the walk
// prints them.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/path_lookup.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"
#include "util/console_status.h"
#include "walk/entry_walk.h"
#include "walk/record_children.h"

namespace {

const ulong64 ENTRY_BITS = 0x0000FFFFFFFFFFFFull;
const ulong64 ROOT_ENTRY = 5;
const uint32 RECORD_IS_DIRECTORY = 0x0002;
// Status lines of the tree building go out every this many steps.
const ulong64 PROGRESS_STEP = 37;
// A pass over every record looks at the run's stop every this many records.
const ulong64 STOP_STEP = 4096;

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

}  // namespace

bool held_record_count(mft_entries_ctx& ctx, ulong64& count) {
  mft_entry_info mft;
  if (!mft.parse(ctx, 0, false)) return false;
  const ulong64 size = mft_data_size(mft);
  if (size == 0) return false;
  const ulong64 record = ctx.get_record_size();
  count = size / record;
  // The size is the disk's word: no more records than the source holds.
  if (ctx.m_mft_fileio)
    count = std::min<ulong64>(count, ctx.mft_file_size() / record);
  else if (ctx.m_ntfs)
    count = std::min<ulong64>(count, ctx.m_ntfs->get_record_count());
  return true;
}

namespace {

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
  if (!ctx.m_mft_fileio) return false;
  ctx.m_dir_path = path;
  ctx.m_indx_path = wide_to_utf8(path);
  entry = ROOT_ENTRY;
  if (path == L".") return true;
  record_children source(ctx, record_children::records::in_use);
  if (!source.build()) return false;
  std::vector<path_request> one(1);
  one[0].m_path = path;
  one[0].m_follow_links = one[0].m_follow_last = true;
  look_up_paths(source, one, &ctx);
  if (!one[0].m_found) return false;
  entry = one[0].m_entry;
  byte_array record;
  uint32 own = 0;
  bool baad = false;
  if (ctx.read_record(record, baad, entry) && byte_span(record).read_u16(MFT_REC_SEQUENCE, own))
    sequence = ushort16(own);
  return true;
}

// Record n's flags, read where the chunk holds it, for a pass over every
// record; the progress line said now and then. False when the record does
// not read.
bool pass_record_flags(mft_entries_ctx& ctx, ulong64 n, ulong64 count, byte_array& spare, uint32& flags) {
  if (ctx.m_progress && n % PROGRESS_STEP == 0)
    print_status("analyzing entry %llu of %llu", (unsigned long long)n, (unsigned long long)count);
  byte_span record;
  bool baad = false;
  flags = 0;
  return ctx.read_record_view(record, spare, baad, n) && record.read_u16(MFT_REC_FLAGS, flags);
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
  ulong64 count = 0;
  if (!held_record_count(ctx, count)) return false;
  if (ctx.m_record_count == 0) ctx.m_record_count = count;

  std::wstring name;
  std::set<ulong64> parents;
  std::vector<std::pair<ulong64, std::wstring>> folder_names;
  for (ulong64 n = 0; n < count; ++n) {
    if (n % STOP_STEP == 0 && ctx.stop_asked()) {
      files.clear();
      dirs.clear();
      clear_progress_line(ctx);
      return false;
    }
    uint32 flags = 0;
    ushort16 sequence = 0;
    if (!read_entry_name_info(name, parents, flags, sequence, folder_names, n, ctx)) continue;
    if (ctx.m_progress && n % PROGRESS_STEP == 0)
      print_status("analyzing entry %llu of %llu", (unsigned long long)n, (unsigned long long)count);
    const bool dir = (flags & RECORD_IS_DIRECTORY) != 0;
    if (!dir && dirs_only) continue;
    const auto added =
        (dir ? dirs : files).emplace(entry_key(n, sequence), carved_node(n, sequence, parents, name, flags));
    if (added.second) added.first->second.m_folder_names.swap(folder_names);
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

void make_folder_target(folder_target& target, ulong64 entry, uint32 depth, mft_entries_ctx& ctx) {
  target = folder_target();
  target.m_depth = depth;
  entry &= ENTRY_BITS;
  if (entry == ROOT_ENTRY) return;
  std::wstring name;
  std::set<ulong64> parents;
  uint32 flags = 0;
  ushort16 sequence = 0;
  std::map<ulong64, carved_node> cache;
  parent_climb climb;
  if (read_entry_name_info(name, parents, flags, sequence, entry, ctx) &&
      climb_parent_reference(climb, *parents.begin(), ctx, cache)) {
    for (auto it = climb.m_names.rbegin(); it != climb.m_names.rend(); ++it)
      if (shows_in_path(*it)) target.m_pieces.push_back(fold_name(ctx.m_name_fold, *it));
    if (shows_in_path(name)) target.m_pieces.push_back(fold_name(ctx.m_name_fold, name));
    return;
  }
  target.m_by_entry = true;
  target.m_entry = entry;
}

std::vector<bool> folders_print_at(const std::vector<std::vector<std::string>>& paths, mft_entries_ctx& ctx) {
  std::vector<bool> found(paths.size(), false);
  // Each folder's parent is where the rest of its pieces lead.
  std::vector<folder_target> parents(paths.size());
  size_t left = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty()) continue;
    parents[i].m_pieces.assign(paths[i].begin(), paths[i].end() - 1);
    ++left;
  }
  ulong64 count = 0;
  if (left == 0 || !held_record_count(ctx, count)) return found;
  std::map<ulong64, carved_node> cache;
  parent_climb climb;
  byte_array spare;
  std::wstring name;
  std::set<ulong64> parents_of;
  std::vector<size_t> named;
  for (ulong64 n = 0; n < count && left; ++n) {
    // A stopped run looks no further: what is not found yet is not.
    if (n % STOP_STEP == 0 && ctx.stop_asked()) break;
    // Only folders are parsed for their names.
    uint32 flags = 0;
    if (!pass_record_flags(ctx, n, count, spare, flags) || !(flags & RECORD_IS_DIRECTORY)) continue;
    ushort16 sequence = 0;
    if (!read_entry_name_info(name, parents_of, flags, sequence, n, ctx)) continue;
    const std::string folded = fold_name(ctx.m_name_fold, name);
    named.clear();
    for (size_t i = 0; i < paths.size(); ++i)
      if (!found[i] && !paths[i].empty() && paths[i].back() == folded) named.push_back(i);
    for (auto reference = parents_of.begin(); !named.empty() && reference != parents_of.end(); ++reference) {
      if (!climb_parent_reference(climb, *reference, ctx, cache)) continue;
      for (size_t k = 0; k < named.size();) {
        if (folder_target_holds(parents[named[k]], climb, ctx.m_name_fold)) {
          found[named[k]] = true;
          --left;
          named.erase(named.begin() + long(k));
        } else {
          ++k;
        }
      }
    }
  }
  clear_progress_line(ctx);
  return found;
}
