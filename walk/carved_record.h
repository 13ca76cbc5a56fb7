// Records of MFT carving: a node naming an entry with its parents, the
// carved record built on it, the inode store that collects carved records,
// and the store's fixed-size entry.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "util/jx_types.h"

class RAW_DISK_IO;
class cmd_params;

struct carved_node {
  ulong64 m_number = 0;
  unsigned short m_sequence = 0;
  std::set<ulong64> m_parents;
  std::string m_name;
  std::wstring m_wname;
  bool m_is_dir = false;
  uint32 m_flags = 0;
  std::set<ulong64> m_children;
  std::string m_alt_name;
};

struct carved_record : carved_node {
  std::string m_path;
  bool m_path_known = false;
  bool m_path_rooted = false;
  bool m_in_use = false;
  bool m_is_base = true;
  std::set<ulong64> m_related;
  ulong64 m_lsn = 0;
  ulong64 m_usn = 0;
  uint32 m_attributes = 0;
  ulong64 m_alloc_size = 0;
  ulong64 m_data_size = 0;
  uint32 m_parse_mode = 0;
  std::vector<byte> m_data;
  std::vector<byte> m_zone_identifier;
  std::vector<byte> m_stream_value;
  ulong64 m_disk_offset = 0;
  std::string m_wanted_name;
  std::string m_wanted_stream;
};

// One entry of the inode store's scan: numeric fields, then one text.
struct inode_store_entry {
  ulong64 m_record_number = 0;
  ulong64 m_reference = 0;
  ulong64 m_disk_offset = 0;
  ulong64 m_parent_reference = 0;
  ulong64 m_index = 0;
  uint32 m_flags = 0;
  uint32 m_reserved = 0;
  std::string m_text;
};

// Resets the node part of a carved record.
void carved_node_reset(carved_node& node);
// Zeroes the numeric fields of an inode-store entry and empties its text.
void inode_store_entry_init(inode_store_entry& entry);

class _inode_collection {
 public:
  virtual ~_inode_collection() = default;

  std::vector<carved_record> m_records;
  std::map<ulong64, ulong64> m_dirs;
  std::multimap<ulong64, ulong64> m_by_number;
  std::map<ulong64, ulong64> m_by_ref;
  ulong64 m_scan_start = 0;
  ulong64 m_scan_end = 0;
  ulong64 m_volume_offset = 0;
  unsigned short m_record_size = 1024;
  bool m_all_records = false;
  std::string m_wanted_name;
  std::string m_wanted_stream;
  cmd_params* m_options = nullptr;
  RAW_DISK_IO* m_reader = nullptr;
  bool m_owns_reader = false;
  uint32 m_progress_step = 0;
  uint32 m_parse_mode = 0;
};
