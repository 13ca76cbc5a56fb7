/*
 * Writes one MFT entry as a block of readable text: its record header, standard information, file
 * names under their parent folders, and then each attribute with its sizes, contents or cluster
 * runs. dump_file_record_text runs the section writers in that order over an entry already
 * gathered by the caller, and the context supplies the date format, the choice of hex or decimal
 * and the volume whose security map gives the SIDs. Header and attribute fields come from raw byte
 * copies, so lengths are checked before the later fields are used. The writers share the stream's
 * number base, fill and alignment, which the helpers change as they go.
 */
#include "report/record_text_report.h"

#include <iomanip>
#include <string>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/ntfs_names.h"
#include "time/jx_time.h"
#include "util/byte_span.h"
#include "util/guid_text.h"
#include "util/le_bytes.h"
#include "util/text_lines.h"
#include "widgets/jx_hex_view.h"

namespace {

// A name or path as one line: its line breaks marked "[LF]" and "[CR]".
std::string marked_text(const std::wstring& text) {
  std::string out = wide_to_utf8(text);
  mark_all_newlines(out);
  return out;
}

const uint32 ATTR_FLAG_COMPRESSED = 0x0001;
const uint32 ATTR_FLAG_ENCRYPTED = 0x4000;
const uint32 ATTR_FLAG_SPARSE = 0x8000;
const uint32 ATTR_TYPE_OBJECT_ID = 0x40;
// The name's entry carries a file-name index (a directory's $I30).
const uint32 FN_FLAG_INDEX_PRESENT = 0x10000000;
// Shortest attribute copy the report reads: a resident header (an empty
// resident value has no more); every field past it is read only when the
// copy holds it.
const uint32 ATTR_MIN_COPY = 0x18;

// A file reference holds the entry number in its low 48 bits and the sequence number in the top
// 16: 0x0005000000000024 is entry 0x24, sequence 5.
const ulong64 ENTRY_MASK = 0x0000FFFFFFFFFFFFull;

// "hex [dec]" with the hex part zero-padded to width digits (no prefix).
void hex_dec(std::ostream& out, ulong64 value, int width) {
  // With width 8, 36 gives "00000024 [36]"; the caller writes the "0x". The stream is left in hex,
  // so a later decimal number must ask for std::dec.
  out << std::hex << std::setfill('0') << std::setw(width) << value << " [" << std::dec << value << "]" << std::hex;
}

// "date time" of a FILETIME by the context's patterns; a time that is not
// valid (zero, or before 1900) gives two empty texts around the blank.
std::string time_text(ulong64 filetime, const date_time_format& spec) {
  const jx::time t(filetime, jx::tt_filetime);
  std::string date, clock;
  if (t.m_valid && t.year() >= 1900) t.format_with_spec(date, clock, spec);
  return date + " " + clock;
}

void time_line(std::ostream& out, const char* label, ulong64 filetime, const date_time_format& spec) {
  out << label << time_text(filetime, spec) << "\n";
}

// A size in the attribute blocks: "0x" + at least width hex digits, or decimal.
void size_text(std::ostream& out, ulong64 value, int width, bool hex) {
  // std::right is needed because write_nonresident leaves the stream left-aligned, which would put
  // the filling zeros after the digits. width counts only in hex.
  if (hex)
    out << "0x" << std::hex << std::setfill('0') << std::right << std::setw(width) << value;
  else
    out << std::dec << value;
}

void write_header(const mft_entry_info& entry, std::ostream& out) {
  const byte_span header(entry.m_header, ENTRY_HEADER_COPY);
  const uint32 flags = header.u16(MFT_REC_FLAGS);
  out << "File Record: \n";
  out << "  MFT entry: 0x";
  hex_dec(out, entry.m_entry, 8);
  out << "\n  Seq Num:   0x";
  hex_dec(out, entry.m_sequence, 4);
  out << "\n  Type:      " << ((flags & MFT_REC_FLAG_DIRECTORY) ? "directory" : "file") << "\n";
  if (!(flags & MFT_REC_FLAG_IN_USE)) out << "  deleted\n";
  // Zero means that this is itself a base record. The sequence number is masked off, so only the
  // entry number is tested and shown.
  const ulong64 base = header.u64(MFT_REC_BASE) & ENTRY_MASK;
  if (base) {
    out << "  references mft entry: 0x";
    hex_dec(out, base, 12);
    out << "\n";
  }
  out << "  Ref Count: " << std::dec << header.u16(MFT_REC_LINKS) << std::hex << "\n\n";
}

void write_standard_info(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                         const date_time_format& spec) {
  // The section is left out when there is no standard information; of several, only the map's
  // first is shown.
  if (entry.m_std_infos.empty()) return;
  const si_attr_rec& si = entry.m_std_infos.begin()->second;
  std::string flags_text;
  file_attribute_flags_text(flags_text, si.attributes());
  out << "Standard Info Attrib: (" << flags_text << ")\n";
  time_line(out, "  modified:  ", si.modify_time(), spec);
  time_line(out, "  accessed:  ", si.access_time(), spec);
  time_line(out, "  mft mod:   ", si.mft_change_time(), spec);
  time_line(out, "  created:   ", si.create_time(), spec);
  const uint32 security_id = si.security_id();
  out << "  secure id: 0x";
  hex_dec(out, security_id, 8);
  out << "\n  quota id:  0x";
  hex_dec(out, si.quota_charged(), 8);
  out << "\n  Jrnl num:  0x";
  hex_dec(out, si.usn(), 8);
  out << "\n";
  // The owner and group SIDs only once someone has loaded the volume's
  // descriptors.
  if (ctx.m_ntfs && ctx.m_ntfs->is_valid()) {
    const auto it = ctx.m_ntfs->m_security_map.find(ulong64(security_id));
    // An id that is not in the map simply gets no SID lines.
    if (it != ctx.m_ntfs->m_security_map.end())
      out << "  Owner SID: " << it->second.m_owner_sid_text << "\n  Group SID: " << it->second.m_group_sid_text << "\n";
  }
  out << "\n";
}

void write_file_names(const mft_entry_info& entry, std::ostream& out, const date_time_format& spec) {
  // Each name under the folder its parent reference names, whole: a name
  // of another sequence number of that entry lies in another folder.
  for (const auto& parent : entry.m_parent_names) {
    for (const auto& kv : entry.m_file_names) {
      const filename_info& fn = kv.second;
      const ulong64 ref = fn.parent_ref();
      // Names come out grouped by parent, and the whole 64-bit reference must match.
      // 0x0001000000000005 and 0x0002000000000005 share entry 5 but count as two parents.
      if (ref != parent.first) continue;
      out << "Filename Attrib: " << marked_text(fn.m_wname);
      if (fn.flags() & FN_FLAG_INDEX_PRESENT) out << ", (indexed)";
      out << "\n  parnt mft: 0x";
      hex_dec(out, ref & ENTRY_MASK, 8);
      if (!parent.second.m_path.empty()) out << " = " << marked_text(parent.second.m_path);
      out << "\n  parnt seq# 0x";
      hex_dec(out, ref >> 48, 4);
      out << "\n";
      time_line(out, "  modified:  ", fn.modify_time(), spec);
      time_line(out, "  accessed:  ", fn.access_time(), spec);
      time_line(out, "  mft mod:   ", fn.mft_change_time(), spec);
      time_line(out, "  created:   ", fn.create_time(), spec);
      out << "\n";
    }
  }
}

// Shows the value in the first form available: its decoded text, then the security descriptor
// text, and otherwise a hex dump of the bytes.
void write_resident(const data_attr_rec& rec, byte_span raw, uint32 type, std::ostream& out, bool hex,
                    const date_time_format& spec) {
  // The length printed is the one the attribute header states, even when the copy holds fewer
  // bytes of the value.
  const uint32 length = raw.u32(ATTR_H_VALUE_LENGTH);
  out << "  resident data used: ";
  size_text(out, length, 4, hex);
  out << "\n";
  // The value as the record holds it: only the part inside the copy.
  const uint32 offset = raw.u16(ATTR_H_VALUE_OFFSET);
  byte_array value;
  // An offset at or past the end of the copy leaves value empty, so nothing is dumped. Otherwise
  // the stated length is cut to what is there: offset 24 and length 100 in an 80-byte copy give 56
  // bytes.
  if (offset < raw.size()) {
    const byte_span rest = raw.from(offset);
    const uint32 n = length < rest.size() ? length : uint32(rest.size());
    value.assign(rest.data(), rest.data() + n);
  }
  if (!rec.value_text.empty()) {
    out << "  " << rec.value_text;
    byte_array guid;
    // An object ID is a GUID, and some GUIDs carry their creation time. It is added in brackets
    // only when the text converts back to 16 bytes and the time is valid and not before 1900.
    if (type == ATTR_TYPE_OBJECT_ID && guid_from_text(rec.value_text, guid) && guid.size() >= 16) {
      const jx::time t(guid, jx::tt_guid);
      if (t.m_valid && t.year() >= 1900) out << " [" << time_text(t.m_filetime, spec) << "]";
    }
    out << "\n";
    // A reparse point without a link target: its tag, then its bytes.
    std::wstring target;
    if (type == ATTR_REPARSE_POINT && !value.empty() && !reparse_point_target(byte_span(value), target))
      hex_dump_byte_array(value, out, 0, 0);
    out << "\n";
    return;
  }
  if (!rec.sd_text.empty()) {
    out << "\n" << rec.sd_text << "\n\n";
    return;
  }
  if (!value.empty()) hex_dump_byte_array(value, out, 0, 0);
  out << "\n";
}

// Each size line appears only if its field can be read from the copy, so a short header loses
// lines instead of showing made-up values.
void write_nonresident(const data_attr_rec& rec, byte_span raw, std::ostream& out, bool hex) {
  ulong64 v = 0;
  if (raw.read_u64(ATTR_H_ALLOCATED_SIZE, v)) {
    out << "  allocated:  ";
    if (hex)
      size_text(out, v, 12, true);
    else
      out << std::dec << long64(v);
    out << "\n";
  }
  if (raw.read_u64(ATTR_H_DATA_SIZE, v)) {
    out << "  file size:  ";
    size_text(out, v, 12, hex);
    out << "\n";
  }
  if (raw.read_u64(ATTR_H_INITIALIZED_SIZE, v)) {
    out << "  valid data: ";
    size_text(out, v, 12, hex);
    out << "\n";
  }
  // NTFS stores the compressed size only when the compression unit is not zero; without that test,
  // bytes of the name or the run list could be taken for a size.
  if (raw.u8(ATTR_H_UNIT_EXPONENT) && raw.read_u64(ATTR_H_COMPRESSED_SIZE, v) && v) {
    out << "  compressed size: ";
    size_text(out, v, 12, hex);
    out << "\n";
  }
  out << "  cluster runs\n";
  uint32 real = 0, sparse = 0;
  for (const cluster_run& r : rec.runs) {
    out << "    ";
    size_text(out, r.m_lcn, 8, hex);
    if (r.m_count > 1) {
      out << " -> ";
      // The last cluster is inclusive: 4 clusters from 100 print as 100 -> 103 in decimal. A
      // single cluster shows no range.
      size_text(out, r.m_lcn + r.m_count - 1, 8, hex);
    }
    if (r.m_sparse) {
      out << " [sparse]";
      sparse += r.m_count;
    } else {
      real += r.m_count;
    }
    out << "\n";
  }
  out << "\n  Total clusters [real]:   ";
  size_text(out, real, 8, hex);
  out << "\n  Total clusters [sparse]: ";
  size_text(out, sparse, 8, hex);
  // Returns the stream to decimal, blank fill and left alignment, so what follows does not inherit
  // the zero padding.
  out << "\n" << std::dec << std::setfill(' ') << std::left << "\n";
}

void write_attributes(const mft_entry_info& entry, std::ostream& out, bool hex, const date_time_format& spec) {
  for (const auto& kv : entry.m_streams) {
    const data_attr_rec& rec = kv.second;
    const byte_span raw(rec.raw);
    const uint32 length = raw.u32(ATTR_H_LENGTH);
    // Skips, without a line, an attribute whose copy or stated length is under 24 bytes, or whose
    // copy is shorter than the stated length, such as 80 bytes held of 96. The flag and residency
    // reads below rely on this.
    if (raw.size() < ATTR_MIN_COPY || length < ATTR_MIN_COPY || raw.size() < length) continue;
    const uint32 flags = raw.u16(ATTR_H_FLAGS);
    out << (rec.is_data ? std::string("Data Attrib") : rec.label);
    if (!rec.name.empty())
      out << ": " << marked_text(rec.name);
    else if (rec.is_data)
      out << ": (unnamed)";
    // Compression hides encryption when both bits are set, while sparse is added on its own:
    // 0x8001 gives ", data compressed, sparse clusters".
    if (flags & ATTR_FLAG_COMPRESSED)
      out << ", data compressed";
    else if (flags & ATTR_FLAG_ENCRYPTED)
      out << ", data encrypted";
    if (flags & ATTR_FLAG_SPARSE) out << ", sparse clusters";
    out << "\n";
    if (raw.u8(ATTR_H_NON_RESIDENT) == 0)
      write_resident(rec, raw, raw.u32(ATTR_H_TYPE), out, hex, spec);
    else
      write_nonresident(rec, raw, out, hex);
  }
}

}  // namespace

// Clears the context's current names before anything is written. The stream's number format is not
// put back at the end, so a caller that goes on printing numbers to it must set base, fill and
// alignment itself.
void dump_file_record_text(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx) {
  ctx.clear_current_names();
  // A reference into ctx, not a copy, so the format must stay unchanged until the last section is
  // written.
  const date_time_format& spec = ctx.m_date_time_format;
  out << std::setfill('0') << std::hex;
  write_header(entry, out);
  write_standard_info(entry, out, ctx, spec);
  write_file_names(entry, out, spec);
  write_attributes(entry, out, ctx.m_hex_numbers, spec);
}
