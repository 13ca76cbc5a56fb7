// One entry of a walk: its attributes, its selection and the paths of its
// names, climbed through the context's directory cache.
#include "walk/entry_walk.h"

#include <set>
#include <vector>

#include "ntfs/attribute_iter.h"
#include "ntfs/dir_tree.h"
#include "util/byte_span.h"
#include "util/cmd_params.h"
#include "walk/filter_entry.h"

const wchar_t* const PATH_CORRUPTED = L"<path corrupted>";

namespace {

const ulong64 ENTRY_BITS = 0x0000FFFFFFFFFFFFull;
const ulong64 ROOT_ENTRY = 5;
const uint32 RECORD_IN_USE = 0x0001;
const uint32 RECORD_IS_DIRECTORY = 0x0002;
// Parent paths kept for the rest of a walk; past this many, further ones
// are climbed each time.
const size_t CACHED_PATHS_MAX = 1u << 16;

// The smallest parent reference of a set (0 for an empty one).
ulong64 first_parent(const std::set<ulong64>& parents) { return parents.empty() ? 0 : *parents.begin(); }

// resolve_entry_path's climb, the folders passed into climb; read_records
// tells whether a directory was read from the source (else the path came
// from cached directories alone, which never change once cached, so it
// holds for the rest of the walk).
bool climb_to_root(std::wstring& path, ushort16& first_sequence, uint32& flags, uint32 ref_low, uint32 ref_high,
                   mft_entries_ctx& ctx, std::map<ulong64, carved_node>& cache, bool& read_records,
                   parent_climb& climb);

}  // namespace

bool compare_entry_key(ulong64 a, ulong64 b) {
  const ulong64 ea = a & ENTRY_BITS, eb = b & ENTRY_BITS;
  if (ea != eb) return ea < eb;
  return (a >> 48) < (b >> 48);
}

uint32 walk_record_attributes(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 entry, const byte* record,
                              uint32 length, uint32 first, bool all_lists, bool strict) {
  const byte_span bytes(record, length);
  const uint32 limit = ctx.get_record_size();
  bool listed = false;
  uint32 parsed = 0;
  // end: where the attribute the walk stands on ends.
  ulong64 pos = first, end = first;
  while (bytes.has(pos, 8) && end <= length) {
    const uint32 type = bytes.u32(pos + ATTR_H_TYPE);
    const uint32 attr_length = bytes.u32(pos + ATTR_H_LENGTH);
    if (type == 0xFFFFFFFFu || attr_length == 0 || attr_length > limit || !bytes.has(pos, attr_length)) break;
    bool has_list = false;
    if (!parse_attribute(info, ctx, entry, record, length, record + pos, has_list, false)) break;
    if (has_list && (all_lists || !(ctx.m_skip_unkept_attrs && ctx.m_skip_index_attrs))) listed = true;
    pos += attr_length;
    const uint32 next = bytes.u32(pos + ATTR_H_LENGTH);
    if (strict && next > length) {
      ++parsed;
      break;
    }
    end = pos + next;
    ++parsed;
  }
  if (listed) parse_attribute_list(info, ctx, entry, bytes, false);
  return parsed;
}

void cache_and_resolve_paths(mft_entry_info& info, mft_entries_ctx& ctx, bool by_entry_only) {
  const ulong64 n = info.m_entry;
  const ulong64 key = ulong64(info.m_sequence & 0xFFFF) << 48 | (n & ENTRY_BITS);
  if ((info.header_flags() & RECORD_IS_DIRECTORY) && !ctx.m_dir_cache.count(key)) {
    std::set<ulong64> parents;
    for (const auto& kv : info.m_parent_names) parents.insert(kv.first);
    ctx.m_dir_cache[key] =
        carved_node(n, ushort16(info.m_sequence), parents, pick_file_name(info.m_file_names, n), info.header_flags());
  }
  for (auto& kv : info.m_parent_names) {
    const ulong64 ref = by_entry_only ? kv.first & ENTRY_BITS : kv.first;
    const auto known = ctx.m_cached_paths.find(ref);
    if (known != ctx.m_cached_paths.end()) {
      kv.second.m_path = known->second.m_path;
      kv.second.m_under_folder = known->second.m_under_folder;
      kv.second.m_folder = known->second.m_folder;
      continue;
    }
    ushort16 sequence = 0;
    uint32 flags = 0;
    bool read_records = false;
    climb_to_root(kv.second.m_path, sequence, flags, uint32(ref), uint32(ref >> 32), ctx, ctx.m_dir_cache, read_records,
                  ctx.m_parent_climb);
    kv.second.m_folder = ctx.m_folder_targets.empty()
                             ? 0
                             : first_folder_target_holding(ctx.m_folder_targets, ctx.m_parent_climb, ctx.m_name_fold);
    kv.second.m_under_folder = kv.second.m_folder != 0;
    if (!read_records && ctx.m_cached_paths.size() < CACHED_PATHS_MAX)
      ctx.m_cached_paths.emplace(
          ref, mft_entries_ctx::climbed_path{kv.second.m_path, kv.second.m_under_folder, kv.second.m_folder});
  }
  info.m_path_resolved = true;
}

bool resolve_entry_path(std::wstring& path, ushort16& first_sequence, uint32& flags, uint32 ref_low, uint32 ref_high,
                        mft_entries_ctx& ctx, std::map<ulong64, carved_node>& cache) {
  bool read_records = false;
  parent_climb climb;
  return climb_to_root(path, first_sequence, flags, ref_low, ref_high, ctx, cache, read_records, climb);
}

bool climb_parent_reference(parent_climb& climb, ulong64 reference, mft_entries_ctx& ctx,
                            std::map<ulong64, carved_node>& cache) {
  std::wstring path;
  ushort16 first_sequence = 0;
  uint32 flags = 0;
  bool read_records = false;
  return climb_to_root(path, first_sequence, flags, uint32(reference), uint32(reference >> 32), ctx, cache,
                       read_records, climb);
}

namespace {

bool climb_to_root(std::wstring& path, ushort16& first_sequence, uint32& flags, uint32 ref_low, uint32 ref_high,
                   mft_entries_ctx& ctx, std::map<ulong64, carved_node>& cache, bool& read_records,
                   parent_climb& climb) {
  path.clear();
  climb.clear();
  read_records = false;
  first_sequence = 0;
  const ulong64 start = ulong64(ref_high) << 32 | ref_low;
  if (!ctx.is_source_open() || start == ~0ull) return false;
  flags = 0;
  // A directory met before holds the flags its record has.
  const auto known = cache.find(start);
  if (known != cache.end())
    flags = known->second.m_flags;
  else
    ctx.get_record_flags(flags, start);

  std::vector<std::wstring>& names = climb.m_names;
  std::set<ulong64> visited;
  ulong64 key = start, previous = start;
  bool reached = false, first_read = true;
  for (;;) {
    if ((key & ENTRY_BITS) == ROOT_ENTRY) {
      reached = true;
      break;
    }
    const auto hit = cache.find(key);
    if (hit != cache.end()) {
      names.push_back(hit->second.m_wname);
      climb.m_entries.push_back(key & ENTRY_BITS);
      key = first_parent(hit->second.m_parents);
    } else {
      debug_printf(&ctx, "... trying to resolve [next] parent subdir ...\n");
      read_records = true;
      std::wstring name;
      std::set<ulong64> parents;
      uint32 record_flags = 0;
      ushort16 sequence = 0;
      // A folder whose names cannot be read (its record, or the list that
      // holds them) is no more known than one without a name: marked.
      if (!read_entry_name_info(name, parents, record_flags, sequence, key & ENTRY_BITS, ctx)) {
        names.push_back(PATH_CORRUPTED);
        break;
      }
      if (!(record_flags & RECORD_IS_DIRECTORY)) {
        names.push_back(PATH_CORRUPTED);
        break;
      }
      // The one rule for which folder a name lies in (ntfs/dir_tree.h).
      const bool in_use = (record_flags & RECORD_IN_USE) != 0;
      if (!parent_names_folder(key, key & ENTRY_BITS, sequence, in_use)) {
        names.push_back(PATH_CORRUPTED);
        break;
      }
      if (!in_use && sequence) --sequence;
      if (ushort16(key >> 48) == 0) key |= ulong64(sequence) << 48;
      cache[key] = carved_node(key & ENTRY_BITS, sequence, parents, name, record_flags);
      names.push_back(name);
      climb.m_entries.push_back(key & ENTRY_BITS);
      if (first_read) {
        first_read = false;
        first_sequence = sequence;
      }
      visited.insert(key);
      key = first_parent(parents);
    }
    // No parent to go on to (a folder met before without a name), a loop.
    if ((key & ENTRY_BITS) == 0 || visited.count(key) || key == previous) {
      names.push_back(PATH_CORRUPTED);
      break;
    }
    // Every directory read or taken from the cache counts as visited, so a
    // loop through cached nodes ends too.
    visited.insert(previous);
    previous = key;
  }
  climb.m_reached = reached;
  path = L"[root]\\";
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!shows_in_path(*it)) continue;
    path += *it;
    path += L'\\';
  }
  return reached;
}

}  // namespace

void read_stream_heads(mft_entry_info& info, const mft_entries_ctx& ctx) {
  for (auto& kv : info.m_streams) read_stream_head(kv.second, ctx.m_ntfs, ctx.m_header_offset, ctx.m_header_length);
}

bool process_entry(mft_entry_info& info, const byte* record, long64 length, ulong64 entry, mft_entries_ctx& ctx) {
  info.reset(ctx.m_source_text);
  if (length <= 0 || !record) return false;
  const uint32 held = length > long64(0xFFFFFFFFu) ? 0xFFFFFFFFu : uint32(length);
  const uint32 first = info.set_header(entry, byte_span(record, held));
  if (first > held) return false;

  // The records the mode walks: in deleted mode those not in use. Outside
  // it, an entry an inode target names whole is selected by its number.
  // Under -filter_AND_logic an entry an inode target names by a stream goes
  // on to the name and size words, which take that stream.
  const bool in_set = info.passes_deleted_filter(ctx);
  size_t target = 0;
  if (!in_set && (ctx.m_filter_deleted || (ctx.m_and_logic && !ctx.m_filter_inodes.find(entry, target)))) return false;
  const bool numbered = in_set && !ctx.m_filter_deleted && !ctx.m_filter_inodes.empty();
  if (ulong64(first) + 72 > held || ulong64(first) * 2 > held) return false;

  // Parsed where the caller holds it: the parse copies what the entry
  // keeps, so no copy of the whole record is made.
  if (walk_record_attributes(info, ctx, entry, record, held, first, true, true) == 0) return false;
  cache_and_resolve_paths(info, ctx, false);
  if (ctx.has_time_range() && !info.in_time_range(ctx)) return false;

  // The selection words, the same in every mode: any one that selects the
  // entry takes it (every kind of them under -filter_AND_logic); without
  // any, every entry of the mode is taken.
  const bool filters = ctx.has_filters();
  const bool words = filters || ctx.has_filter_entries();
  bool named = false;
  if (entry_passes_name_size_filters(info, ctx))
    named = filters;
  else if (ctx.m_and_logic || (!numbered && !ctx.has_filter_entries()))
    return false;
  if (ctx.m_read_header && ctx.m_header_length) read_stream_heads(info, ctx);
  bool unchecked = false;
  const bool content = !ctx.has_filter_entries() || filter_entries_match(info, ctx, &unchecked);
  if (unchecked) ctx.m_shortfall.add_unchecked();
  if (ctx.m_and_logic ? !content : words && !numbered && !named && !(content && ctx.has_filter_entries())) return false;

  if (ctx.m_time_checks) info.check_time_anomalies();
  if (ctx.m_parents_by_entry_only) cache_and_resolve_paths(info, ctx, true);
  keep_names_under_folder_targets(info, ctx, numbered || (content && ctx.has_filter_entries()));
  return true;
}

namespace {

// The first $DATA stream's size field at offset (non-resident), else its
// value length.
ulong64 first_data_size(const mft_entry_info& mft, uint32 offset) {
  for (const auto& kv : mft.m_streams) {
    if (stream_key_type(kv.first) != ATTR_DATA || kv.second.raw.empty()) continue;
    const byte_span attr(kv.second.raw);
    return attr.u8(ATTR_H_NON_RESIDENT) ? attr.u64(offset) : attr.u32(ATTR_H_VALUE_LENGTH);
  }
  return 0;
}

// Entries of the source's $MFT by the size size_of gives.
ulong64 count_entries(mft_entries_ctx& ctx, ulong64 (*size_of)(const mft_entry_info&)) {
  if (!ctx.open_source()) return 0;
  mft_entry_info mft;
  if (!mft.parse(ctx, 0, false)) return 0;
  return size_of(mft) / ctx.get_record_size();
}

}  // namespace

ulong64 mft_data_size(const mft_entry_info& mft) { return first_data_size(mft, ATTR_H_ALLOCATED_SIZE); }

ulong64 mft_held_size(const mft_entry_info& mft) { return first_data_size(mft, ATTR_H_DATA_SIZE); }

ulong64 count_mft_entries(mft_entries_ctx& ctx) { return count_entries(ctx, mft_data_size); }

ulong64 count_held_entries(mft_entries_ctx& ctx) { return count_entries(ctx, mft_held_size); }
