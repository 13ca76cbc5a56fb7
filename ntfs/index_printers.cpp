/*
 * Turns NTFS index blocks, index entries, index roots and several attribute values into labelled
 * text on a stream, and packs attribute headers, file references and two-level index entries.
 * Entries of the named view indexes are laid out by index name, either one field a line or one row
 * an entry, while $I30 rows go through their own path that ends in the file name printer. Values
 * come in mostly as bounded views, and a layout that does not fit its view is left out rather than
 * printed in part. The stream is shared state: some labels switch it to hex and back, others leave
 * it in hex.
 */
#include "ntfs/index_printers.h"

#include <iomanip>
#include <string>
#include <strings.h>
#include <vector>

#include "disk/disk_struct_ops.h"
#include "ntfs/attr_object_id.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/attr_volume_info.h"
#include "ntfs/ntfs_names.h"
#include "time/jx_time.h"
#include "time/jx_time_format.h"
#include "util/guid_text.h"
#include "util/le_bytes.h"
#include "util/number_text.h"
#include "util/utf16_text.h"
#include "widgets/jx_hex_view.h"

namespace {

// Fields of the record header read here.
enum : uint32 {
  REC_USA_OFFSET = 4,
  REC_PAD_ALIGNMENT = 42,
  REC_ENTRY_NUMBER = 44,
  REC_UPDATE_SEQUENCE = 48,
  REC_EXTENDED_END = 50,
  // An update sequence array that starts beyond 47 leaves room for the longer record header, whose
  // own entry number lies at 44.
  REC_EXTENDED_USA = 47,
};

const ulong64 LOW_48_BITS = 0xFFFFFFFFFFFFull;

// The text is empty when the 16 bytes are not all inside s, so the label in front of it is still
// printed.
std::string guid_text_at(byte_span s, ulong64 off) {
  std::string text;
  if (s.has(off, 16)) guid_to_text(text, s.data() + off);
  return text;
}

// The operator is named with its global scope because argument-dependent lookup would search std
// and jx, not the global namespace, and one declared in a nearer scope could hide it.
void write_filetime(std::ostream& out, ulong64 filetime) { ::operator<<(out, jx::time(filetime, jx::tt_filetime)); }

// count UTF-16 units at off as UTF-8; false when they are not inside s.
bool units_utf8(byte_span s, ulong64 off, ulong64 count, std::string& out) {
  // The old text goes first, so a failed read leaves out empty. A count of 0 inside the view is a
  // success with an empty text.
  out.clear();
  std::vector<ushort16> units;
  if (!s.utf16_units(off, count, units)) return false;
  if (!units.empty()) utf16_to_utf8(units.data(), out, int(2 * units.size()), false);
  return true;
}

}  // namespace

// Case is ignored, and a null on either side matches nothing; a null index name thus ends up in
// the last branch of print_index_entry_fields.
bool index_name_is(const char* name, const char* want) { return name && want && strcasecmp(name, want) == 0; }

// ---- INDX blocks and index entries ----

std::ostream& print_indx_header(std::ostream& out, byte_span block, int32 base_offset) {
  std::string keyword;
  block.text(0, 4, keyword);
  out << "keyword:                  " << keyword << "\n";
  out << "offset_sequence_array:    0x" << hex_padded{block.u16(INDX_USA_OFFSET), 4} << "\n";
  out << "size_sequence_array:      0x" << hex_padded{block.u16(INDX_USA_COUNT), 4} << "\n";
  out << "log_sequence_number:      0x" << hex_padded{block.u64(INDX_LSN), 16} << "\n";
  out << "vcn_this_blk:             0x" << hex_padded{block.u64(INDX_VCN), 16} << "\n";
  // The node header adds just its section label here: print_dir_index_header uses neither the
  // pointer nor the offset, and it sets the stream back to decimal.
  return print_dir_index_header(out, block.from(INDX_NODE_HEADER).data(), base_offset);
}

// Prints the common header of a view index entry, then the key and data laid out as the index name
// tells. Nothing is written for $I30, whose header holds a file reference where these entries hold
// the place of their data.
std::ostream& print_index_entry_fields(const char* index_name, std::ostream& out, byte_span e) {
  if (index_name_is(index_name, "$I30") || !e.has(0, IE_HEADER_SIZE)) return out;
  out << std::hex << "---- (index entry) data ----\n";
  out << "m_offset_data:            0x" << hex_padded{e.u16(IX_DATA_OFFSET), 4} << "\n";
  out << "m_size_data:              0x" << hex_padded{e.u16(IX_DATA_LENGTH), 4} << "\n";
  out << "m_padding1:               0x" << hex_padded{e.u32(IX_PADDING1), 4} << "\n";
  out << "m_size_index_entry:       0x" << hex_padded{e.u16(IX_ENTRY_LENGTH), 8} << "\n";
  out << "m_size_index_key:         0x" << hex_padded{e.u16(IX_KEY_LENGTH), 4} << "\n";
  out << "m_flags:                  0x" << hex_padded{e.u16(IX_FLAGS), 4} << "\n";
  out << "m_padding2:               0x" << hex_padded{e.u16(IX_PADDING2), 4} << "\n";
  // The 32-bit read takes in the two bytes behind the data offset as well, so the entry ends here
  // only when all four are zero.
  if (e.u32(IX_DATA_OFFSET) == 0) return out;
  if (index_name_is(index_name, "$O")) {
    // The whole layout has to lie inside the entry before any of it is printed; a short entry
    // shows its header fields alone. The branches below do the same with their own last field.
    if (!e.has(0, OBJ_ENTRY_END)) return out;
    out << "m_object_id:              " << guid_text_at(e, OBJ_ID) << "\n";
    // The low 48 bits are the entry number; the sequence number, the top 16 bits of the reference,
    // is read on its own for the next line.
    out << "mft entry:                0x" << hex_padded{e.u64(OBJ_REF) & LOW_48_BITS, 12} << "\n";
    out << "seq num:                  0x" << hex_padded{e.u16(OBJ_REF_SEQUENCE), 4} << "\n";
    out << "Birth Vol ID:             { " << guid_text_at(e, OBJ_BIRTH_VOLUME) << " }\n";
    out << "Birth Obj ID:             { " << guid_text_at(e, OBJ_BIRTH_OBJECT) << " }\n";
    out << "Domain ID:                { " << guid_text_at(e, OBJ_DOMAIN) << " }\n";
  } else if (index_name_is(index_name, "$SDH")) {
    if (!e.has(0, SDH_PADDING + 4)) return out;
    out << "SD hash (key):            0x" << hex_padded{e.u32(SDH_KEY_HASH), 8} << "\n";
    out << "SD ID (key):              0x" << hex_padded{e.u32(SDH_KEY_ID), 8} << "\n";
    out << "SD hash (data):           0x" << hex_padded{e.u32(SDH_DATA_HASH), 8} << "\n";
    out << "SD ID (data):             0x" << hex_padded{e.u32(SDH_DATA_ID), 8} << "\n";
    out << "SD offset in $SDS:        0x" << hex_padded{e.u64(SDH_OFFSET), 16} << "\n";
    out << "SD size in $SDS:          0x" << hex_padded{e.u32(SDH_SIZE), 8} << "\n";
    std::string padding;
    // The result can be ignored, because the size test of this branch already covers the two
    // units, 4 bytes.
    units_utf8(e, SDH_PADDING, 2, padding);
    out << "II_wchar:                 " << padding << "\n";
  } else if (index_name_is(index_name, "$SII")) {
    if (!e.has(0, SII_SIZE + 4)) return out;
    out << "SD ID (key):              0x" << hex_padded{e.u32(SII_KEY_ID), 8} << "\n";
    out << "SD hash (key):            0x" << hex_padded{e.u32(SII_HASH), 8} << "\n";
    out << "SD ID (data):             0x" << hex_padded{e.u32(SII_DATA_ID), 8} << "\n";
    out << "SD offset in $SDS:        0x" << hex_padded{e.u64(SII_OFFSET), 16} << "\n";
    out << "SD size in $SDS:          0x" << hex_padded{e.u32(SII_SIZE), 8} << "\n";
  } else if (index_name_is(index_name, "$R")) {
    if (!e.has(0, REP_PADDING + 4)) return out;
    out << "m_reparse_tag:            0x" << hex_padded{e.u32(REP_TAG), 8} << "\n";
    out << "inode:                    0x" << hex_padded{e.u64(REP_REF) & LOW_48_BITS, 12} << "\n";
    out << "seq num:                  0x" << hex_padded{e.u16(REP_REF_SEQUENCE), 4} << "\n";
    out << "m_padding3:               0x" << hex_padded{e.u32(REP_PADDING), 8} << "\n";
  } else {
    // An index of another name has no known layout, so as many bytes as its length field gives are
    // dumped in hex. write_index_entry_row prints nothing for such an index.
    const byte_span bytes = e.first(e.u16(IX_ENTRY_LENGTH));
    jx::binary_data view(bytes.data(), uint32(bytes.size()), false);
    view.set_display_flags(jx::binary_data::DISPLAY_HEX | jx::binary_data::DISPLAY_FORMATTED);
    write_binary_data(out, view);
    out << "\n";
  }
  return out;
}

std::ostream& write_i30_row(const char*, std::ostream& out, byte_span e, bool with_titles) {
  if (with_titles)
    out << "   MFT entry,    seq num, flags,      create time,         last modify time,         MFT changed,"
           "        last access time,     filename\n\n";
  // Offset 6 holds the top 16 bits of the 8-byte file reference, which is the sequence number.
  out << "0x" << hex_padded{e.u32(IE_REFERENCE), 12} << ",  0x" << hex_padded{e.u16(6), 4} << ",  0x"
      << hex_padded{e.u16(IE_FLAGS), 4} << ", ";
  const uint32 key_length = e.u16(IE_KEY_LENGTH);
  byte_span key;
  // The key is printed only when it reaches past its fixed part into the name and lies inside the
  // entry. The line break comes from print_fn_times_and_name, so a row without a key stops after
  // its flags.
  if (key_length != e.u16(IE_LENGTH) && key_length > FNK_NAME && e.sub(IE_KEY, key_length, key))
    print_fn_times_and_name(out, key);
  return out;
}

std::ostream& print_fn_times_and_name(std::ostream& out, byte_span key) {
  if (!key.has(0, FNK_NAME)) return out;
  // The order is that of the titles in write_i30_row: create, modify, MFT change, access. Changing
  // one without the other would put times under the wrong heading.
  for (uint32 off : {FNK_CREATE, FNK_MODIFY, FNK_MFT_CHANGE, FNK_ACCESS}) {
    write_filetime(out, key.u64(off));
    out << ", ";
  }
  std::string name;
  // A name that runs past the key is left out, but the times and the line break are still written.
  if (units_utf8(key, FNK_NAME, key.u8(FNK_NAME_LENGTH), name)) out << name;
  return out << "\n";
}

// The row form of print_index_entry_fields, for the same four view indexes. An entry whose data
// offset and the two bytes behind it are all zero gives no row.
std::ostream& write_index_entry_row(const char* index_name, std::ostream& out, byte_span e, bool with_titles) {
  if (index_name_is(index_name, "$I30") || e.u32(IX_DATA_OFFSET) == 0) return out;
  if (index_name_is(index_name, "$O")) {
    // The size test comes before the titles, so an entry that is too short prints neither. A
    // caller that asks for titles on its first entry alone gets none if that entry fails here.
    if (!e.has(0, OBJ_ENTRY_END)) return out;
    if (with_titles)
      out << "           Object ID,                   MFT entry,   Seq Num,            Birth Vol ID,"
             "                        Birth Obj ID,                        Domain ID\n\n";
    out << guid_text_at(e, OBJ_ID) << ", 0x" << hex_padded{e.u64(OBJ_REF) & LOW_48_BITS, 12} << ", 0x"
        << hex_padded{e.u16(OBJ_REF_SEQUENCE), 4} << ", " << guid_text_at(e, OBJ_BIRTH_VOLUME) << ", "
        << guid_text_at(e, OBJ_BIRTH_OBJECT) << ", " << guid_text_at(e, OBJ_DOMAIN) << ", \n";
  } else if (index_name_is(index_name, "$SDH")) {
    if (!e.has(0, SDH_PADDING + 4)) return out;
    if (with_titles)
      out << "SD hash (key), SD ID (key), SD hash (data), SD ID (data),    $SDS offset,     $SDS size, II present\n\n";
    // The padding counts as present when it holds the two UTF-16 units "II", the bytes 49 00 49
    // 00.
    const bool ii = e.u16(SDH_PADDING) == 'I' && e.u16(SDH_PADDING + 2) == 'I';
    out << "0x" << hex_padded{e.u32(SDH_KEY_HASH), 8} << ",    0x" << hex_padded{e.u32(SDH_KEY_ID), 8} << ",  0x"
        << hex_padded{e.u32(SDH_DATA_HASH), 8} << ",     0x" << hex_padded{e.u32(SDH_DATA_ID), 8} << ",   0x"
        << hex_padded{e.u64(SDH_OFFSET), 16} << ", 0x" << hex_padded{e.u32(SDH_SIZE), 8} << ", "
        << (ii ? "   yes" : "    no") << "\n";
  } else if (index_name_is(index_name, "$SII")) {
    if (!e.has(0, SII_SIZE + 4)) return out;
    if (with_titles) out << "SD ID (key), SD hash (key), SD ID (data),    $SDS offset,     $SDS size\n\n";
    out << "0x" << hex_padded{e.u32(SII_KEY_ID), 8} << ",  0x" << hex_padded{e.u32(SII_HASH), 8} << ",    0x"
        << hex_padded{e.u32(SII_DATA_ID), 8} << ",   0x" << hex_padded{e.u64(SII_OFFSET), 16} << ", 0x"
        << hex_padded{e.u32(SII_SIZE), 8} << ", \n";
  } else if (index_name_is(index_name, "$R")) {
    if (!e.has(0, REP_PADDING + 4)) return out;
    if (with_titles) out << "    Tag,     MFT entry,    Seq num\n\n";
    out << "0x" << hex_padded{e.u32(REP_TAG), 8} << ", 0x" << hex_padded{e.u64(REP_REF) & LOW_48_BITS, 12} << ", 0x"
        << hex_padded{e.u16(REP_REF_SEQUENCE), 4} << ", \n";
  }
  return out;
}

// ---- index roots ----

std::ostream& print_root_header(std::ostream& out, byte_span) {
  return out << std::hex << "---- (root) data ----\n" << std::dec;
}

// Writes one label line for each entry header reached in the root's chain, the end entry included,
// and none of the entry's fields.
std::ostream& print_index_root(std::ostream& out, byte_span root) {
  print_root_header(out, root);
  print_dir_index_header(out, root.from(ROOT_NODE_HEADER).data());
  const ulong64 index_length = root.u32(ROOT_INDEX_LENGTH);
  if (index_length == 0) return out;
  // Positions count from the node header, as the index length does.
  for (ulong64 pos = ROOT_FIRST_ENTRY - ROOT_NODE_HEADER; pos < index_length;) {
    // pos counts from the node header and the view from the start of the value, so the 16 bytes
    // before the node header are added back.
    const ulong64 at = ROOT_NODE_HEADER + pos;
    if (!root.has(at, IE_HEADER_SIZE)) break;
    print_dir_entry_header(out, root.data() + at);
    out << "\n";
    const uint32 length = root.u16(at + IE_LENGTH);
    // A zero length would leave pos where it is and repeat the same entry for ever.
    if (length == 0) break;
    pos += length;
  }
  return out;
}

// Walks the entry chain of a root value and returns the offset in the value of the last entry
// header it reached. The labels are printed before the walk and only when quiet is false; a root
// without entries gives 0.
uint32 print_index_root_entries(std::ostream& out, const byte* root, uint32 length, bool quiet) {
  if (!root || (!quiet && length < 48)) return 0;
  if (!quiet) out << "---- (root) data ----\n---- (dir entry) data ----\n";
  const long64 len = length;
  if (quiet) {
    // Short values never reach the walk in quiet mode: up to 32 bytes the result is the length
    // less 16, or 0, and up to 64 bytes the length less 32. So 24 gives 8, and 40 gives 8 too.
    if (len - 16 <= 16) return uint32(len > 16 ? len - 16 : 0);
    if (len - 32 <= 32) return uint32(len - 32);
  }
  const long64 r = len - ROOT_FIRST_ENTRY;
  // The index length counts the 16 bytes of the node header, which are taken off to leave the
  // bytes of the entries. The signed type lets a length below 16 go negative and end here.
  long64 remaining = long64(le32_at(root + ROOT_INDEX_LENGTH)) - 16;
  if (remaining <= 0) return 0;
  if (remaining > r) remaining = r;
  // remaining never exceeds the bytes from pos to the end of the value, so
  // each entry header read below lies inside it.
  uint32 pos = ROOT_FIRST_ENTRY, last = ROOT_FIRST_ENTRY;
  // An entry header takes 16 bytes, so fewer left over hold no entry. With an index length of 152,
  // 136 bytes remain; entries of 120 and 16 bytes put last 120 bytes behind the first entry.
  while (remaining > 15) {
    last = pos;
    const uint32 entry_length = le16_at(root + pos + IE_LENGTH);
    // last has already moved to this entry, so a chain broken by a zero or too large length
    // returns the broken entry's offset.
    if (entry_length == 0 || long64(entry_length) > remaining) break;
    remaining -= entry_length;
    pos += entry_length;
  }
  return last;
}

// ---- section labels ----

std::ostream& print_dir_entry_header(const char*, std::ostream& out, const byte*, uint32, int32) {
  // The label carries no line break; print_index_root writes it after the call.
  return out << "---- (dir entry) data ----";
}
std::ostream& print_dir_entry_header(std::ostream& out, const byte*) { return out << "---- (dir entry) data ----"; }
std::ostream& print_dir_index_header(std::ostream& out, const byte*, int32) {
  return out << std::hex << "---- (dir index) data ----\n" << std::dec;
}
std::ostream& print_dir_index_header(std::ostream& out, const byte* node_header) {
  return print_dir_index_header(out, node_header, 0);
}
std::ostream& print_si_data_header(std::ostream& out, const byte*) {
  return out << std::hex << "---- data ----\n" << std::dec;
}
std::ostream& print_fn_data_header(std::ostream& out, const byte*, int32, uint32) {
  // The stream stays in hex after this label, unlike after the root, index and standard
  // information labels, so decimal output behind it has to set its own base.
  return out << std::hex << "---- data ----\n";
}
std::ostream& print_fn_data_header(std::ostream& out, const byte* value) {
  return print_fn_data_header(out, value, 0, 0);
}
std::ostream& print_data_header(std::ostream& out, const byte*) { return out << "---- data ----\n"; }
std::ostream& print_data_header2(std::ostream& out, const byte*) { return out << "---- data ----\n"; }
std::ostream& print_record_header_fields(std::ostream& out, const byte*) { return out; }
std::ostream& print_object_id_fields(std::ostream& out, const byte*) { return out; }
std::ostream& print_attribute_header_fields(std::ostream& out, const byte*) { return out; }

// ---- attribute values ----

std::ostream& print_si_mace_times(std::ostream& out, byte_span v) {
  // The attributes are the last field read, so this one test covers the times as well.
  if (!v.has(0, SI_ATTRIBUTES + 4)) return out;
  out << "MACE times: ";
  // The times go out in the order of the letters in MACE: modified, accessed, created, entry
  // changed.
  write_filetime(out, v.u64(SI_MODIFY_TIME));
  out << ", ";
  write_filetime(out, v.u64(SI_ACCESS_TIME));
  out << ", ";
  write_filetime(out, v.u64(SI_CREATE_TIME));
  out << ", ";
  write_filetime(out, v.u64(SI_MFT_CHANGE_TIME));
  std::string flags;
  file_attribute_flags_text(flags, v.u32(SI_ATTRIBUTES));
  return out << "\nfile attributes: " << flags << "\n";
}

// The value may hold the object id alone, 16 bytes, or the three birth and domain ids behind it
// too; those are printed only when the full size is there.
std::ostream& print_object_id(std::ostream& out, const byte* value, uint32 length) {
  if (!value || length <= 15) return out;
  out << "obj id: ";
  print_guid_braced(out, value) << "\n";
  if (length < OBJID_FULL_SIZE) return out;
  out << "birth vol id: ";
  print_guid_braced(out, value + OBJID_BIRTH_VOLUME_ID) << "\n";
  out << "birth obj id: ";
  print_guid_braced(out, value + OBJID_BIRTH_OBJECT_ID) << "\n";
  out << "domain id:    ";
  return print_guid_braced(out, value + OBJID_DOMAIN_ID) << "\n";
}

const char* volume_version_suffix(uint32 major, uint32 minor) {
  if (major == 1 && minor == 2) return " (WinNT)";
  if (major == 3 && minor == 0) return " (Win2k)";
  // NTFS 3.1 came with Windows XP and stayed in use after it, so this suffix does not tell which
  // later Windows wrote the volume.
  if (major == 3 && minor == 1) return " (WinXP)";
  return " (unk version)";
}

std::ostream& print_volume_version(std::ostream& out, byte_span v) {
  if (!v.has(VOLINFO_MINOR, 1)) return out;
  // The bytes are widened to uint32 so that the stream prints them as numbers and not as
  // characters.
  const uint32 major = v.u8(VOLINFO_MAJOR), minor = v.u8(VOLINFO_MINOR);
  return out << std::dec << "ver = " << major << ":" << minor << volume_version_suffix(major, minor) << "\n";
}

std::ostream& print_record_header_tail(std::ostream& out, byte_span h) {
  // An update sequence array at 48 passes and one at 42 does not, since there the array itself
  // fills the bytes that would be taken for these fields.
  if (h.u16(REC_USA_OFFSET) <= REC_EXTENDED_USA || !h.has(0, REC_EXTENDED_END)) return out;
  out << "pad alignment:       0x" << hex_padded{h.u16(REC_PAD_ALIGNMENT), 4} << "\n";
  out << "mft entry:           0x" << hex_padded{h.u32(REC_ENTRY_NUMBER), 8} << "\n";
  return out << "update seq#:         0x" << hex_padded{h.u16(REC_UPDATE_SEQUENCE), 4} << "\n";
}

bool reparse_print_name_text(byte_span v, std::string& out, bool symlink_layout) {
  out.clear();
  // A symbolic link keeps a 4-byte flags field ahead of its path buffer that a mount point lacks,
  // so the paths start at another base. Without symlink_layout the mount point's base is used for
  // every tag.
  const bool symlink = symlink_layout && v.u32(REPARSE_TAG) == REPARSE_TAG_SYMLINK;
  const ulong64 base = symlink ? REPARSE_SYMLINK_PATHS : REPARSE_PATHS;
  if (!v.has(0, base)) return false;
  const ulong64 sub_offset = v.u16(REPARSE_SUBSTITUTE_OFFSET), print_offset = v.u16(REPARSE_PRINT_OFFSET);
  ulong64 pos = base + sub_offset;
  // Zero units at the start of the substitute name move the print name on by
  // as many units; the skip stays inside the value.
  while (v.has(pos, 2) && v.u16(pos) == 0) pos += 2;
  if (!v.has(pos, 0)) return false;
  // Taking off the substitute offset leaves the base, the print offset and the zero bytes skipped.
  // With a substitute offset of 0, a print offset of 40 and two zero units, the name starts at
  // base + 44.
  const long64 start = long64(pos) + long64(print_offset) - long64(sub_offset);
  if (start < long64(base)) return false;
  const ulong64 length = v.u16(REPARSE_PRINT_LENGTH);
  // An odd length is halved downwards for the text, while the second test wants its last byte
  // inside the value too. If only that test fails, out already holds text, so the caller must go
  // by the result.
  return units_utf8(v, ulong64(start), length / 2, out) && v.has(ulong64(start), length);
}

std::ostream& print_reparse_print_name(std::ostream& out, byte_span value) {
  std::string name;
  if (reparse_print_name_text(value, name)) out << name << "\n";
  return out;
}

std::ostream& dump_sector_hex(byte_span data, std::ostream& out) {
  // No more than the first 512 bytes are shown, however long data is.
  const byte_span sector = data.first(512);
  jx::binary_data view(sector.data(), uint32(sector.size()), true);
  view.set_display_flags(jx::binary_data::DISPLAY_HEX | jx::binary_data::DISPLAY_FORMATTED);
  write_binary_data(out, view);
  return out << "\n";
}

// ---- engine helpers ----

ushort16 pack_attrib_header(const attrib_info& info, byte_array& out, bool packed) {
  if (packed) {
    // Bits 0 to 7 hold the type divided by 16, bits 8 to 13 the instance, the flags start at bit
    // 14, and bit 30 says non-resident. Type 0x80, instance 3, no flags, non-resident gives
    // 0x40000308. Instances from 64 up lose their high bits, and the file reference is not stored.
    const uint32 word = ((info.m_type / 16) & 0xFF) | uint32(info.m_instance & 0x3F) << 8 | uint32(info.m_flags) << 14 |
                        uint32(info.m_non_resident ? 1 : 0) << 30;
    byte b[4];
    put_le32(b, word);
    out.insert(out.end(), b, b + 4);
    return 4;
  }
  // The full form is 4 + 2 + 2 + 8 + 1 = 17 bytes without padding. Both forms are appended to out,
  // and the returned count tells how many bytes were added.
  byte b[17];
  put_le32(b, info.m_type);
  put_le16(b + 4, info.m_instance);
  put_le16(b + 6, info.m_flags);
  put_le64(b + 8, info.m_file_ref);
  b[16] = info.m_non_resident;
  out.insert(out.end(), b, b + 17);
  return 17;
}

ulong64 make_indexed_reference(uint32 low, ushort16 high, ushort16 base, ushort16 index) {
  byte ref[8];
  // The index is folded into the sequence part in steps of 16: base 3 and index 2 give 35. The sum
  // is cut to 16 bits, so it wraps: base 0xFFF8 with index 1 gives 8.
  make_file_reference(ref, low, high, uint32(base + 16u * index) & 0xFFFF);
  return le64_at(ref);
}

bool add_two_level_entry(two_level_index& index, ulong64 outer, ulong64 inner, uint32 value1, uint32 value2) {
  // The inner container of outer comes into being on first use. The result is true in every case
  // and does not tell whether the entry was new.
  index[outer].emplace(inner, two_level_entry(inner, value1, value2));
  return true;
}

bool add_two_level_indx_entry(two_level_indx_index& index, ulong64 outer, ulong64 inner, uint32 value1, uint32 value2) {
  // value2 goes in the upper half and value1 in the lower, so 5 and 1 give 0x100000005. The cast
  // comes before the shift, which would otherwise be done in 32 bits. The index entry inside stays
  // in its reset state.
  index[outer].emplace(inner, keyed_indx_entry(inner, ulong64(value2) << 32 | value1));
  return true;
}
