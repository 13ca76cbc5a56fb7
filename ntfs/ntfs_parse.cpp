// CNtfs: the parse of a record's attributes into INODE_STATS, following
// $ATTRIBUTE_LIST into extension records; stream names and data totals.
#include <cstring>
#include <new>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/extension_attributes.h"
#include "ntfs/ntfs.h"
#include "util/cmd_params.h"
#include "util/le_bytes.h"

namespace {

const char* attribute_label(uint32 type) {
  switch (type) {
    case ATTR_DATA:
      return "$DATA";
    case ATTR_BITMAP:
      return "$BITMAP";
    case ATTR_INDEX_ALLOCATION:
      return "$INDEX_ALLOCATION";
    default:
      return "attribute";
  }
}

// Where one attribute of a parse sits, for the err lines: the base entry
// being parsed, the record holding the attribute and its offset there.
struct parse_site {
  cmd_params* log;
  ulong64 entry;
  ulong64 record;
  uint32 offset;
  ulong64 total_clusters;  // 0: not known, LCNs are not checked
};

// No attribute reaches this VCN (the run decoder's bound on a run list): a
// piece said to start beyond it would leave a hole of no use but great size.
const ulong64 PIECE_VCN_MAX = 1ull << 44;

// First VCN after the non-resident runs of a list (0 for none).
bool runs_end(const data_run_list& runs, ulong64& end) {
  for (size_t i = runs.size(); i-- > 0;) {
    if (runs[i].resident) continue;
    end = runs[i].vcn + runs[i].cluster_count;
    return true;
  }
  end = 0;
  return false;
}

// Decodes the mapping pairs of a non-resident attribute and appends the runs
// to runs, numbered from the attribute's lowest VCN. When the runs come from
// an extension record of an attribute list (following), a piece that starts
// after the end of the runs so far leaves a missing run over the gap, and a
// piece that starts before it is refused. False (with an err line, the runs
// decoded before the fault kept) when the pairs do not decode: a mapping-pairs
// offset past the attribute, a malformed run or a run whose first LCN lies
// outside the volume (a negative LCN wraps round to such a one). A run that
// starts inside and runs past the end is kept: its readers stop at the end.
bool append_piece(const attribute_view& v, data_run_list& runs, uint32 type, bool following, const parse_site& at) {
  const byte_span pairs = v.pairs_span();
  if (!v.m_pairs_sound) {
    debug_printf(at.log,
                 "err: record %llu: %s in record %llu at offset %u: mapping-pairs offset %u past the attribute (%u "
                 "bytes)\n",
                 (unsigned long long)at.entry, attribute_label(type), (unsigned long long)at.record, at.offset,
                 v.m_pairs_offset, v.m_length);
    return false;
  }
  if (pairs.empty() || pairs.u8(0) == 0) return true;
  ulong64 end = 0;
  const bool have = runs_end(runs, end);
  ulong64 vcn = v.m_lowest_vcn;
  if ((have || following) && vcn != end) {
    if (vcn > PIECE_VCN_MAX) {
      debug_printf(at.log,
                   "err: record %llu: %s piece in record %llu at offset %u starts at VCN %llu, beyond any attribute; "
                   "piece left out\n",
                   (unsigned long long)at.entry, attribute_label(type), (unsigned long long)at.record, at.offset,
                   (unsigned long long)vcn);
      return true;
    }
    if (vcn < end) {
      debug_printf(at.log,
                   "err: record %llu: %s piece in record %llu at offset %u starts at VCN %llu, inside the clusters "
                   "before it (up to VCN %llu); piece left out\n",
                   (unsigned long long)at.entry, attribute_label(type), (unsigned long long)at.record, at.offset,
                   (unsigned long long)vcn, (unsigned long long)end);
      return true;
    }
    debug_printf(at.log, "err: record %llu: %s VCNs %llu to %llu are missing (before the piece in record %llu)\n",
                 (unsigned long long)at.entry, attribute_label(type), (unsigned long long)end,
                 (unsigned long long)(vcn - 1), (unsigned long long)at.record);
    for (ulong64 gap = vcn - end; gap > 0;) {
      const uint32 piece = gap > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32(gap);
      data_run hole(RUN_ALL_ONES, piece, type, std::string(), true);
      hole.missing = true;
      hole.vcn = vcn - gap;
      runs.push_back(hole);
      gap -= piece;
    }
  }
  const size_t first = runs.size();
  bool ok = decode_runs(pairs.data(), uint32(pairs.size()), runs, type, false);
  const char* why = "the mapping pairs are malformed";
  for (size_t i = first; i < runs.size(); ++i) {
    data_run& r = runs[i];
    if (ok && at.total_clusters && !r.is_sparse() && r.lcn >= at.total_clusters) {
      runs.resize(i);
      ok = false;
      why = "a run starts outside the volume";
      break;
    }
    r.vcn = vcn;
    vcn += r.cluster_count;
  }
  if (!ok)
    debug_printf(at.log, "err: record %llu: %s in record %llu at offset %u: runs do not decode (%s)\n",
                 (unsigned long long)at.entry, attribute_label(type), (unsigned long long)at.record, at.offset, why);
  return ok;
}

// Adds one $DATA or $BITMAP attribute (or piece) to a run list and size. The
// header's data size is kept whether or not the runs decode.
bool add_stream(const attribute_view& v, data_run_list& runs, ulong64& size, bool& have_size, uint32 type,
                const std::string& name, bool following, const parse_site& at) {
  if (v.m_non_resident) {
    if (v.m_lowest_vcn == 0) {
      size = v.m_data_size;
      have_size = true;
    }
    return append_piece(v, runs, type, following, at);
  }
  const byte_span value = v.value_span();
  if (!value.empty()) runs.push_back(data_run(value.data(), uint32(value.size()), type, name));
  size = v.m_value_length;
  have_size = true;
  return true;
}

}  // namespace

bool CNtfs::parse_attributes(INODE_STATS& stats, const byte*& list_attr, const byte* record, const byte* attr,
                             uint32 record_length, long64 remaining, ulong64 entry, bool append, bool single) {
  list_attr = nullptr;
  if (!append) stats.reset();
  // Pieces met while following an attribute list are placed at their own VCNs.
  const bool following = append && single;
  parse_site at = {m_log, entry, byte_span(record, record_length).u32(MFT_REC_SELF), 0, m_total_clusters};
  for (attribute_iter it(record, record_length, attr); remaining > 0; it.next()) {
    if (!it.valid()) {
      if (it.stopped_unsound())
        debug_printf(m_log, "err: record %llu: unsound attribute at offset %u\n", (unsigned long long)entry,
                     it.offset());
      break;
    }
    const attribute_view& v = it.view();
    if (v.m_length > remaining) break;
    at.offset = it.offset();
    switch (v.m_type) {
      case ATTR_STANDARD_INFORMATION: {
        standard_info si;
        // NTFS 1.2 values are 48 bytes and carry no security id.
        if (!v.m_non_resident && parse_standard_info(v.value_span(), si) && si.m_has_ids) {
          const uint32 id = si.m_security_id;
          if (id != 0 && m_mft_stats.m_data_size != 0 && m_Validated && ensure_security_loaded()) {
            auto found = m_security_map.find(id);
            if (found != m_security_map.end()) stats.m_owner_sid = found->second.m_owner_sid_text;
          }
        }
        break;
      }
      case ATTR_ATTRIBUTE_LIST:
        list_attr = it.cursor();
        break;
      case ATTR_FILE_NAME: {
        file_name_value fn;
        if (v.named()) {
          stats.set_name(v.name_span(), v.m_name_length);
        } else if (!v.m_non_resident && parse_file_name(v.value_span(), fn)) {
          stats.take_file_name(fn, v.value_span());
        }
        break;
      }
      case ATTR_DATA:
        if (v.named()) {
          named_data_stream& s = stats.named_stream(v.name());
          bool have = false;
          if (!add_stream(v, s.m_runs, s.m_data_size, have, ATTR_DATA, s.m_name, following, at)) return false;
        } else if (!add_stream(v, stats.m_data_runs, stats.m_data_size, stats.m_have_data_size, ATTR_DATA,
                               std::string(), following, at)) {
          return false;
        }
        break;
      case ATTR_INDEX_ALLOCATION:
        if (v.m_non_resident && (!v.m_pairs_sound || (v.pairs_length() > 0 && v.pairs()[0] != 0))) {
          stats.m_index_runs.push_back(data_run_list());
          if (!append_piece(v, stats.m_index_runs.back(), ATTR_INDEX_ALLOCATION, false, at)) {
            stats.m_index_runs.pop_back();
            return false;
          }
          stats.m_index_names.push_back(v.named() ? v.name() : std::string());
        }
        break;
      case ATTR_BITMAP:
        if (!add_stream(v, stats.m_bitmap_runs, stats.m_bitmap_size, stats.m_have_bitmap_size, ATTR_BITMAP,
                        v.named() ? v.name() : std::string(), following, at))
          return false;
        break;
      default:
        break;
    }
    if (single) return true;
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
  if (follow_attribute_list(stats, record, record_walk_limit(record, length), entry)) {
    stats.assign_run_vcns();
  } else if (raised) {
    m_Validated = false;
  }
  return true;
}

bool CNtfs::follow_attribute_list(INODE_STATS& stats, const byte* record, uint32 length, ulong64 entry) {
  extension_attributes found;
  if (!record) return false;
  gather_extension_attributes(byte_span(record, length), entry, volume_extension_reader(*this, entry), found);
  for (const extension_attribute& a : found.m_attributes) {
    const byte* ignored = nullptr;
    parse_attributes(stats, ignored, a.m_record_bytes.data(), a.m_view.m_ptr, uint32(a.m_record_bytes.size()),
                     a.m_view.m_length, entry, true, true);
  }
  return found.m_has_list;
}

// ---- stream names and totals -------------------------------------------------

bool collect_stream_names(const byte* record, uint32 length, std::set<std::wstring>& names, ulong64& parent) {
  parent = 0;
  if (!record || length < 48 || !is_valid_file_record(record, length)) return false;
  uint32 count = le16_at(record + MFT_REC_USA_COUNT);
  uint32 bound = count > 1 ? (count - 1) * 512 : 0;
  if (bound > length) bound = length;
  for (attribute_iter it(record, bound); it.valid(); it.next()) {
    const attribute_view& v = it.view();
    ulong64 ref = 0;
    if (v.m_type == ATTR_FILE_NAME && parent == 0 && !v.m_non_resident && v.value_span().read_u64(FN_PARENT, ref))
      parent = ref & 0xFFFFFFFFFFFFull;
    if (v.m_type == ATTR_DATA && v.named()) names.insert(v.wide_name());
    if (v.m_type == ATTR_ATTRIBUTE_LIST && !v.m_non_resident) {
      const byte_span list = v.value_span();
      attr_list_view le;
      for (ulong64 pos = 0; parse_attr_list_entry(list.from(pos), le); pos += le.m_length)
        if (le.m_type == ATTR_DATA && le.m_name_length && le.m_name_offset) names.insert(le.wide_name());
    }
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
  byte_array record;
  ulong64 pos;
  if (!volume.read_file_record(entry, record, pos)) return false;
  bool counted = false;
  for (attribute_iter it(record.data(), uint32(record.size())); it.valid(); it.next()) {
    const attribute_view& v = it.view();
    if (v.m_type != ATTR_DATA) continue;
    if (v.m_non_resident) {
      data_run_list runs;
      if (v.m_pairs_offset == 0 || !decode_mapping_pairs(v.m_bytes.data(), v.m_length, runs) || runs.empty()) break;
      for (const data_run& r : runs) size += ulong64(volume.m_cluster_size) * r.cluster_count;
    } else {
      if (v.m_value_length == 0 && v.m_value_offset == 0) break;
      size += v.m_value_length;
    }
    counted = true;
  }
  return counted;
}
