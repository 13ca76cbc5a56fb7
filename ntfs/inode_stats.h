// What the volume keeps of one MFT record (INODE_STATS), one attribute as a
// flat record (attrib_info) and one entry of the object-id index.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "ntfs/data_runs.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

struct file_name_value;
struct standard_info;

// A named $DATA stream of a record, kept apart from the unnamed one.
struct named_data_stream {
  std::string m_name;  // UTF-8
  data_run_list m_runs;
  ulong64 m_data_size = 0;
};

struct INODE_STATS {
  std::string m_owner_sid;
  std::string m_name;
  std::wstring m_wname;
  // The first 68 bytes of the $FILE_NAME value the name was taken from.
  byte m_file_name[68];
  // Size of the unnamed $DATA stream; the size of the $FILE_NAME the name
  // came from only when the record has no unnamed $DATA.
  ulong64 m_data_size;
  data_run_list m_bitmap_runs;
  // Runs (or the resident value) of the unnamed $DATA stream only.
  data_run_list m_data_runs;
  std::vector<data_run_list> m_index_runs;
  std::map<ulong64, ulong64> m_vcn_map;
  ulong64 m_bitmap_size;
  std::vector<std::string> m_index_names;
  // Named $DATA streams in the order first met.
  std::vector<named_data_stream> m_named_streams;
  // Sizes were seen: the unnamed $DATA's (first extent) and $BITMAP's.
  bool m_have_data_size;
  bool m_have_bitmap_size;
  ulong64 m_file_name_size;  // data size of the $FILE_NAME the name came from
  // Namespace of the $FILE_NAME the name came from; -1 before any.
  int32 m_name_namespace;

  INODE_STATS();
  void reset();
  void set_name(const byte* units, uint32 count);
  void set_name(byte_span units, uint32 count);
  // Takes name, the 68-byte copy and the size from a $FILE_NAME value. A
  // long (POSIX, Win32 or Win32&DOS) name is preferred over a DOS-only 8.3
  // name, whatever their order in the record; among names of the same kind
  // the last one wins. False (nothing taken) when a long name is kept.
  bool take_file_name(const file_name_value& name, byte_span value);
  void assign_run_vcns();
  named_data_stream& named_stream(const std::string& name);
};

// attrib_info::m_value layouts (little-endian). The four times of
// $STANDARD_INFORMATION and $FILE_NAME are kept in the order create, modify,
// access, MFT change (not the on-disk order, where the MFT-change time comes
// third); read and write them through the accessors only.
enum : uint32 {
  AI_SI_CREATE = 0,
  AI_SI_MODIFY = 8,
  AI_SI_ACCESS = 16,
  AI_SI_MFT_CHANGE = 24,
  AI_SI_ATTRIBUTES = 32,   // u32
  AI_SI_SECURITY_ID = 36,  // u32
  AI_FN_PARENT = 0,
  AI_FN_CREATE = 8,
  AI_FN_MODIFY = 16,
  AI_FN_ACCESS = 24,
  AI_FN_MFT_CHANGE = 32,
  AI_FN_DATA_SIZE = 40,
  AI_FN_NAMESPACE = 48,  // u8: the attribute header's indexed-flag byte
  AI_FN_FLAGS = 49,      // u8: low byte of the $FILE_NAME flags
  AI_OBJID = 0,          // 16 bytes
  AI_VOLINFO_MAJOR = 0,  // u8
  AI_VOLINFO_MINOR = 1,  // u8
  AI_VOLINFO_FLAGS = 2,  // u16
  AI_NR_OWNER = 0,       // other non-resident: owning entry u64
  AI_NR_ALLOCATED = 8,
  AI_NR_DATA_SIZE = 16,
  AI_NR_INITIALIZED = 24,
  AI_NR_COMPRESSED = 32,
  AI_NR_UNIT_EXPONENT = 44,  // u8
  AI_RESIDENT_LENGTH = 0,    // other resident: value length u32
  AI_HDR_REFERENCE = 0,      // record header (0x110): entry | sequence << 48
  AI_HDR_FLAGS = 8,          // u8, the AI_HDR_* bits below
  AI_HDR_BASE = 9,           // u64 base-record reference (when AI_HDR_HAS_BASE)
};

// Bits of the record-header entry's flags byte.
enum : uint32 {
  AI_HDR_NOT_IN_USE = 0x01,
  AI_HDR_DIRECTORY = 0x02,
  AI_HDR_ALWAYS = 0x04,
  AI_HDR_LINKS_SHIFT = 3,  // bits 3-6: the low four bits of the link count
  AI_HDR_HAS_BASE = 0x80,
};

struct attrib_info {
  uint32 m_type;
  ushort16 m_instance;
  ushort16 m_flags;
  ulong64 m_file_ref;
  byte m_non_resident;
  byte m_value[50];
  std::string m_name;
  std::string m_text;
  std::vector<cluster_run> m_runs;
  ulong64 m_window_offset;
  byte_array m_window;
  byte_array m_resident_value;
  uint32 m_record_size;

  attrib_info();
  void clear();
  // $STANDARD_INFORMATION value area.
  void set_standard_info(const standard_info& si);
  ulong64 si_create_time() const { return value_u64(AI_SI_CREATE); }
  ulong64 si_modify_time() const { return value_u64(AI_SI_MODIFY); }
  ulong64 si_access_time() const { return value_u64(AI_SI_ACCESS); }
  ulong64 si_mft_change_time() const { return value_u64(AI_SI_MFT_CHANGE); }
  uint32 si_attributes() const;
  uint32 si_security_id() const;
  // $FILE_NAME value area; namespace_byte as the area keeps it.
  void set_file_name(const file_name_value& fn, uint32 namespace_byte);
  ulong64 fn_parent() const { return value_u64(AI_FN_PARENT); }
  ulong64 fn_create_time() const { return value_u64(AI_FN_CREATE); }
  ulong64 fn_modify_time() const { return value_u64(AI_FN_MODIFY); }
  ulong64 fn_access_time() const { return value_u64(AI_FN_ACCESS); }
  ulong64 fn_mft_change_time() const { return value_u64(AI_FN_MFT_CHANGE); }
  ulong64 fn_data_size() const { return value_u64(AI_FN_DATA_SIZE); }
  ulong64 value_u64(uint32 off) const;
  void reset(uint32 record_size);
  // The record size, 0x400 while it is 0.
  uint32 get_record_size() const { return m_record_size ? m_record_size : 0x400; }
  // Bytes of the serialized header: 4 packed, 17 plain.
  static uint32 header_size(bool packed) { return packed ? 4 : 17; }
  uint32 packed_size(bool packed) const;
};

// Reads a packed (4-byte) or plain (17-byte) header; returns the bytes used,
// 0 when fewer are readable.
uint32 unpack_attrib_header(attrib_info& info, const byte* data, uint32 length, bool packed);

struct objid_entry {
  byte m_object_id[16];
  ulong64 m_mft_ref;
  byte m_birth_volume_id[16];
  byte m_birth_object_id[16];
  byte m_domain_id[16];
  ulong64 m_extra;

  objid_entry() { reset(); }
  void reset();
  // entry_len: readable bytes of the index entry (88 needed).
  bool fill(const byte* entry, uint32 entry_len, ulong64 extra);
};

// attr_len: readable bytes at attr (the attribute's length is checked
// against them).
bool parse_attribute_info(attrib_info& info, ulong64 file_ref, ulong64 owner_entry, const byte* attr, uint32 attr_len);
bool unnamed_data_extents(const std::vector<attrib_info>& list, std::vector<run_extent>& out);
