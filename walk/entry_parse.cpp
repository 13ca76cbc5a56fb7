// The entry parser: one MFT entry read through the walking context, its
// attributes analysed in record order, then its attribute lists followed
// into the extension records they name.
#include <algorithm>
#include <cstring>
#include <new>

#include "fileio/fileio.h"
#include "ntfs/attr_list_entry.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

void mft_entry_info::reset() {
  m_source_text.clear();
  m_has_attr_list = false;
  m_attr_list_nonresident = false;
  m_time_anomaly = false;
  m_time_anomaly_text.clear();
  m_entry = 0;
  m_sequence = 0;
  std::memset(m_header, 0, sizeof m_header);
  m_record.clear();
  m_is_extension = false;
  m_base_ref = 0;
  m_std_info_nodes.keep_all(m_std_infos);
  m_file_name_nodes.keep_all(m_file_names);
  m_object_ids.clear();
  m_volume_names.clear();
  m_volume_infos.clear();
  m_reparse_targets.clear();
  m_index_roots.clear();
  m_stream_nodes.keep_all(m_streams);
  m_unnamed_data_seen = false;
  m_zone_info.clear();
  m_parent_name_nodes.keep_all(m_parent_names);
  m_name_lower_nodes.keep_all(m_names_lower);
  m_digests_valid = false;
  std::memset(m_md5, 0, sizeof m_md5);
  m_sha1.assign(20, 0);
  m_sha256.assign(32, 0);
  m_match_inode.first = false;
  m_match_inode.second.clear();
  m_match_deleted = false;
  m_match_time = false;
  m_match_size_min = false;
  m_match_size_max = false;
  m_match_ads_size = false;
  m_match_name.first = false;
  m_match_name.second.clear();
  m_match_ext.first = false;
  m_match_ext.second.clear();
  m_match_dir.first = false;
  m_match_dir.second.clear();
  m_match_wildcard.first = false;
  m_match_wildcard.second.clear();
  m_match_signature.first = false;
  m_match_signature.second.clear();
  m_path_resolved = false;
  m_record_offset = 0;
}

ushort16 mft_entry_info::set_header(ulong64 entry, byte_span record) {
  m_entry = entry;
  std::memset(m_header, 0, sizeof m_header);
  const byte_span copy = record.first(ENTRY_HEADER_COPY);
  if (!copy.empty()) std::memcpy(m_header, copy.data(), copy.size());
  m_sequence = record.u16(MFT_REC_SEQUENCE);
  const ulong64 base = record.u64(MFT_REC_BASE);
  if (base != 0) {
    m_is_extension = true;
    m_base_ref = base;
  }
  return ushort16(record.u16(MFT_REC_FIRST_ATTR));
}

bool mft_entry_info::parse(mft_entries_ctx& ctx, ulong64 entry, bool keep_values) {
  reset();
  if (!ctx.is_source_open()) return false;
  byte_array buffer;
  bool baad = false;
  if (!ctx.read_record(buffer, baad, entry) || buffer.empty()) {
    debug_printf(&ctx, "err: mftfixup %llx\n", (unsigned long long)entry);
    return false;
  }
  if (baad) {
    debug_printf(&ctx, "err: recd bad %llx\n", (unsigned long long)entry);
    return false;
  }
  m_record = std::move(buffer);
  const uint32 first = set_header(entry, byte_span(m_record));
  if (first == 0) return true;

  const byte* record = m_record.data();
  const uint32 length = uint32(m_record.size());
  const byte_span bytes(m_record);
  std::vector<uint32> lists;
  for (ulong64 pos = first; bytes.has(pos, 8);) {
    const uint32 type = bytes.u32(pos);
    const uint32 attr_length = bytes.u32(pos + ATTR_H_LENGTH);
    if (type == 0xFFFFFFFFu || attr_length == 0 || attr_length > ctx.get_record_size()) break;
    bool has_list = false;
    if (!parse_attribute(*this, ctx, entry, record, length, record + pos, has_list, keep_values)) break;
    if (has_list) lists.push_back(uint32(pos));
    pos += attr_length;
  }
  for (uint32 pos : lists)
    parse_attribute_list(*this, ctx, entry, bytes.from(pos).first(bytes.u32(pos + ATTR_H_LENGTH)), keep_values);
  return true;
}

bool parse_attribute_list(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 entry, byte_span attribute,
                          bool keep_values) {
  if (!ctx.is_source_open()) return false;
  info.m_has_attr_list = true;
  attribute_view view;
  if (!read_attribute_header(attribute, view)) return true;
  if (view.m_non_resident) {
    debug_printf_level(&ctx, 2, "inode 0x%08llx : attribute type 0x%04x : has non resident attrib list.\n",
                       (unsigned long long)entry, view.m_type);
    info.m_attr_list_nonresident = true;
    // The list's bytes the source does not give leave names and attributes
    // out of the entry: counted.
    const ulong64 wanted = std::min<ulong64>(view.m_data_size, NTFS_ATTRIBUTE_LIST_MAX);
    if (wanted == 0) return true;
    // With an exported $MFT the list's clusters are not in the file.
    if ((ctx.m_mft_fileio && ctx.m_mft_fileio->is_open()) || !ctx.m_ntfs) {
      ctx.m_shortfall.add_list(entry);
      return true;
    }
    data_run_list runs;
    std::vector<cluster_run> table;
    if (!decode_mapping_pairs(view.m_ptr, view.m_length, runs) || !run_list_to_cluster_table(runs, table) ||
        table.empty()) {
      ctx.m_shortfall.add_list(entry);
      return true;
    }
    // The list is read through the data reads, never more than the cap.
    byte_array list;
    try {
      list.assign(size_t(wanted), 0);
    } catch (const std::bad_alloc&) {
      return true;
    }
    uint32 got = uint32(wanted);
    const bool read = ctx.m_ntfs->read_data_range(table, 0, list.data(), got, false);
    // A failed read leaves got at the good bytes before the failure.
    if (got > list.size()) got = uint32(list.size());
    if (!read || got < wanted) ctx.m_shortfall.add_list(entry);
    if (got) parse_extension_record(info, ctx, entry, list.data(), got, keep_values);
    return true;
  }
  const byte_span value = view.value_span();
  if (view.m_value_length && view.m_value_offset && !value.empty()) {
    debug_printf_level(&ctx, 2, "inode 0x%08llx : attribute type 0x%04x : has resident attrib list.\n",
                       (unsigned long long)entry, view.m_type);
    parse_extension_record(info, ctx, entry, value.data(), uint32(value.size()), keep_values);
  }
  return true;
}

bool parse_extension_record(mft_entry_info& info, mft_entries_ctx& ctx, ulong64 base_entry, const byte* list,
                            uint32 length, bool keep_values) {
  if (!ctx.is_source_open() || !list || length == 0) return false;
  // Each extension record is read once, however many entries name it; a
  // record that cannot be used is remembered as empty.
  std::map<ulong64, byte_array> records;
  const byte_span all(list, length);
  const uint32 record_size = ctx.get_record_size();
  for (ulong64 off = 0; all.has(off, LIST_ENTRY_FIXED);) {
    const uint32 entry_length = all.u16(off + LIST_ENTRY_LENGTH);
    if (entry_length == 0 || !all.has(off, entry_length)) break;
    const uint32 type = all.u32(off + LIST_ENTRY_TYPE);
    const ulong64 target = all.u64(off + LIST_ENTRY_REFERENCE) & 0xFFFFFFFFFFFFull;
    const uint32 id = all.u16(off + LIST_ENTRY_INSTANCE);
    off += entry_length;
    if (target == (base_entry & 0xFFFFFFFFFFFFull)) continue;
    debug_printf(&ctx, "primary entry %llu pointing to ref entry %llu\n", (unsigned long long)base_entry,
                 (unsigned long long)target);
    auto found = records.find(target);
    if (found == records.end()) {
      byte_array bytes;
      bool baad = false;
      if (!ctx.read_record(bytes, baad, target) || baad || !byte_span(bytes).matches(0, "FILE", 4) ||
          byte_span(bytes).u16(MFT_REC_FIRST_ATTR) == 0)
        bytes.clear();
      found = records.emplace(target, std::move(bytes)).first;
    }
    const byte_array& ext = found->second;
    if (ext.empty()) continue;
    const byte_span rec(ext);
    const ulong64 walk_end = std::min<ulong64>(rec.size(), record_size);
    for (ulong64 pos = rec.u16(MFT_REC_FIRST_ATTR); pos < walk_end && rec.has(pos, 8);) {
      const uint32 attr_type = rec.u32(pos);
      const uint32 attr_length = rec.u32(pos + ATTR_H_LENGTH);
      if (attr_type == 0xFFFFFFFFu || attr_length == 0 || attr_length >= record_size || !rec.has(pos, attr_length))
        break;
      if (attr_type == type && rec.u16(pos + ATTR_H_INSTANCE) == id) {
        bool nested_list = false;
        const ulong64 owner = ctx.m_ext_attrs_own_entry ? target : base_entry;
        parse_attribute(info, ctx, owner, ext.data(), uint32(walk_end), ext.data() + pos, nested_list, keep_values);
        break;
      }
      pos += attr_length;
    }
  }
  return true;
}

std::wstring pick_file_name(const std::map<std::string, filename_info>& names, ulong64 owner) {
  if (names.size() == 1) return names.begin()->second.m_wname;
  if (names.empty()) return std::wstring();
  for (const auto& kv : names)
    if (is_long_name(kv.second.m_file_name) && (owner == ANY_ENTRY || kv.second.m_owner == owner))
      return kv.second.m_wname;
  if (owner == ANY_ENTRY) return std::wstring();
  for (const auto& kv : names)
    if (is_long_name(kv.second.m_file_name)) return kv.second.m_wname;
  return std::wstring();
}

bool read_entry_name_info(std::wstring& name, std::set<ulong64>& parents, uint32& flags, ushort16& sequence,
                          ulong64 entry, mft_entries_ctx& ctx) {
  name.clear();
  parents.clear();
  mft_entry_info info;
  if (!info.parse(ctx, entry, false)) return false;
  sequence = ushort16(info.m_sequence);
  flags = info.header_flags();
  name = pick_file_name(info.m_file_names, entry);
  for (const auto& kv : info.m_parent_names) parents.insert(kv.first);
  return !parents.empty();
}
