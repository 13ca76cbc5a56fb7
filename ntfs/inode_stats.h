// What the volume keeps of one MFT record (INODE_STATS), one attribute as a
// flat record (attrib_info) and one entry of the object-id index.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "ntfs/data_runs.h"
#include "util/byte_array.h"
#include "util/jx_types.h"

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
  byte m_file_name[68];
  // Size of the unnamed $DATA stream; the last $FILE_NAME's size only when
  // the record has no unnamed $DATA.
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
  ulong64 m_file_name_size;  // data size of the last $FILE_NAME

  INODE_STATS();
  void reset();
  void set_name(const byte* units, uint32 count);
  void assign_run_vcns();
  named_data_stream& named_stream(const std::string& name);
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
  void reset(uint32 record_size);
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

bool parse_attribute_info(attrib_info& info, ulong64 file_ref, ulong64 owner_entry, const byte* attr, uint32 attr_len);
bool unnamed_data_extents(const std::vector<attrib_info>& list, std::vector<run_extent>& out);
