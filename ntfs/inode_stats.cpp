// INODE_STATS, attrib_info and objid_entry, and the parse of one raw
// attribute into an attrib_info.
#include "ntfs/inode_stats.h"

#include <cstring>

#include "util/le_bytes.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_walk.h"

namespace {

void put64(byte* p, ulong64 v) {
  for (int i = 0; i < 8; ++i) p[i] = byte(v >> (8 * i));
}

}  // namespace

// ---- INODE_STATS ---------------------------------------------------------

INODE_STATS::INODE_STATS() { reset(); }

void INODE_STATS::reset() {
  m_owner_sid.clear();
  m_name.clear();
  m_wname.clear();
  std::memset(m_file_name, 0, sizeof m_file_name);
  m_data_size = 0;
  m_bitmap_runs.clear();
  m_data_runs.clear();
  m_index_runs.clear();
  m_vcn_map.clear();
  m_bitmap_size = 0;
  m_index_names.clear();
  m_named_streams.clear();
  m_have_data_size = false;
  m_have_bitmap_size = false;
  m_file_name_size = 0;
}

void INODE_STATS::set_name(const byte* units, uint32 count) {
  m_wname = units ? wide_from_le_units(units, count) : std::wstring();
  assign_utf8_from_wide(m_name, m_wname);
}

void INODE_STATS::assign_run_vcns() {
  size_t k = m_vcn_map.size();
  ulong64 next = 0;
  size_t first = 0;
  if (k > 0 && m_data_runs.size() >= k) {
    auto last = m_vcn_map.rbegin();
    if (last->second < m_data_runs.size()) {
      next = last->first + m_data_runs[last->second].cluster_count;
      first = k;
    } else {
      m_vcn_map.clear();
    }
  } else {
    m_vcn_map.clear();
  }
  for (size_t i = first; i < m_data_runs.size(); ++i) {
    m_data_runs[i].vcn = next;
    m_vcn_map.insert(std::make_pair(next, ulong64(i)));
    next += m_data_runs[i].cluster_count;
  }
}

named_data_stream& INODE_STATS::named_stream(const std::string& name) {
  for (named_data_stream& s : m_named_streams)
    if (s.m_name == name) return s;
  m_named_streams.push_back(named_data_stream());
  m_named_streams.back().m_name = name;
  return m_named_streams.back();
}

// ---- attrib_info -----------------------------------------------------------

attrib_info::attrib_info() : m_record_size(1024) { clear(); }

void attrib_info::clear() {
  m_type = 0;
  m_instance = 0;
  m_flags = 0;
  m_file_ref = 0;
  m_non_resident = 0;
  std::memset(m_value, 0, sizeof m_value);
  m_name.clear();
  m_text.clear();
  m_runs.clear();
  m_window_offset = 0;
  m_window.clear();
  m_resident_value.clear();
}

void attrib_info::reset(uint32 record_size) {
  clear();
  m_record_size = record_size;
}

uint32 attrib_info::packed_size(bool packed) const {
  uint32 plain;
  switch (m_type) {
    case 0x10:
      plain = 57;
      break;
    case 0x30:
      plain = 67;
      break;
    case 0x40:
      plain = 33;
      break;
    case 0x60:
      plain = 18;
      break;
    case 0x70:
    case 0xC0:
      plain = 21;
      break;
    case 0x110:
      plain = 34;
      break;
    default:
      plain = m_non_resident ? 63 : 22;
      break;
  }
  return packed ? plain - 13 : plain;
}

uint32 unpack_attrib_header(attrib_info& info, const byte* d, uint32 length, bool packed) {
  info.m_type = 0;
  info.m_instance = 0;
  info.m_flags = 0;
  info.m_file_ref = 0;
  info.m_non_resident = 0;
  if (!d) return 0;
  if (packed) {
    if (length < 4) return 0;
    info.m_type = uint32(d[0]) * 16;
    info.m_instance = ushort16(d[1] & 0x3F);
    info.m_flags = ushort16((d[1] >> 6) | uint32(d[2]) << 2 | uint32(d[3] & 0x3F) << 10);
    info.m_non_resident = (d[3] >> 6) & 1;
    return 4;
  }
  if (length < 17) return 0;
  info.m_type = le32_at(d);
  info.m_instance = le16_at(d + 4);
  info.m_flags = le16_at(d + 6);
  info.m_file_ref = le64_at(d + 8);
  info.m_non_resident = d[16];
  return 17;
}

// ---- objid_entry -------------------------------------------------------------

void objid_entry::reset() {
  std::memset(m_object_id, 0, 16);
  m_mft_ref = 0;
  std::memset(m_birth_volume_id, 0, 16);
  std::memset(m_birth_object_id, 0, 16);
  std::memset(m_domain_id, 0, 16);
  m_extra = 0;
}

bool objid_entry::fill(const byte* e, uint32 entry_len, ulong64 extra) {
  reset();
  if (!e || entry_len < 88) return false;
  std::memcpy(m_object_id, e + 16, 16);
  m_mft_ref = le64_at(e + 32);
  std::memcpy(m_birth_volume_id, e + 40, 16);
  std::memcpy(m_birth_object_id, e + 56, 16);
  std::memcpy(m_domain_id, e + 72, 16);
  m_extra = extra;
  return true;
}

// ---- one attribute -----------------------------------------------------------

bool parse_attribute_info(attrib_info& info, ulong64 file_ref, ulong64 owner_entry, const byte* attr, uint32 attr_len) {
  attribute_view v;
  if (!read_attribute_view(attr, attr_len, v)) return false;
  info.clear();
  info.m_type = v.m_type;
  info.m_instance = ushort16(v.m_instance);
  info.m_flags = ushort16(v.m_flags);
  info.m_file_ref = file_ref;
  if (v.m_name_length && v.m_name_offset) info.m_name = v.name();
  const byte* val = v.m_non_resident ? nullptr : v.value();
  const uint32 vlen = v.m_non_resident ? 0 : v.m_value_length;
  const bool has_value = !v.m_non_resident && v.m_value_offset && vlen;
  switch (v.m_type) {
    case 0x10:
      if (has_value && vlen >= 36) {
        std::memcpy(info.m_value, val, 36);
        if (vlen > 55) std::memcpy(info.m_value + 36, val + 52, 4);
      }
      break;
    case 0x30:
      if (has_value && vlen >= 66) {
        std::memcpy(info.m_value, val, 8);            // parent
        std::memcpy(info.m_value + 8, val + 8, 32);   // four times
        std::memcpy(info.m_value + 40, val + 48, 8);  // data size
        info.m_value[48] = byte(v.m_indexed);
        info.m_value[49] = val[56];
        uint32 count = val[64];
        if (66 + 2 * count <= vlen) info.m_text = wide_to_utf8(wide_from_le_units(val + 66, count));
      }
      break;
    case 0x40:
      if (has_value && vlen > 15) std::memcpy(info.m_value, val, 16);
      break;
    case 0x70:
      if (has_value && vlen >= 12) {
        info.m_value[0] = val[8];
        info.m_value[1] = val[9];
        info.m_value[2] = val[10];
        info.m_value[3] = val[11];
      }
      break;
    case 0xC0:
      if (has_value && vlen > 16 && le16_at(val + 4) && le16_at(val + 10)) {
        uint32 base = le32_at(val) == 0xA000000Cu ? 20 : 16;
        uint32 sub = base + le16_at(val + 8);
        uint32 zeros = 0;
        while (sub + 2 * zeros + 2 <= vlen && le16_at(val + sub + 2 * zeros) == 0) ++zeros;
        ulong64 start = ulong64(base) + le16_at(val + 12) + 2ull * zeros;
        ulong64 bytes = le16_at(val + 14);
        if (start + bytes <= vlen) info.m_text = wide_to_utf8(wide_from_le_units(val + start, uint32(bytes / 2)));
      }
      break;
    case 0x60:
    case 0x110:
      break;
    case 0x50:
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0x100:
      if (v.m_non_resident) {
        info.m_non_resident = 1;
        put64(info.m_value, owner_entry);
        put64(info.m_value + 8, v.m_allocated_size);
        put64(info.m_value + 16, v.m_data_size);
        put64(info.m_value + 24, v.m_initialized_size);
        put64(info.m_value + 32, v.m_compressed_size);
        info.m_value[44] = byte(v.m_unit_exponent);
        data_run_list runs;
        if (decode_mapping_pairs(attr, v.m_length, runs)) run_list_to_cluster_table(runs, info.m_runs);
      } else {
        put_le32(info.m_value, vlen);
        uint32 limit = info.m_record_size ? info.m_record_size : 1024;
        if (vlen < limit) info.m_resident_value.assign(val, val + vlen);
      }
      break;
    default:
      info.m_text.clear();
      break;
  }
  return true;
}

bool unnamed_data_extents(const std::vector<attrib_info>& list, std::vector<run_extent>& out) {
  out.clear();
  for (const attrib_info& a : list) {
    if (a.m_type != 0x80 || !a.m_name.empty()) continue;
    for (const cluster_run& r : a.m_runs) {
      run_extent e;
      e.set(r.m_lcn, ~0ull, r.m_count, r.m_vcn, 0);
      out.push_back(e);
    }
    return true;
  }
  return false;
}
