// The drive scan: one record per disk of the machine (its device path, size,
// partition list, first sector and, for GPT disks, the header and the raw
// partition entries), and the scans that fill an array of them. Physical
// disks are found through physical_drive_path, so a folder of images can
// stand in for /dev.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <string>

#include "disk/gpt.h"
#include "disk/partition_stats.h"
#include "util/byte_array.h"
#include "util/jx_types.h"

class RAW_DISK_IO;

const size_t gpt_entry_bytes = 128;
typedef std::array<byte, gpt_entry_bytes> gpt_entry_raw;

struct drive_stats {
  std::string m_type_text;
  ushort16 m_drive_number;
  std::string m_device_path;
  ulong64 m_size;
  uint32 m_media_type;
  uint32 m_bytes_per_sector;
  partition_list m_partitions;
  byte_array m_sector0;
  uint32 m_disk_signature;
  byte m_has_mbr_signature;
  byte m_is_image;
  byte m_is_gpt;
  gpt_header m_gpt_header;
  uint32 m_gpt_sector_size;  // the sector size the GPT header was found at
  byte_array m_disk_guid;
  std::map<ulong64, gpt_entry_raw> m_gpt_entries;  // by byte offset on the disk
  byte m_spare_flag;

  drive_stats();
  void clear();
};

typedef std::deque<drive_stats> drive_stats_array;

// The scans: true when the array holds a drive afterwards.
bool refresh_drive_stats(drive_stats_array& drives, bool unused_a = false, bool unused_b = false);
bool scan_linux_drives(drive_stats_array& drives);
bool scan_cdrom_drives(drive_stats_array& drives);
// Device names of another platform: finds nothing here.
bool collect_all_drive_stats(drive_stats_array& drives);
bool scan_drives(drive_stats_array& drives, uint32 drive_number, bool search);
bool scan_drives_windows(drive_stats_array& drives, bool search, bool add_regions);

// Resets the record and fills it from an open reader.
bool fill_drive_record(drive_stats& drive, RAW_DISK_IO& reader, ushort16 drive_number, const std::string& type_text);
// The first sector, and for GPT disks the checked header and the in-use
// entries, at the disk's own sector size.
bool read_disk_partition_headers(drive_stats& drive, RAW_DISK_IO& reader);
// The same from the first two sectors in memory (no entries).
bool read_disk_headers_from_buffer(drive_stats& drive, const byte* buffer, uint32 length, bool force);
// Volume names from the host's mount-point list, which is empty here.
int set_partition_volume_names(drive_stats& drive);

// A size guess for a drive record: its two texts, 8 bytes for each
// partition and each GPT entry, and 80.
uint32 record_size_estimate(const drive_stats& drive);
