// INODE_STATS, attrib_info and objid_entry, and the parse of one raw
// attribute into an attrib_info.
#include "ntfs/inode_stats.h"

#include <cstring>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attr_object_id.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/attr_volume_info.h"
#include "ntfs/attribute_walk.h"
#include "util/le_bytes.h"

// ---- INODE_STATS ---------------------------------------------------------

INODE_STATS::INODE_STATS() { reset(); }

// Puts every member back to its starting value. The constructor relies on this, since the plain
// size, flag and namespace members have no initializers of their own, so a new member must be
// added here too.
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
  m_name_namespace = -1;
}

// count is in 16-bit units, not bytes, and null units give an empty name. The UTF-8 name is
// derived from the wide one, so the two forms agree. m_name_namespace is not touched, so
// take_file_name does not count a name set here as a long one.
void INODE_STATS::set_name(const byte* units, uint32 count) {
  m_wname = units ? wide_from_le_units(units, count) : std::wstring();
  assign_utf8_from_wide(m_name, m_wname);
}

void INODE_STATS::set_name(byte_span units, uint32 count) {
  m_wname = wide_from_units(units, count);
  assign_utf8_from_wide(m_name, m_wname);
}

bool INODE_STATS::take_file_name(const file_name_value& fn, byte_span value) {
  // The sign test has to come first: -1 (no name yet) cast to uint32 would differ from the DOS
  // namespace and pass for a long name. A DOS-only name met first is thus taken, then replaced by
  // a later long one; in the other order it is refused.
  const bool have_long = m_name_namespace >= 0 && uint32(m_name_namespace) != FN_NAMESPACE_DOS;
  if (have_long && fn.dos_only()) return false;
  m_name_namespace = int32(fn.m_namespace);
  std::memset(m_file_name, 0, sizeof m_file_name);
  byte_span head = value.first(sizeof m_file_name);
  // Only the bytes in head are copied, so after a value shorter than 68 bytes the rest of
  // m_file_name stays zero from the memset.
  std::memcpy(m_file_name, head.data(), head.size());
  if (fn.m_name_whole) {
    m_wname = fn.wide_name();
    assign_utf8_from_wide(m_name, m_wname);
  }
  m_file_name_size = fn.m_data_size;
  // This size only stands in until the unnamed $DATA size has been seen; once m_have_data_size is
  // set, a $FILE_NAME met later must not overwrite it.
  if (!m_have_data_size) m_data_size = m_file_name_size;
  return true;
}

// Numbers m_data_runs by running sum and records each starting VCN with its run index in
// m_vcn_map. It can be called again after runs are appended and then goes on from the last mapped
// run. With runs of 10 and 5 clusters from VCN 0, the map holds 0 to 0 and 10 to 1; a third run
// then gets VCN 10 + 5 = 15. When there are fewer runs than map entries, the map is stale and
// numbering starts over.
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
  // A fresh numbering starts at the first run's own VCN: 0 for a base record,
  // the piece's lowest VCN for an extension record parsed on its own.
  if (first == 0 && !m_data_runs.empty()) next = m_data_runs[0].vcn;
  for (size_t i = first; i < m_data_runs.size(); ++i) {
    m_data_runs[i].vcn = next;
    m_vcn_map.insert(std::make_pair(next, ulong64(i)));
    next += m_data_runs[i].cluster_count;
  }
}

// Finds a stream by exact name or appends an empty one. The reference points into a vector, so a
// later call that adds a stream can invalidate it; do not hold it across calls.
named_data_stream& INODE_STATS::named_stream(const std::string& name) {
  for (named_data_stream& s : m_named_streams)
    if (s.m_name == name) return s;
  m_named_streams.push_back(named_data_stream());
  m_named_streams.back().m_name = name;
  return m_named_streams.back();
}

// ---- attrib_info -----------------------------------------------------------

attrib_info::attrib_info() : m_record_size(1024) { clear(); }

// Leaves m_record_size alone, because parse_attribute_info clears the info and afterwards still
// uses that size as its limit for resident values. Use reset() to change it.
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

ulong64 attrib_info::value_u64(uint32 off) const { return byte_span(m_value, sizeof m_value).u64(off); }

uint32 attrib_info::si_attributes() const { return byte_span(m_value, sizeof m_value).u32(AI_SI_ATTRIBUTES); }

uint32 attrib_info::si_security_id() const { return byte_span(m_value, sizeof m_value).u32(AI_SI_SECURITY_ID); }

void attrib_info::set_standard_info(const standard_info& si) {
  // The disk order (create, modify, MFT change, access) becomes the area's.
  put_le64(m_value + AI_SI_CREATE, si.m_create_time);
  put_le64(m_value + AI_SI_MODIFY, si.m_modify_time);
  put_le64(m_value + AI_SI_ACCESS, si.m_access_time);
  put_le64(m_value + AI_SI_MFT_CHANGE, si.m_mft_change_time);
  put_le32(m_value + AI_SI_ATTRIBUTES, si.m_attributes);
  // A value without the id fields stores 0, so si_security_id() gives 0 for it.
  put_le32(m_value + AI_SI_SECURITY_ID, si.m_has_ids ? si.m_security_id : 0);
}

// This layout fills m_value exactly: six 8-byte fields take bytes 0 to 47 and the two single bytes
// take 48 and 49. Another field would need a larger array.
void attrib_info::set_file_name(const file_name_value& fn, uint32 namespace_byte) {
  put_le64(m_value + AI_FN_PARENT, fn.m_parent);
  put_le64(m_value + AI_FN_CREATE, fn.m_create_time);
  put_le64(m_value + AI_FN_MODIFY, fn.m_modify_time);
  put_le64(m_value + AI_FN_ACCESS, fn.m_access_time);
  put_le64(m_value + AI_FN_MFT_CHANGE, fn.m_mft_change_time);
  put_le64(m_value + AI_FN_DATA_SIZE, fn.m_data_size);
  m_value[AI_FN_NAMESPACE] = byte(namespace_byte);
  m_value[AI_FN_FLAGS] = byte(fn.m_flags);
}

void attrib_info::reset(uint32 record_size) {
  clear();
  m_record_size = record_size;
}

// Counts the header and the fixed value area only, not the name, text, runs or resident bytes. The
// constants below include the 17-byte plain header: type 0x10 is 57, a body of 40, so its packed
// size is 57 - 17 + 4 = 44.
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
  // The body is the same in both forms; only the header differs.
  return plain - header_size(false) + header_size(packed);
}

// The header fields are zeroed before any check, so a return of 0 leaves them zero; the rest of
// info is untouched.
uint32 unpack_attrib_header(attrib_info& info, const byte* d, uint32 length, bool packed) {
  info.m_type = 0;
  info.m_instance = 0;
  info.m_flags = 0;
  info.m_file_ref = 0;
  info.m_non_resident = 0;
  if (!d) return 0;
  if (packed) {
    if (length < attrib_info::header_size(true)) return 0;
    // The packed form keeps the type divided by 16 in one byte, six bits of instance, 16 bits of
    // flags spread over three bytes, and the non-resident bit. Bytes 08 45 00 40 give type 0x80,
    // instance 5, flags 1 and non-resident 1. It has no file reference, so m_file_ref stays 0.
    info.m_type = uint32(d[0]) * 16;
    info.m_instance = ushort16(d[1] & 0x3F);
    info.m_flags = ushort16((d[1] >> 6) | uint32(d[2]) << 2 | uint32(d[3] & 0x3F) << 10);
    info.m_non_resident = (d[3] >> 6) & 1;
    return attrib_info::header_size(true);
  }
  if (length < attrib_info::header_size(false)) return 0;
  info.m_type = le32_at(d);
  info.m_instance = le16_at(d + 4);
  info.m_flags = le16_at(d + 6);
  info.m_file_ref = le64_at(d + 8);
  info.m_non_resident = d[16];
  return attrib_info::header_size(false);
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

// The last field read ends at 72 + 16 = 88, hence the minimum length. The reset comes first, so a
// refused entry leaves all fields zero and not those of an earlier one.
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
  // On failure info keeps its former contents. Past this point the result is true even when the
  // value itself does not parse; the header fields are then set and the value area stays zero.
  if (!read_attribute_view(byte_span(attr, attr_len), v)) return false;
  info.clear();
  info.m_type = v.m_type;
  info.m_instance = ushort16(v.m_instance);
  info.m_flags = ushort16(v.m_flags);
  info.m_file_ref = file_ref;
  if (v.m_name_length && v.m_name_offset) info.m_name = v.name();
  // A resident value with a value offset and a non-zero length.
  const byte_span val = v.value_span();
  const bool has_value = !v.m_non_resident && v.m_value_offset && !val.empty();
  switch (v.m_type) {
    case ATTR_STANDARD_INFORMATION: {
      standard_info si;
      if (has_value && parse_standard_info(val, si)) info.set_standard_info(si);
      break;
    }
    case ATTR_FILE_NAME: {
      file_name_value fn;
      if (has_value && parse_file_name(val, fn)) {
        // The area's namespace byte receives the indexed flag, not fn.m_namespace, so it cannot be
        // used to tell a DOS name from a long one.
        info.set_file_name(fn, v.m_indexed);
        if (fn.m_name_whole) info.m_text = wide_to_utf8(fn.wide_name());
      }
      break;
    }
    case ATTR_OBJECT_ID: {
      object_id_value id;
      if (has_value && parse_object_id(val, id)) std::memcpy(info.m_value + AI_OBJID, id.m_object_id, 16);
      break;
    }
    case ATTR_VOLUME_INFORMATION: {
      volume_info_value vi;
      if (has_value && parse_volume_info(val, vi)) {
        info.m_value[AI_VOLINFO_MAJOR] = byte(vi.m_major);
        info.m_value[AI_VOLINFO_MINOR] = byte(vi.m_minor);
        put_le16(info.m_value + AI_VOLINFO_FLAGS, vi.m_flags);
      }
      break;
    }
    case ATTR_REPARSE_POINT: {
      reparse_point_value rp;
      if (has_value && parse_reparse_point(val, rp) && rp.m_print_name_whole)
        info.m_text = wide_to_utf8(rp.m_print_name);
      break;
    }
    // For these types only the header fields and the attribute name are kept; the value is not
    // copied.
    case ATTR_VOLUME_NAME:
    case 0x110:
      break;
    case ATTR_SECURITY_DESCRIPTOR:
    case ATTR_DATA:
    case ATTR_INDEX_ROOT:
    case ATTR_INDEX_ALLOCATION:
    case ATTR_BITMAP:
    case ATTR_LOGGED_UTILITY_STREAM:
      // Both branches write at offset 0 of m_value, the owner entry or the value length, so
      // readers must test m_non_resident first. It is set only here: for the types handled above
      // it stays 0.
      if (v.m_non_resident) {
        info.m_non_resident = 1;
        put_le64(info.m_value + AI_NR_OWNER, owner_entry);
        put_le64(info.m_value + AI_NR_ALLOCATED, v.m_allocated_size);
        put_le64(info.m_value + AI_NR_DATA_SIZE, v.m_data_size);
        put_le64(info.m_value + AI_NR_INITIALIZED, v.m_initialized_size);
        put_le64(info.m_value + AI_NR_COMPRESSED, v.m_compressed_size);
        info.m_value[AI_NR_UNIT_EXPONENT] = byte(v.m_unit_exponent);
        data_run_list runs;
        // If the mapping pairs do not decode, m_runs stays empty while the sizes above are kept.
        if (decode_mapping_pairs(v.m_bytes.data(), v.m_length, runs)) run_list_to_cluster_table(runs, info.m_runs);
      } else {
        const uint32 vlen = v.m_value_length;
        put_le32(info.m_value + AI_RESIDENT_LENGTH, vlen);
        uint32 limit = info.m_record_size ? info.m_record_size : 1024;
        // The bytes are kept only when shorter than the record size: with 1024, a value of 1023
        // bytes is copied and one of 1024 is not. The stored length can therefore be non-zero
        // while m_resident_value is empty.
        if (vlen < limit) info.m_resident_value.assign(val.data(), val.data() + val.size());
      }
      break;
    default:
      info.m_text.clear();
      break;
  }
  return true;
}

// Uses the first unnamed $DATA entry in the list and ignores later ones. True means such an entry
// was found, not that it has extents: a resident one gives true with out empty.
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
