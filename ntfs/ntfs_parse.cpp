// CNtfs: the parse of a record's attributes into INODE_STATS, following
// $ATTRIBUTE_LIST into extension records; stream names and data totals.
#include <cstring>
#include <new>

#include "util/le_bytes.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"

namespace {

// The security descriptors are read by the security loader of the volume;
// until it is wired in nothing is loaded.
bool load_security_standin(CNtfs&) { return false; }

// Appends the runs of a non-resident attribute (absolute LCNs, sparse runs
// flagged). An attribute without mapping pairs adds nothing.
bool append_runs(const attribute_view& v, data_run_list& runs, uint32 type) {
  if (v.pairs_length() == 0 || v.pairs()[0] == 0) return true;
  return decode_runs(v.pairs(), v.pairs_length(), runs, type, false);
}

// Adds one $DATA or $BITMAP attribute (or extent) to a run list and size.
bool add_stream(const attribute_view& v, data_run_list& runs, ulong64& size, bool& have_size, uint32 type,
                const std::string& name) {
  if (v.m_non_resident) {
    if (!append_runs(v, runs, type)) return false;
    if (v.m_lowest_vcn == 0) {
      size = v.m_data_size;
      have_size = true;
    }
    return true;
  }
  if (v.m_value_length != 0) runs.push_back(data_run(v.value(), v.m_value_length, type, name));
  size = v.m_value_length;
  have_size = true;
  return true;
}

}  // namespace

bool CNtfs::ensure_security_loaded() {
  if (m_security_state == 0) m_security_state = load_security_standin(*this) ? 1 : 2;
  return m_security_state == 1;
}

bool CNtfs::parse_attributes(INODE_STATS& stats, const byte*& list_attr, const byte* record, const byte* attr,
                             uint32 record_length, long64 remaining, ulong64 entry, bool append, bool single) {
  list_attr = nullptr;
  if (!append) stats.reset();
  const uint32 limit = record_walk_limit(record, record_length);
  attribute_view v;
  while (remaining > 0) {
    if (!attr || attr < record || size_t(attr - record) + 8 > limit) break;
    const uint32 avail = uint32(limit - (attr - record));
    if (!read_attribute_view(attr, avail, v)) {
      if (avail >= 4 && le32_at(attr) != ATTR_END)
        debug_printf(m_log, "err: record %llu: unsound attribute at offset %u\n", (unsigned long long)entry,
                     uint32(attr - record));
      break;
    }
    if (v.m_length > remaining) break;
    switch (v.m_type) {
      case ATTR_STANDARD_INFORMATION:
        // NTFS 1.2 values are 48 bytes and carry no security id.
        if (!v.m_non_resident && v.m_value_length >= 56) {
          uint32 id = le32_at(v.value() + 52);
          if (id != 0 && m_mft_stats.m_data_size != 0 && m_Validated && ensure_security_loaded()) {
            auto it = m_security_map.find(id);
            if (it != m_security_map.end()) stats.m_owner_sid = it->second;
          }
        }
        break;
      case ATTR_ATTRIBUTE_LIST:
        list_attr = attr;
        break;
      case ATTR_FILE_NAME:
        if (v.named()) {
          stats.set_name(v.m_ptr + v.m_name_offset, v.m_name_length);
        } else if (!v.m_non_resident && v.m_value_length >= 66) {
          const byte* val = v.value();
          uint32 count = val[64];
          std::memset(stats.m_file_name, 0, sizeof stats.m_file_name);
          std::memcpy(stats.m_file_name, val, v.m_value_length < 68 ? v.m_value_length : 68);
          if (66 + 2 * count <= v.m_value_length) stats.set_name(val + 66, count);
          stats.m_file_name_size = le64_at(val + 48);
          if (!stats.m_have_data_size) stats.m_data_size = stats.m_file_name_size;
        }
        break;
      case ATTR_DATA:
        if (v.named()) {
          named_data_stream& s = stats.named_stream(v.name());
          bool have = false;
          if (!add_stream(v, s.m_runs, s.m_data_size, have, ATTR_DATA, s.m_name)) return false;
        } else if (!add_stream(v, stats.m_data_runs, stats.m_data_size, stats.m_have_data_size, ATTR_DATA,
                               std::string())) {
          debug_printf(m_log, "err: record %llu: $DATA runs do not decode\n", (unsigned long long)entry);
          return false;
        }
        break;
      case ATTR_INDEX_ALLOCATION:
        if (v.m_non_resident && v.pairs_length() > 0 && v.pairs()[0] != 0) {
          stats.m_index_runs.push_back(data_run_list());
          if (!append_runs(v, stats.m_index_runs.back(), ATTR_INDEX_ALLOCATION)) {
            stats.m_index_runs.pop_back();
            debug_printf(m_log, "err: record %llu: $INDEX_ALLOCATION runs do not decode\n", (unsigned long long)entry);
            return false;
          }
          stats.m_index_names.push_back(v.named() ? v.name() : std::string());
        }
        break;
      case ATTR_BITMAP:
        if (!add_stream(v, stats.m_bitmap_runs, stats.m_bitmap_size, stats.m_have_bitmap_size, ATTR_BITMAP,
                        v.named() ? v.name() : std::string()))
          return false;
        break;
      default:
        break;
    }
    if (single) break;
    attr += v.m_length;
    remaining -= v.m_length;
  }
  return true;
}

bool CNtfs::parse_file_record(const byte* record, INODE_STATS& stats, ulong64 entry, bool append, uint32 length) {
  if (!append) stats.reset();
  if (length == 0) length = record_buffer_size();
  if (!record || length < 48) return true;
  const byte* list = nullptr;
  const byte* first = record + le16_at(record + MFT_REC_FIRST_ATTR);
  if (!parse_attributes(stats, list, record, first, length, long64(length), entry, append, false)) return true;
  if (stats.m_data_runs.empty() && entry == 0) return true;
  if (!list) {
    stats.assign_run_vcns();
    return true;
  }
  bool raised = false;
  if (entry == 0 && !m_Validated) {
    m_Validated = true;
    raised = true;
  }
  const uint32 avail = record_walk_limit(record, length) - uint32(list - record);
  if (follow_attribute_list(stats, list, avail, entry, true)) {
    stats.assign_run_vcns();
  } else if (raised) {
    m_Validated = false;
  }
  return true;
}

bool CNtfs::follow_attribute_list(INODE_STATS& stats, const byte* list_attr, uint32 length, ulong64 entry,
                                  bool append) {
  if (!append) stats.reset();
  attribute_view v;
  if (!list_attr || !read_attribute_view(list_attr, length, v)) return false;
  if (!v.m_non_resident) {
    if (v.m_value_length != 0) parse_extension_records(stats, v.value(), v.m_value_length, entry, true);
    return true;
  }
  if (v.m_initialized_size == 0 || m_cluster_size <= 0) return true;
  data_run_list runs;
  std::vector<cluster_run> table;
  if (!decode_mapping_pairs(list_attr, v.m_length, runs) || !run_list_to_cluster_table(runs, table)) return true;
  ulong64 clusters = 0;
  for (const cluster_run& r : table) clusters += r.m_count;
  const ulong64 bytes = clusters * ulong64(m_cluster_size);
  if (clusters > NTFS_ATTRIBUTE_LIST_MAX || bytes > NTFS_ATTRIBUTE_LIST_MAX || v.m_data_size > bytes) {
    debug_printf(m_log, "err: record %llu: attribute list of %llu bytes refused\n", (unsigned long long)entry,
                 (unsigned long long)(v.m_data_size > bytes ? v.m_data_size : bytes));
    return false;
  }
  std::vector<byte> buffer(size_t(bytes), 0);
  size_t pos = 0;
  for (const cluster_run& r : table) {
    bool failed = false;
    for (uint32 i = 0; i < r.m_count && pos < buffer.size(); ++i) {
      uint32 n = uint32(m_cluster_size);
      if (r.m_sparse || !read_clusters(r.m_lcn + i, buffer.data() + pos, n)) {
        failed = true;
        break;
      }
      pos += n;
    }
    if (failed) break;
  }
  const uint32 used = uint32(v.m_data_size < bytes ? v.m_data_size : bytes);
  if (used) parse_extension_records(stats, buffer.data(), used, entry, true);
  return true;
}

bool CNtfs::parse_extension_records(INODE_STATS& stats, const byte* e, uint32 length, ulong64 base_entry, bool append) {
  if (!append) stats.reset();
  if (!e) return false;
  byte_array ext;
  ulong64 loaded = ~0ull;
  bool loaded_ok = false;
  long64 remaining = length;
  attr_list_view le;
  const ulong64 base = base_entry & 0xFFFFFFFFFFFFull;
  while (remaining >= ATTR_LIST_ENTRY_HEADER && read_attr_list_entry(e, remaining, le)) {
    if (le.entry() != base) {
      if (le.entry() != loaded) {
        loaded = le.entry();
        ulong64 pos;
        int32 kind;
        loaded_ok = read_record_fixed(ext, pos, kind, le.entry()) && kind == RECORD_KIND_FILE && !ext.empty() &&
                    le16_at(ext.data() + MFT_REC_FIRST_ATTR) != 0 &&
                    le16_at(ext.data() + MFT_REC_SEQUENCE) == le.sequence();
        if (!loaded_ok)
          debug_printf(m_log, "info: record %llu: extension record %llu skipped\n", (unsigned long long)base,
                       (unsigned long long)le.entry());
      }
      if (loaded_ok) {
        const byte* rec = ext.data();
        const uint32 n = uint32(ext.size());
        const byte* cursor = rec + le16_at(rec + MFT_REC_FIRST_ATTR);
        attribute_view v;
        const uint32 limit = record_walk_limit(rec, n);
        while (cursor >= rec && size_t(cursor - rec) + 8 <= limit &&
               read_attribute_view(cursor, uint32(limit - (cursor - rec)), v)) {
          if (v.m_type == le.m_type && v.m_instance == le.m_instance) {
            const byte* ignored = nullptr;
            parse_attributes(stats, ignored, rec, cursor, n, v.m_length, base_entry, true, true);
            break;
          }
          cursor += v.m_length;
        }
      }
    }
    e += le.m_length;
    remaining -= le.m_length;
  }
  return false;
}

// ---- stream names and totals -------------------------------------------------

bool collect_stream_names(const byte* record, uint32 length, std::set<std::wstring>& names, ulong64& parent) {
  parent = 0;
  if (!record || length < 48 || !is_valid_file_record(record, length)) return false;
  uint32 count = le16_at(record + MFT_REC_USA_COUNT);
  uint32 bound = count > 1 ? (count - 1) * 512 : 0;
  if (bound > length) bound = length;
  const uint32 limit = record_walk_limit(record, bound);
  const byte* cursor = record + le16_at(record + MFT_REC_FIRST_ATTR);
  attribute_view v;
  while (size_t(cursor - record) + 8 <= limit && read_attribute_view(cursor, uint32(limit - (cursor - record)), v)) {
    if (v.m_type == ATTR_FILE_NAME && parent == 0 && !v.m_non_resident && v.m_value_length >= 8)
      parent = le64_at(v.value()) & 0xFFFFFFFFFFFFull;
    if (v.m_type == ATTR_DATA && v.named()) names.insert(v.wide_name());
    if (v.m_type == ATTR_ATTRIBUTE_LIST && !v.m_non_resident) {
      const byte* e = v.value();
      long64 left = v.m_value_length;
      attr_list_view le;
      while (left > 0 && read_attr_list_entry(e, left, le)) {
        if (le.m_type == ATTR_DATA && le.m_name_length && le.m_name_offset) {
          names.insert(wide_from_le_units(e + le.m_name_offset, le.m_name_length));
        }
        e += le.m_length;
        left -= le.m_length;
      }
    }
    cursor += v.m_length;
  }
  return !names.empty();
}

bool collect_stream_names_narrow(const byte* record, uint32 length, std::set<std::string>& names) {
  std::set<std::wstring> wide;
  ulong64 parent;
  collect_stream_names(record, length, wide, parent);
  for (const std::wstring& w : wide) names.insert(wide_to_utf8(w));
  return !names.empty();
}

bool total_data_size(CNtfs& volume, ulong64 entry, ulong64& size) {
  size = 0;
  byte* record = nullptr;
  ulong64 pos;
  uint32 len = 0;
  if (!volume.read_file_record(entry, record, pos, len, true)) return false;
  bool counted = false;
  const byte* cursor = nullptr;
  bool found = find_attribute(record, ATTR_DATA, cursor, len);
  const uint32 limit = record_walk_limit(record, len);
  while (found) {
    attribute_view v;
    if (!read_attribute_view(cursor, uint32(limit - (cursor - record)), v)) break;
    if (v.m_non_resident) {
      data_run_list runs;
      if (v.m_pairs_offset == 0 || !decode_mapping_pairs(cursor, v.m_length, runs) || runs.empty()) break;
      for (const data_run& r : runs) size += ulong64(volume.m_cluster_size) * r.cluster_count;
    } else {
      if (v.m_value_length == 0 && v.m_value_offset == 0) break;
      size += v.m_value_length;
    }
    counted = true;
    cursor += v.m_length;
    found = find_attribute_from(record, cursor, ATTR_DATA, len);
  }
  delete[] record;
  return counted;
}
