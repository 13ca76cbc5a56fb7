#include "ntfs/record_dumps.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/data_runs.h"
#include "ntfs/index_printers.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/security_descriptor.h"
#include "time/jx_time.h"
#include "time/jx_time_format.h"
#include "util/guid_text.h"
#include "util/utf16_text.h"
#include "widgets/jx_hex_view.h"

namespace {

enum : uint32 {
  SI_VALUE_CREATE = 0,
  SI_VALUE_MODIFY = 8,
  SI_VALUE_MFT_CHANGE = 16,
  SI_VALUE_ACCESS = 24,
  SI_VALUE_ATTRIBUTES = 32,
  SI_VALUE_TIMES_END = 32,
  FN_VALUE_CREATE = 8,
  FN_VALUE_MODIFY = 16,
  FN_VALUE_MFT_CHANGE = 24,
  FN_VALUE_ACCESS = 32,
  FN_VALUE_NAME_LENGTH = 64,
  FN_VALUE_NAME = 66,
  REPARSE_VALUE_DATA_LENGTH = 4,
  VOLINFO_VALUE_MAJOR = 8,
  VOLINFO_VALUE_MINOR = 9,
  OBJECT_ID_SIZE = 16,
  // attrib_info record-header pseudo-attribute (type 0x110) value area.
  AI_HDR_ENTRY_LOW = 0,
  AI_HDR_ENTRY_HIGH = 4,
  AI_HDR_SEQUENCE = 6,
  AI_HDR_FLAGS = 8,
  AI_HDR_BASE_REFERENCE = 9,
  HDR_FLAG_NOT_IN_USE = 0x01,
  HDR_FLAG_DIRECTORY = 0x02,
  HDR_FLAG_LINKS_SHIFT = 3,
  HDR_FLAG_LINKS_MASK = 0x0F,
  HDR_FLAG_EXTENSION = 0x80,
  ATTR_FLAG_COMPRESSED = 0x0001,
  ATTR_FLAG_ENCRYPTED = 0x4000,
  ATTR_FLAG_SPARSE = 0x8000,
  RECORD_HEADER_TYPE = 0x110,
};

const ulong64 LOW_48_BITS = 0xFFFFFFFFFFFFull;

struct hexw {
  ulong64 value;
  int width;
};
std::ostream& operator<<(std::ostream& out, hexw h) {
  return out << std::hex << std::setfill('0') << std::right << std::setw(h.width) << h.value << std::dec;
}

void set_hex_zero_right(std::ostream& out) { out << std::hex << std::setfill('0') << std::right; }

// Date, a blank and time of a FILETIME (fixed form).
std::string fixed_time_text(ulong64 filetime) {
  std::string date, time_text;
  jx::time(filetime, jx::tt_filetime).format_fixed(date, time_text, false);
  return date + " " + time_text;
}

// count UTF-16 units at off as UTF-8; false when they are not inside s.
bool units_utf8(byte_span s, ulong64 off, ulong64 count, std::string& out) {
  out.clear();
  std::vector<ushort16> units;
  if (!s.utf16_units(off, count, units)) return false;
  if (!units.empty()) utf16_to_utf8(units.data(), out, int(2 * units.size()), false);
  return true;
}

ulong64 value_u64(const attrib_info& info, uint32 off) { return le64_at(info.m_value + off); }
uint32 value_u32(const attrib_info& info, uint32 off) { return le32_at(info.m_value + off); }

// Bytes as two-digit hex, each followed by a blank, "\n  " after every 16th.
void write_resident_bytes(std::ostream& out, const byte* p, size_t n) {
  out << "  ";
  for (size_t i = 0; i < n; ++i) {
    out << hexw{p[i], 2} << " ";
    if ((i + 1) % 16 == 0) out << "\n  ";
  }
  out << "\n";
}

void write_four_times(std::ostream& out, ulong64 modified, ulong64 accessed, ulong64 created, ulong64 mft_modified) {
  out << "  modified:  " << fixed_time_text(modified) << "\n";
  out << "  accessed:  " << fixed_time_text(accessed) << "\n";
  out << "  created:   " << fixed_time_text(created) << "\n";
  out << "  mft mod:   " << fixed_time_text(mft_modified) << "\n";
}

void write_parent_paths(std::ostream& out, CNtfs* volume, ulong64 parent) {
  if (!volume) {
    out << "\n";
    return;
  }
  std::vector<std::string> paths;
  if (!volume->get_all_paths_narrow(parent, std::vector<std::string>(), paths)) {
    out << "\n";
    return;
  }
  if (paths.empty()) {
    out << " = invalid\n";
  } else if (paths.size() == 1) {
    if (!paths[0].empty()) out << " = " << paths[0];
    out << "\n";
  } else {
    out << " = has multiple paths\n";
    for (size_t i = 0; i < paths.size(); ++i) out << "    path " << std::dec << i << " : " << paths[i] << "\n";
  }
}

void write_data_part(const attrib_info& info, std::ostream& out) {
  if (!info.m_non_resident) {
    const uint32 length = value_u32(info, AI_RESIDENT_LENGTH);
    out << "  valid size:  0x" << hexw{length, 4} << " [" << std::dec << length << "]\n";
    if (!info.m_resident_value.empty())
      write_resident_bytes(out, info.m_resident_value.data(), info.m_resident_value.size());
    return;
  }
  const ulong64 allocated = value_u64(info, AI_NR_ALLOCATED), size = value_u64(info, AI_NR_DATA_SIZE),
                valid = value_u64(info, AI_NR_INITIALIZED), compressed = value_u64(info, AI_NR_COMPRESSED);
  out << "  allocated:  0x" << hexw{allocated, 12} << " [" << std::dec << allocated << "]\n";
  out << "  file size:  0x" << hexw{size, 12} << " [" << std::dec << size << "]\n";
  out << "  valid data: 0x" << hexw{valid, 12} << " [" << std::dec << valid << "]\n";
  if (info.m_value[AI_NR_UNIT_EXPONENT] != 0 && compressed != 0)
    out << "  compressed size: 0x" << hexw{compressed, 12} << "\n";
  if (info.m_runs.empty()) return;
  out << "  cluster runs\n";
  for (const cluster_run& r : info.m_runs) {
    out << "    " << hexw{r.m_lcn, 16} << " : " << hexw{r.m_lcn + r.m_count - 1, 16};
    if (r.m_sparse) out << " [sparsed]";
    out << "\n";
  }
}

const char* data_attribute_label(uint32 type) {
  switch (type) {
    case 0x80:
      return "Data Attrib: ";
    case 0x90:
      return "Index Root Attrib: ";
    case 0xA0:
      return "Index Allocation Attrib: ";
    case 0xB0:
      return "Bitmap Attrib: ";
    case 0x100:
      return "Logged Utility Stream Attrib: ";
    default:
      return nullptr;
  }
}

}  // namespace

// ---- MFT records ----

void dump_file_record(const byte* record, uint32 length, std::ostream& out, bool apply_fixups, ulong64 base_offset) {
  if (!record || !is_valid_file_record(record, length)) return;
  if (!apply_fixups) {
    dump_record_attributes(record, le16_at(record + RECORD_FIRST_ATTRIBUTE), length, out, base_offset);
    return;
  }
  std::vector<byte> copy(record, record + length);
  restore_sector_tails(copy.data(), length);
  dump_record_attributes(copy.data(), le16_at(copy.data() + RECORD_FIRST_ATTRIBUTE), length, out, base_offset);
}

void CNtfs::dump_mft_record0(std::ostream& out) {
  if (m_bytes_per_record <= 0) return;
  const uint32 length =
      uint32(m_bytes_per_record) < m_record0.size() ? uint32(m_bytes_per_record) : uint32(m_record0.size());
  dump_file_record(m_record0.data(), length, out, false, 0);
}

void dump_record_attributes(const byte* record, uint32 first_attribute, uint32 length, std::ostream& out,
                            ulong64 base_offset) {
  const byte_span rec(record, length);
  ulong64 number = 1;
  for (ulong64 off = first_attribute; rec.has(off, AH_LENGTH + 4);) {
    if (rec.u32(off + AH_TYPE) == AH_END_MARKER) break;
    out << "\n    ------- attribute num " << number++ << " ------ \n\n";
    const ulong64 attribute_length = rec.u32(off + AH_LENGTH);
    dump_attribute_runs(out, rec.from(off).first(attribute_length), base_offset);
    if (attribute_length == 0) break;
    off += attribute_length;
  }
}

void dump_attribute_runs(std::ostream& out, byte_span a, ulong64) {
  set_hex_zero_right(out);
  if (!a.u8(AH_NON_RESIDENT)) {
    out << std::dec;
    return;
  }
  if (!a.has(0, AH_NON_RESIDENT_HEADER)) return;
  if (a.u64(AH_DATA_SIZE) == 0 && a.u64(AH_LAST_VCN) <= a.u64(AH_FIRST_VCN)) {
    out << std::dec;
    return;
  }
  out << "\n";
  data_run_list runs;
  if (!decode_mapping_pairs(a.data(), uint32(a.size()), runs)) return;
  print_data_run_list(out, runs);
  out << std::dec;
}

void dump_attribute_at(byte_span record, uint32 offset, std::ostream& out) {
  const byte_span a = record.from(offset);
  dump_attribute_runs(out, a.first(a.u32(AH_LENGTH)), offset);
}

uint32 dump_si_times(const byte* record, uint32 length, std::ostream& out) {
  const byte_span rec(record, length);
  uint32 last = 0;
  for (ulong64 off = rec.u16(RECORD_FIRST_ATTRIBUTE); rec.has(off, AH_LENGTH + 4);) {
    if (rec.u32(off + AH_TYPE) == AH_END_MARKER) break;
    const uint32 attribute_length = rec.u32(off + AH_LENGTH);
    last = attribute_length;
    const byte_span a = rec.from(off).first(attribute_length);
    const ulong64 value = AH_RESIDENT_HEADER + 2ull * a.u8(AH_NAME_LENGTH);
    if (a.u32(AH_TYPE) == 0x10 && a.u8(AH_NON_RESIDENT) == 0 && value < attribute_length &&
        a.has(value, SI_VALUE_TIMES_END)) {
      out << "create: ";
      write_time_or_zero(out, jx::time(a.u64(value + SI_VALUE_CREATE), jx::tt_filetime)) << "\n";
      out << "mod:    ";
      write_time_or_zero(out, jx::time(a.u64(value + SI_VALUE_MODIFY), jx::tt_filetime)) << "\n";
      out << "access: ";
      write_time_or_zero(out, jx::time(a.u64(value + SI_VALUE_ACCESS), jx::tt_filetime)) << "\n";
      out << "meta:   ";
      write_time_or_zero(out, jx::time(a.u64(value + SI_VALUE_MFT_CHANGE), jx::tt_filetime));
    }
    if (attribute_length == 0) break;
    off += attribute_length;
  }
  return last;
}

// ---- attrib_info reports ----

void write_file_record_report(const attrib_info& info, std::ostream& out, CNtfs* volume) {
  out << std::right << std::setfill('0');
  switch (info.m_type) {
    case RECORD_HEADER_TYPE: {
      const ulong64 entry =
          ulong64(value_u32(info, AI_HDR_ENTRY_LOW)) | ulong64(le16_at(info.m_value + AI_HDR_ENTRY_HIGH)) << 32;
      const uint32 sequence = le16_at(info.m_value + AI_HDR_SEQUENCE);
      const uint32 flags = info.m_value[AI_HDR_FLAGS];
      out << "File Record: \n";
      out << "  MFT entry: 0x" << hexw{entry, 8} << " [" << std::dec << entry << "]\n";
      out << "  Seq Num:   0x" << hexw{sequence, 4} << " [" << std::dec << sequence << "]\n";
      out << "  Type:      " << ((flags & HDR_FLAG_DIRECTORY) ? "directory" : "file") << "\n";
      if (flags & HDR_FLAG_NOT_IN_USE) out << "  deleted\n";
      if (flags & HDR_FLAG_EXTENSION)
        out << "  references mft entry: 0x" << hexw{value_u64(info, AI_HDR_BASE_REFERENCE) & LOW_48_BITS, 12} << "\n";
      const uint32 links = (flags >> HDR_FLAG_LINKS_SHIFT) & HDR_FLAG_LINKS_MASK;
      out << "  Ref Count: ";
      if (links == HDR_FLAG_LINKS_MASK)
        out << "-1";
      else
        out << std::dec << links;
      out << "\n";
      break;
    }
    case 0x10: {
      std::string flags;
      file_attribute_flags_text(flags, info.si_attributes());
      out << "Standard Info Attrib: (" << flags << ")\n";
      write_four_times(out, info.si_modify_time(), info.si_access_time(), info.si_create_time(),
                       info.si_mft_change_time());
      out << "  secure id: 0x" << hexw{info.si_security_id(), 8} << "\n";
      break;
    }
    case 0x30: {
      out << "Filename Attrib: " << info.m_text;
      if (info.m_value[AI_FN_NAMESPACE] & 1) out << ", (indexed)";
      out << "\n";
      const ulong64 parent = info.fn_parent() & LOW_48_BITS;
      out << "  parnt mft: 0x" << hexw{parent, 8} << " [" << std::dec << parent << "]";
      write_parent_paths(out, volume, parent);
      write_four_times(out, info.fn_modify_time(), info.fn_access_time(), info.fn_create_time(),
                       info.fn_mft_change_time());
      break;
    }
    case 0x40:
      out << "Object ID Attrib: ";
      print_guid_braced(out, info.m_value + AI_OBJID) << "\n";
      break;
    case 0x50:
      out << "Security Descriptor Attrib: \n";
      if (!info.m_resident_value.empty())
        dump_security_descriptor(out, info.m_resident_value.data(), uint32(info.m_resident_value.size()), "  ");
      break;
    case 0x60:
      out << "Volume Name Attrib: " << info.m_name;
      if (!info.m_name.empty())
        out << "\n";
      else if (!info.m_resident_value.empty())
        hex_dump_byte_array(info.m_resident_value, out, 0, 0);
      else
        out << "none specified\n";
      break;
    case 0x70: {
      // Lists that keep the value length in the value area carry the
      // version in the resident value (bytes 8 and 9).
      const byte_span value(info.m_resident_value.data(), info.m_resident_value.size());
      const bool in_value = value.has(VOLINFO_VALUE_MINOR, 1);
      const uint32 major = in_value ? value.u8(VOLINFO_VALUE_MAJOR) : info.m_value[AI_VOLINFO_MAJOR];
      const uint32 minor = in_value ? value.u8(VOLINFO_VALUE_MINOR) : info.m_value[AI_VOLINFO_MINOR];
      out << "Volume Info Attrib: major:minor ver = " << std::dec << major << ":" << minor
          << volume_version_suffix(major, minor) << "\n";
      break;
    }
    case 0xC0:
      out << "Reparse Point Attrib: " << (info.m_text.empty() ? info.m_name : info.m_text) << "\n";
      break;
    default: {
      const char* label = data_attribute_label(info.m_type);
      if (!label) break;
      out << label << (info.m_name.empty() ? std::string("(unnamed)") : info.m_name);
      if (info.m_flags & ATTR_FLAG_COMPRESSED)
        out << ", data compressed";
      else if (info.m_flags & ATTR_FLAG_ENCRYPTED)
        out << ", data encrypted";
      if (info.m_flags & ATTR_FLAG_SPARSE) out << ", sparse clusters";
      out << "\n";
      write_data_part(info, out);
      break;
    }
  }
}

void write_file_record_report_w(const attrib_info& info, std::wostream& out, CNtfs* volume) {
  std::ostringstream text;
  write_file_record_report(info, text, volume);
  out << utf8_to_wide(text.str());
}

uint32 print_attribute_cluster_runs(const attrib_info& info, std::ostream& out, const char* prefix) {
  if (info.m_runs.empty()) return 0;
  if (prefix) out << prefix;
  out << "cluster runs:\n";
  for (const cluster_run& r : info.m_runs) {
    if (prefix) out << prefix;
    out << std::hex << "  " << std::setfill(' ') << std::right << std::setw(16) << r.m_lcn << " : " << std::setw(16)
        << r.m_lcn + r.m_count - 1;
    if (r.m_sparse) out << " [sparsed]";
    out << "\n";
  }
  return uint32(info.m_runs.size());
}

// ---- raw attributes ----

void write_raw_attribute_report(std::ostream& out, byte_span a) {
  const uint32 type = a.u32(AH_TYPE);
  if (!a.has(0, AH_RESIDENT_HEADER) || type == AH_END_MARKER || type == 0x20 || type == 0x90) return;
  // Everything below stays inside the attribute's own length.
  a = a.first(a.u32(AH_LENGTH));
  out << std::hex;
  std::string type_name;
  attribute_type_name(type_name, type, 0);
  out << type_name << ": ";
  const uint32 flags = a.u16(AH_FLAGS);
  if (flags & ATTR_FLAG_COMPRESSED) out << "compressed, ";
  if (flags & ATTR_FLAG_ENCRYPTED) out << "encrypted, ";
  if (flags & ATTR_FLAG_SPARSE) out << "sparse, ";
  const uint32 name_length = a.u8(AH_NAME_LENGTH);
  std::string name;
  if (name_length) units_utf8(a, a.u16(AH_NAME_OFFSET), name_length, name);
  if (a.u8(AH_NON_RESIDENT)) {
    out << name;
    if (a.u8(AH_UNIT_EXPONENT)) out << ", (compressed)";
    out << "\n";
    out << "  allocated:  0x" << hexw{a.u64(AH_ALLOCATED), 12} << "\n";
    out << "  file size:  0x" << hexw{a.u64(AH_DATA_SIZE), 12} << "\n";
    out << "  valid data: 0x" << hexw{a.u64(AH_INITIALIZED), 12} << "\n";
    return;
  }
  out << name;
  const ulong64 value_offset = AH_RESIDENT_HEADER + 2ull * name_length;
  if (value_offset >= a.size()) return;
  const uint32 value_length = a.u32(AH_VALUE_LENGTH);
  const byte_span v = a.from(value_offset).first(value_length);
  switch (type) {
    case 0x10: {
      std::string text;
      file_attribute_flags_text(text, v.u32(SI_VALUE_ATTRIBUTES));
      if (text != "unk") out << text;
      out << "\n";
      for (auto line :
           {std::make_pair("  modified:  ", SI_VALUE_MODIFY), std::make_pair("  accessed:  ", SI_VALUE_ACCESS),
            std::make_pair("  created:   ", SI_VALUE_CREATE), std::make_pair("  mft mod:   ", SI_VALUE_MFT_CHANGE)})
        out << line.first << jx::time(v.u64(line.second), jx::tt_filetime) << "\n";
      break;
    }
    case 0x30: {
      std::string file_name;
      units_utf8(v, FN_VALUE_NAME, v.u8(FN_VALUE_NAME_LENGTH), file_name);
      out << file_name << ", ";
      if (a.u8(AH_INDEXED) & 1) out << "indexed";
      out << "\n";
      for (auto line :
           {std::make_pair("  modified:  ", FN_VALUE_MODIFY), std::make_pair("  accessed:  ", FN_VALUE_ACCESS),
            std::make_pair("  created:   ", FN_VALUE_CREATE), std::make_pair("  mft mod:   ", FN_VALUE_MFT_CHANGE)})
        out << line.first << jx::time(v.u64(line.second), jx::tt_filetime) << "\n";
      break;
    }
    case 0x40:
      if (value_length > 15 && v.has(0, OBJECT_ID_SIZE)) print_guid_braced(out, v.data()) << "\n";
      break;
    case 0x50:
      dump_security_descriptor(out, v.data(), uint32(v.size()), nullptr);
      break;
    case 0x70: {
      const uint32 major = v.u8(VOLINFO_VALUE_MAJOR), minor = v.u8(VOLINFO_VALUE_MINOR);
      out << "\n  " << std::dec << major << ":" << minor << volume_version_suffix(major, minor) << "\n";
      break;
    }
    case 0x80:
      if (value_length) out << "\n  used [resident data]:  0x" << hexw{value_length, 4} << " (bytes)\n";
      break;
    case 0xB0:
      if (value_length) {
        const byte_span bits = a.from(a.u16(AH_VALUE_OFFSET)).first(value_length);
        out << "\n";
        write_resident_bytes(out, bits.data(), bits.size());
      }
      break;
    case 0xC0: {
      std::string print_name;
      if (v.u16(REPARSE_VALUE_DATA_LENGTH) && reparse_print_name_text(v, print_name, false)) out << print_name << "\n";
      break;
    }
    default:
      break;
  }
}
