// Small printers the structure dumps are made of: the header of an INDX
// block, one index entry as a labelled field block or as a table row, index
// roots, the section labels that open each part of a dump, and a few
// attribute values (standard-information times, object ids, the volume
// version, a reparse print name, the tail of a record header). Beside them:
// the packing of an attrib_info header, indexed file references and a
// two-level index of entries.
//
// Every printer reads only inside the bytes it is given: a field that does
// not fit is not written, and an entry or root that is too short for its
// layout gives less text, never a read past it.
#pragma once

#include <map>
#include <ostream>

#include "ntfs/index_entries.h"
#include "ntfs/inode_stats.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

// Index-entry fields of the non-directory indexes, from the entry's first
// byte (the header's data offset and length come first).
enum : uint32 {
  IX_DATA_OFFSET = 0,  // u16
  IX_DATA_LENGTH = 2,  // u16
  IX_PADDING1 = 4,     // u32
  IX_ENTRY_LENGTH = 8,
  IX_KEY_LENGTH = 10,
  IX_FLAGS = 12,
  IX_PADDING2 = 14,
  IX_KEY = 16,
  // $O: object id key, then the MFT reference and three ids.
  OBJ_ID = 16,
  OBJ_REF = 32,
  OBJ_REF_SEQUENCE = 38,
  OBJ_BIRTH_VOLUME = 40,
  OBJ_BIRTH_OBJECT = 56,
  OBJ_DOMAIN = 72,
  OBJ_ENTRY_END = 88,
  // $SDH: hash and id key, then the descriptor's place in $SDS.
  SDH_KEY_HASH = 16,
  SDH_KEY_ID = 20,
  SDH_DATA_HASH = 24,
  SDH_DATA_ID = 28,
  SDH_OFFSET = 32,
  SDH_SIZE = 40,
  SDH_PADDING = 44,  // two UTF-16 units, "II"
  // $SII: id key, then the descriptor's place in $SDS.
  SII_KEY_ID = 16,
  SII_HASH = 20,
  SII_DATA_ID = 24,
  SII_OFFSET = 28,
  SII_SIZE = 36,
  // $R: reparse tag and MFT reference key, then padding.
  REP_TAG = 16,
  REP_REF = 20,
  REP_REF_SEQUENCE = 26,
  REP_PADDING = 28,
  // $INDEX_ROOT value: node header at 16, first entry at 32.
  ROOT_ENTRIES_OFFSET = 16,
  ROOT_INDEX_LENGTH = 20,
  ROOT_FIRST_ENTRY = 32,
  // INDX block header.
  INDX_LSN = 8,
  INDX_VCN = 16,
  INDX_ENTRIES_OFFSET = 24,  // counted from 24
  INDX_INDEX_LENGTH = 28,    // counted from 24
  // $FILE_NAME key of an $I30 entry, from the key's first byte.
  FNK_CREATE = 8,
  FNK_MODIFY = 16,
  FNK_MFT_CHANGE = 24,
  FNK_ACCESS = 32,
  FNK_NAME_LENGTH = 64,
  FNK_NAME = 66,
};

// Case-insensitive comparison of an index name ("$I30", "$SII", ...); a null
// name matches nothing.
bool index_name_is(const char* name, const char* want);

// ---- INDX blocks and index entries ----

// The INDX header fields and the node-header label.
std::ostream& print_indx_header(std::ostream& out, byte_span block, int32 base_offset);
// The labelled fields of one entry of a non-directory index; nothing for
// "$I30".
std::ostream& print_index_entry_fields(const char* index_name, std::ostream& out, byte_span entry);
// One $I30 entry as a table row (the key's times and name when it has one).
std::ostream& write_i30_row(const char* index_name, std::ostream& out, byte_span entry, bool with_titles);
// One entry of $O, $SDH, $SII or $R as a table row; nothing for other names.
std::ostream& write_index_entry_row(const char* index_name, std::ostream& out, byte_span entry, bool with_titles);
// The four times of a $FILE_NAME key and its name, a line end.
std::ostream& print_fn_times_and_name(std::ostream& out, byte_span key);

// ---- index roots ----

std::ostream& print_root_header(std::ostream& out, byte_span root);
std::ostream& print_index_root(std::ostream& out, byte_span root);
// The position (from the value's start) of the last entry the walk reaches;
// in quiet mode a value too short for a header gives the length it has left.
uint32 print_index_root_entries(std::ostream& out, const byte* root, uint32 length, bool quiet);

// ---- section labels ----

std::ostream& print_dir_entry_header(const char* index_name, std::ostream& out, const byte* entry, uint32 length,
                                     int32 base_offset);
std::ostream& print_dir_entry_header(std::ostream& out, const byte* entry);
std::ostream& print_dir_index_header(std::ostream& out, const byte* node_header, int32 base_offset);
std::ostream& print_dir_index_header(std::ostream& out, const byte* node_header);
std::ostream& print_si_data_header(std::ostream& out, const byte* value);
std::ostream& print_fn_data_header(std::ostream& out, const byte* value, int32 base_offset, uint32 length);
std::ostream& print_fn_data_header(std::ostream& out, const byte* value);
std::ostream& print_data_header(std::ostream& out, const byte* value);
std::ostream& print_data_header2(std::ostream& out, const byte* value);
// Field dumps without a body in this system: they write nothing.
std::ostream& print_record_header_fields(std::ostream& out, const byte* header);
std::ostream& print_object_id_fields(std::ostream& out, const byte* value);
std::ostream& print_attribute_header_fields(std::ostream& out, const byte* attribute);

// ---- attribute values ----

// "MACE times: ..." and "file attributes: ..." of a $STANDARD_INFORMATION
// value (nothing when it holds fewer than the 36 bytes read).
std::ostream& print_si_mace_times(std::ostream& out, byte_span value);
// The ids of an $OBJECT_ID value of length bytes.
std::ostream& print_object_id(std::ostream& out, const byte* value, uint32 length);
// "ver = major:minor (...)" of a $VOLUME_INFORMATION value.
std::ostream& print_volume_version(std::ostream& out, byte_span value);
// "(WinNT)", "(Win2k)", "(WinXP)" or "(unk version)", with a blank before.
const char* volume_version_suffix(uint32 major, uint32 minor);
// Offsets 42, 44 and 48 of a record header whose update-sequence array
// starts past them.
std::ostream& print_record_header_tail(std::ostream& out, byte_span header);
// The print name of a reparse value and a line end; nothing when the names
// do not lie inside the value.
std::ostream& print_reparse_print_name(std::ostream& out, byte_span value);
// The print name of a reparse value as print_reparse_print_name finds it
// (symlink_layout: the names of a symbolic link start 4 bytes later); false
// when it does not lie inside the value.
bool reparse_print_name_text(byte_span value, std::string& out, bool symlink_layout = true);
// Up to 512 bytes as hex lines with offsets, a line end.
std::ostream& dump_sector_hex(byte_span data, std::ostream& out);

// ---- engine helpers ----

// Appends the plain (17 bytes) or packed (4 bytes) header of info; returns
// the bytes appended.
ushort16 pack_attrib_header(const attrib_info& info, byte_array& out, bool packed);
// The MFT reference of (low, high) whose sequence is base + 16 x index, cut
// to 16 bits.
ulong64 make_indexed_reference(uint32 low, ushort16 high, ushort16 base, ushort16 index);

struct two_level_entry {
  ulong64 m_reference = 0;
  uint32 m_value1 = 0;
  uint32 m_value2 = 0;
  uint32 m_zero = 0;
  two_level_entry() = default;
  two_level_entry(ulong64 reference, uint32 value1, uint32 value2)
      : m_reference(reference), m_value1(value1), m_value2(value2) {}
};
typedef std::map<ulong64, std::map<ulong64, two_level_entry>> two_level_index;
typedef std::map<ulong64, std::map<ulong64, keyed_indx_entry>> two_level_indx_index;

// Inserts (inner, entry) under outer; an existing inner key keeps its entry.
bool add_two_level_entry(two_level_index& index, ulong64 outer, ulong64 inner, uint32 value1, uint32 value2);
// The same with a keyed_indx_entry whose value is value2 << 32 | value1.
bool add_two_level_indx_entry(two_level_indx_index& index, ulong64 outer, ulong64 inner, uint32 value1, uint32 value2);
