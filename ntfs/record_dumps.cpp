/*
 * Turns NTFS structures into labelled text on a stream, from three kinds of input: raw record
 * bytes, parsed attrib_info values and single raw attributes. The record dump walks the attributes
 * by their length fields and hands each one to the run-list printer, so a resident attribute
 * leaves just its numbered heading. The attrib_info reports read fixed offsets of m_value and
 * choose their layout by attribute type. Nothing is kept between calls, but base, fill and
 * alignment can stay changed on the caller's stream, which is why std::dec is set again before
 * many numbers.
 */
#include "ntfs/record_dumps.h"

#include <iomanip>
#include <sstream>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attr_object_id.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/attr_volume_info.h"
#include "ntfs/data_runs.h"
#include "ntfs/index_printers.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/ntfs_names.h"
#include "ntfs/security_descriptor.h"
#include "time/jx_time.h"
#include "time/jx_time_format.h"
#include "util/guid_text.h"
#include "util/number_text.h"
#include "util/utf16_text.h"
#include "widgets/jx_hex_view.h"

namespace {

// Three groups share this enum: byte offsets into m_value of a type 0x110 item, the bits of that
// item's flags byte, and the bits of an attribute's flags word.
enum : uint32 {
  // attrib_info record-header pseudo-attribute (type 0x110) value area.
  AI_HDR_ENTRY_LOW = 0,
  AI_HDR_ENTRY_HIGH = 4,
  AI_HDR_SEQUENCE = 6,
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

// An NTFS file reference holds the entry number in its low 48 bits and a sequence number in the
// top 16; masking with this leaves the entry number.
const ulong64 LOW_48_BITS = 0xFFFFFFFFFFFFull;

void set_hex_zero_right(std::ostream& out) { out << std::hex << std::setfill('0') << std::right; }

// Date, a blank and time of a FILETIME (fixed form).
std::string fixed_time_text(ulong64 filetime) {
  std::string date, time_text;
  jx::time(filetime, jx::tt_filetime).format_fixed(date, time_text, false);
  return date + " " + time_text;
}

// count UTF-16 units at off as UTF-8; false when they are not inside s.
bool units_utf8(byte_span s, ulong64 off, ulong64 count, std::string& out) {
  // Cleared first, so that a caller which ignores the result prints an empty name and not an old
  // one.
  out.clear();
  std::vector<ushort16> units;
  if (!s.utf16_units(off, count, units)) return false;
  // The length is passed in bytes, two for each UTF-16 unit. A count of 0 skips the conversion and
  // still succeeds with empty text.
  if (!units.empty()) utf16_to_utf8(units.data(), out, int(2 * units.size()), false);
  return true;
}

// Neither reader checks off against the size of m_value, so callers must pass one of the fixed
// offsets of the value area.
ulong64 value_u64(const attrib_info& info, uint32 off) { return le64_at(info.m_value + off); }
uint32 value_u32(const attrib_info& info, uint32 off) { return le32_at(info.m_value + off); }

// Bytes as two-digit hex, each followed by a blank, "\n  " after every 16th.
void write_resident_bytes(std::ostream& out, const byte* p, size_t n) {
  out << "  ";
  for (size_t i = 0; i < n; ++i) {
    out << hex_padded{p[i], 2} << " ";
    // The break is written after the 16th byte even when no more follow: 16 bytes give one full
    // row, then a row of two blanks before the final line end.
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

// Finishes a line that the caller has begun with the parent's entry number, so each branch must
// end it. Without a volume, or when the lookup fails, nothing but the line end is added; a lookup
// that succeeds with no path gives "invalid".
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

// For a resident attribute the length comes from the value area and the bytes from
// m_resident_value, which may be empty; then the size line stands alone.
void write_data_part(const attrib_info& info, std::ostream& out) {
  if (!info.m_non_resident) {
    const uint32 length = value_u32(info, AI_RESIDENT_LENGTH);
    out << "  valid size:  0x" << hex_padded{length, 4} << " [" << std::dec << length << "]\n";
    if (!info.m_resident_value.empty())
      write_resident_bytes(out, info.m_resident_value.data(), info.m_resident_value.size());
    return;
  }
  const ulong64 allocated = value_u64(info, AI_NR_ALLOCATED), size = value_u64(info, AI_NR_DATA_SIZE),
                valid = value_u64(info, AI_NR_INITIALIZED), compressed = value_u64(info, AI_NR_COMPRESSED);
  out << "  allocated:  0x" << hex_padded{allocated, 12} << " [" << std::dec << allocated << "]\n";
  out << "  file size:  0x" << hex_padded{size, 12} << " [" << std::dec << size << "]\n";
  out << "  valid data: 0x" << hex_padded{valid, 12} << " [" << std::dec << valid << "]\n";
  // Shown when the compression unit exponent and the compressed size are both non-zero, since the
  // size means nothing for an attribute without compression units.
  if (info.m_value[AI_NR_UNIT_EXPONENT] != 0 && compressed != 0)
    out << "  compressed size: 0x" << hex_padded{compressed, 12} << "\n";
  if (info.m_runs.empty()) return;
  out << "  cluster runs\n";
  for (const cluster_run& r : info.m_runs) {
    // The second number is the last cluster of the run, not the one after it: a start of 0x100
    // with 8 clusters is shown as 0x100 to 0x107.
    out << "    " << hex_padded{r.m_lcn, 16} << " : " << hex_padded{r.m_lcn + r.m_count - 1, 16};
    if (r.m_sparse) out << " [sparsed]";
    out << "\n";
  }
}

// Null marks a type without a data layout; write_file_record_report then writes nothing for it.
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
  // Without apply_fixups the bytes are walked as they stand, so the caller must have restored the
  // sector tails if the record came straight from disk.
  if (!apply_fixups) {
    dump_record_attributes(record, le16_at(record + MFT_REC_FIRST_ATTR), length, out, base_offset);
    return;
  }
  // On disk the last two bytes of each 512-byte stride hold an update sequence number in place of
  // the real data. They are put back in a copy before the walk, because an attribute that crosses
  // the end of a stride would otherwise be misread.
  std::vector<byte> copy(record, record + length);
  restore_sector_tails(copy.data(), length);
  dump_record_attributes(copy.data(), le16_at(copy.data() + MFT_REC_FIRST_ATTR), length, out, base_offset);
}

void CNtfs::dump_mft_record0(std::ostream& out) {
  // Zero and negative sizes must leave here: the cast to uint32 below would turn a negative size
  // into a huge one. The length used is the smaller of the record size and the bytes held in
  // m_record0.
  if (m_bytes_per_record <= 0) return;
  const uint32 length =
      uint32(m_bytes_per_record) < m_record0.size() ? uint32(m_bytes_per_record) : uint32(m_record0.size());
  dump_file_record(m_record0.data(), length, out, false, 0);
}

void dump_record_attributes(const byte* record, uint32 first_attribute, uint32 length, std::ostream& out,
                            ulong64 base_offset) {
  const byte_span rec(record, length);
  ulong64 number = 1;
  // The type and length fields must both lie inside the record before they are read. off has 64
  // bits, so adding a 32-bit length cannot wrap it back into the record.
  for (ulong64 off = first_attribute; rec.has(off, ATTR_H_LENGTH + 4);) {
    if (rec.u32(off + ATTR_H_TYPE) == ATTR_END) break;
    out << "\n    ------- attribute num " << number++ << " ------ \n\n";
    const ulong64 attribute_length = rec.u32(off + ATTR_H_LENGTH);
    dump_attribute_runs(out, rec.from(off).first(attribute_length), base_offset);
    // An attribute of length 0 would leave off where it is and repeat for ever; it gets its
    // heading, then the walk ends.
    if (attribute_length == 0) break;
    off += attribute_length;
  }
}

void dump_attribute_runs(std::ostream& out, byte_span a, ulong64) {
  set_hex_zero_right(out);
  if (!a.u8(ATTR_H_NON_RESIDENT)) {
    out << std::dec;
    return;
  }
  if (!a.has(0, ATTR_NONRESIDENT_HEADER)) return;
  // A data size of 0 is not enough to skip the runs: a later piece of a split attribute can carry
  // no size and still map clusters. With VCNs 16 to 31 the second test fails and the runs are
  // printed.
  if (a.u64(ATTR_H_DATA_SIZE) == 0 && a.u64(ATTR_H_HIGHEST_VCN) <= a.u64(ATTR_H_LOWEST_VCN)) {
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
  // The attribute's own length field bounds the run list, so that decoding does not go on into the
  // next attribute.
  dump_attribute_runs(out, a.first(a.u32(ATTR_H_LENGTH)), offset);
}

uint32 dump_si_times(const byte* record, uint32 length, std::ostream& out) {
  const byte_span rec(record, length);
  uint32 last = 0;
  for (ulong64 off = rec.u16(MFT_REC_FIRST_ATTR); rec.has(off, ATTR_H_LENGTH + 4);) {
    if (rec.u32(off + ATTR_H_TYPE) == ATTR_END) break;
    const uint32 attribute_length = rec.u32(off + ATTR_H_LENGTH);
    // Set before the test for 0, so a walk that stops at a zero length returns 0, while one that
    // stops at the end marker returns the length of the attribute before it.
    last = attribute_length;
    const byte_span a = rec.from(off).first(attribute_length);
    // The value is taken to start right after the header and the name, two bytes for each name
    // unit; for an unnamed attribute that is the header size itself.
    const ulong64 value = ATTR_RESIDENT_HEADER + 2ull * a.u8(ATTR_H_NAME_LENGTH);
    // The four times lie in front of SI_ATTRIBUTES, so asking for that many bytes of the value
    // covers all four reads below.
    if (a.u32(ATTR_H_TYPE) == 0x10 && a.u8(ATTR_H_NON_RESIDENT) == 0 && value < attribute_length &&
        a.has(value, SI_ATTRIBUTES)) {
      out << "create: ";
      write_time_or_zero(out, jx::time(a.u64(value + SI_CREATE_TIME), jx::tt_filetime)) << "\n";
      out << "mod:    ";
      write_time_or_zero(out, jx::time(a.u64(value + SI_MODIFY_TIME), jx::tt_filetime)) << "\n";
      out << "access: ";
      write_time_or_zero(out, jx::time(a.u64(value + SI_ACCESS_TIME), jx::tt_filetime)) << "\n";
      out << "meta:   ";
      write_time_or_zero(out, jx::time(a.u64(value + SI_MFT_CHANGE_TIME), jx::tt_filetime));
    }
    if (attribute_length == 0) break;
    off += attribute_length;
  }
  return last;
}

// ---- attrib_info reports ----

void write_file_record_report(const attrib_info& info, std::ostream& out, CNtfs* volume) {
  // These settings hold for the whole report; the fields that need hex digits of a fixed width use
  // hex_padded, and std::dec precedes the bracketed decimal form.
  out << std::right << std::setfill('0');
  switch (info.m_type) {
    case RECORD_HEADER_TYPE: {
      // The 48-bit entry number is stored as a low 32-bit and a high 16-bit part: low 5 and high 1
      // give 0x100000005.
      const ulong64 entry =
          ulong64(value_u32(info, AI_HDR_ENTRY_LOW)) | ulong64(le16_at(info.m_value + AI_HDR_ENTRY_HIGH)) << 32;
      const uint32 sequence = le16_at(info.m_value + AI_HDR_SEQUENCE);
      const uint32 flags = info.m_value[AI_HDR_FLAGS];
      out << "File Record: \n";
      out << "  MFT entry: 0x" << hex_padded{entry, 8} << " [" << std::dec << entry << "]\n";
      out << "  Seq Num:   0x" << hex_padded{sequence, 4} << " [" << std::dec << sequence << "]\n";
      out << "  Type:      " << ((flags & HDR_FLAG_DIRECTORY) ? "directory" : "file") << "\n";
      if (flags & HDR_FLAG_NOT_IN_USE) out << "  deleted\n";
      if (flags & HDR_FLAG_EXTENSION)
        out << "  references mft entry: 0x" << hex_padded{value_u64(info, AI_HDR_BASE) & LOW_48_BITS, 12} << "\n";
      // The link count has four bits of the flags byte. Flags 0x12 give (0x12 >> 3) & 0x0F = 2
      // links and also have the directory bit set. The full field, 15, is no real count and is
      // printed as -1.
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
      out << "  secure id: 0x" << hex_padded{info.si_security_id(), 8} << "\n";
      break;
    }
    case 0x30: {
      out << "Filename Attrib: " << info.m_text;
      if (info.m_value[AI_FN_NAMESPACE] & 1) out << ", (indexed)";
      out << "\n";
      // The parent reference carries a sequence number above bit 47, which must go before the
      // number is printed or looked up as an entry.
      const ulong64 parent = info.fn_parent() & LOW_48_BITS;
      out << "  parnt mft: 0x" << hex_padded{parent, 8} << " [" << std::dec << parent << "]";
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
      // Falls back in steps: the decoded name, then the raw value as a hex dump, then "none
      // specified".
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
      // The minor version is the later of the two bytes, so finding it inside the value proves
      // that the major one is there too.
      const bool in_value = value.has(VOLINFO_MINOR, 1);
      const uint32 major = in_value ? value.u8(VOLINFO_MAJOR) : info.m_value[AI_VOLINFO_MAJOR];
      const uint32 minor = in_value ? value.u8(VOLINFO_MINOR) : info.m_value[AI_VOLINFO_MINOR];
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
      // Compressed and encrypted exclude each other here, with compressed taking precedence;
      // sparse is tested on its own and can follow either.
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
  // The text is built once as UTF-8 and then widened, so the narrow and wide reports cannot drift
  // apart. The wide stream's own number settings play no part.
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
    // The width applies to the next value alone and so is set for both numbers, while hex and the
    // blank fill stay on the stream. Unlike write_data_part, this pads with blanks, not zeros.
    out << std::hex << "  " << std::setfill(' ') << std::right << std::setw(16) << r.m_lcn << " : " << std::setw(16)
        << r.m_lcn + r.m_count - 1;
    if (r.m_sparse) out << " [sparsed]";
    out << "\n";
  }
  return uint32(info.m_runs.size());
}

// ---- raw attributes ----

void write_raw_attribute_report(std::ostream& out, byte_span a) {
  const uint32 type = a.u32(ATTR_H_TYPE);
  // Attribute lists (0x20) and index roots (0x90) get no text at all, like the end marker and
  // anything shorter than a resident header.
  if (!a.has(0, ATTR_RESIDENT_HEADER) || type == ATTR_END || type == 0x20 || type == 0x90) return;
  // Everything below stays inside the attribute's own length.
  a = a.first(a.u32(ATTR_H_LENGTH));
  out << std::hex;
  std::string type_name;
  attribute_type_name(type_name, type, 0);
  out << type_name << ": ";
  const uint32 flags = a.u16(ATTR_H_FLAGS);
  if (flags & ATTR_FLAG_COMPRESSED) out << "compressed, ";
  if (flags & ATTR_FLAG_ENCRYPTED) out << "encrypted, ";
  if (flags & ATTR_FLAG_SPARSE) out << "sparse, ";
  const uint32 name_length = a.u8(ATTR_H_NAME_LENGTH);
  std::string name;
  // When the name does not lie inside the attribute, name stays empty and the report goes on
  // without it.
  if (name_length) units_utf8(a, a.u16(ATTR_H_NAME_OFFSET), name_length, name);
  // The value of a non-resident attribute lies in clusters, which are not read here, so the report
  // ends with the three sizes.
  if (a.u8(ATTR_H_NON_RESIDENT)) {
    out << name;
    if (a.u8(ATTR_H_UNIT_EXPONENT)) out << ", (compressed)";
    out << "\n";
    out << "  allocated:  0x" << hex_padded{a.u64(ATTR_H_ALLOCATED_SIZE), 12} << "\n";
    out << "  file size:  0x" << hex_padded{a.u64(ATTR_H_DATA_SIZE), 12} << "\n";
    out << "  valid data: 0x" << hex_padded{a.u64(ATTR_H_INITIALIZED_SIZE), 12} << "\n";
    return;
  }
  out << name;
  // Derived from the header size and the name length: a name of 4 units such as $I30 gives 24 + 8
  // = 32. Nothing more is written when this reaches the end of the attribute.
  const ulong64 value_offset = ATTR_RESIDENT_HEADER + 2ull * name_length;
  if (value_offset >= a.size()) return;
  const uint32 value_length = a.u32(ATTR_H_VALUE_LENGTH);
  const byte_span v = a.from(value_offset).first(value_length);
  switch (type) {
    case 0x10: {
      std::string text;
      file_attribute_flags_text(text, v.u32(SI_ATTRIBUTES));
      // "unk" is the flag text's placeholder and is left out, so the line then ends after the type
      // and name.
      if (text != "unk") out << text;
      out << "\n";
      for (auto line :
           {std::make_pair("  modified:  ", SI_MODIFY_TIME), std::make_pair("  accessed:  ", SI_ACCESS_TIME),
            std::make_pair("  created:   ", SI_CREATE_TIME), std::make_pair("  mft mod:   ", SI_MFT_CHANGE_TIME)})
        out << line.first << jx::time(v.u64(line.second), jx::tt_filetime) << "\n";
      break;
    }
    case 0x30: {
      std::string file_name;
      units_utf8(v, FN_NAME, v.u8(FN_NAME_LENGTH), file_name);
      out << file_name << ", ";
      // The indexed flag belongs to the attribute header, so it is read from a, not from the value
      // v.
      if (a.u8(ATTR_H_INDEXED) & 1) out << "indexed";
      out << "\n";
      for (auto line :
           {std::make_pair("  modified:  ", FN_MODIFY_TIME), std::make_pair("  accessed:  ", FN_ACCESS_TIME),
            std::make_pair("  created:   ", FN_CREATE_TIME), std::make_pair("  mft mod:   ", FN_MFT_CHANGE_TIME)})
        out << line.first << jx::time(v.u64(line.second), jx::tt_filetime) << "\n";
      break;
    }
    case 0x40:
      // Needs 16 bytes both by the stated length and in the bytes present. An object ID value can
      // go on after its first GUID; the rest is not shown.
      if (value_length > 15 && v.has(0, OBJID_GUID_SIZE)) print_guid_braced(out, v.data()) << "\n";
      break;
    case 0x50:
      dump_security_descriptor(out, v.data(), uint32(v.size()), nullptr);
      break;
    case 0x70: {
      const uint32 major = v.u8(VOLINFO_MAJOR), minor = v.u8(VOLINFO_MINOR);
      out << "\n  " << std::dec << major << ":" << minor << volume_version_suffix(major, minor) << "\n";
      break;
    }
    case 0x80:
      if (value_length) out << "\n  used [resident data]:  0x" << hex_padded{value_length, 4} << " (bytes)\n";
      break;
    case 0xB0:
      if (value_length) {
        // The bitmap is located by the offset stored in the header, not by value_offset.
        const byte_span bits = a.from(a.u16(ATTR_H_VALUE_OFFSET)).first(value_length);
        out << "\n";
        write_resident_bytes(out, bits.data(), bits.size());
      }
      break;
    case 0xC0: {
      std::string print_name;
      if (v.u16(REPARSE_DATA_LENGTH) && reparse_print_name_text(v, print_name, false)) out << print_name << "\n";
      break;
    }
    default:
      break;
  }
}
