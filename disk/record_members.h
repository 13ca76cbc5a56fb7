// Small members of records that the volume engine, the walking engine and
// the platform layer share with the disk-structure module.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "util/jx_types.h"

// Key and data of one $SII index entry of $Secure.
struct sec_index_entry {
  uint32 m_key_security_id = 0;
  uint32 m_hash = 0;
  uint32 m_security_id = 0;
  ulong64 m_sds_offset = 0;
  uint32 m_sds_size = 0;

  void clear();
};

// Fills rec from bytes 16 to 39 of an index entry; a null entry leaves the
// record zeroed. The caller guarantees 40 readable bytes at entry.
void sec_index_entry_from_indx(sec_index_entry& rec, const byte* entry);
// Same, with the bytes available; fewer than 40 leave the record zeroed.
bool sec_index_entry_from_indx(sec_index_entry& rec, const byte* entry, uint32 available);

// Structural test of an attribute-list entry against the bytes available.
bool attr_list_entry_valid(const byte* entry, uint32 available);

// One element of the chain from a carved directory up to the root.
struct carved_path_node {
  std::string m_text;
  ulong64 m_number = 0;
  byte m_built = 0;
  byte m_complete = 0;
};
void path_node_init(carved_path_node& node, const std::string& text, uint32 number_low, uint32 number_high, byte built,
                    byte complete);

// One mount point of the host (volume name, symbolic link, GUID, disk
// signature, volume offset).
struct mount_point_entry {
  std::wstring m_volume_name;
  std::wstring m_symbolic_link;
  std::wstring m_guid;
  uint32 m_disk_signature = 0;
  ulong64 m_volume_offset = 0;
};

// This platform has no table of mount points or volume names: the loaders
// empty their output and return false.
bool load_mount_points(std::list<mount_point_entry>& list);
bool load_volume_name_map(std::map<std::wstring, std::wstring>& map);
bool load_mount_table_map(std::map<std::wstring, std::wstring>& map);

// Date, a blank and the time (UTC, milliseconds) of Unix seconds; a lone
// blank for an instant the time library does not hold.
std::string unix_time_text(uint32 seconds);
