// FAT12/16, FAT32 and exFAT readers: directory entries and long-name slots,
// DOS dates, plausibility tests of entries found in raw data, FAT tables,
// cluster chains into cluster lists or run lists, file entries, the listing
// of a directory buffer and the scan of a FAT32 volume's free clusters.
//
// FAT tables are handed around as bytes with their length; entries are
// decoded little-endian from them (12 bits an entry on FAT12 volumes, 16 on
// FAT16, 32 on FAT32 and exFAT), and nothing is read outside the length.
#pragma once

#include <string>
#include <vector>

#include "disk/boot_records.h"
#include "disk/cluster_run_list.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

class RAW_DISK_IO;

enum { FAT_DIR_ENTRY_SIZE = 32 };

// Field offsets of a 32-byte short directory entry.
enum fat_dir_field : uint32 {
  FDE_NAME = 0,  // 8 bytes, blank-padded; 0xE5 first: deleted
  FDE_EXT = 8,   // 3 bytes
  FDE_ATTR = 11,
  FDE_CASE = 12,  // 0x08 base name lower case, 0x10 extension lower case
  FDE_CTIME_10MS = 13,
  FDE_CTIME = 14,
  FDE_CDATE = 16,
  FDE_ADATE = 18,
  FDE_CLUSTER_HIGH = 20,
  FDE_WTIME = 22,
  FDE_WDATE = 24,
  FDE_CLUSTER_LOW = 26,
  FDE_SIZE = 28,
};

// Field offsets of a 32-byte long-name slot.
enum fat_lfn_field : uint32 {
  LFN_ORDINAL = 0,
  LFN_CHARS1 = 1,  // five UTF-16 units
  LFN_ATTR = 11,   // 0x0F
  LFN_CHECKSUM = 13,
  LFN_CHARS2 = 14,  // six units
  LFN_CLUSTER = 26,
  LFN_CHARS3 = 28,  // two units
};

enum : uint32 {
  FAT_ATTR_VOLUME_LABEL = 0x08,
  FAT_ATTR_LFN = 0x0F,
  FAT_DELETED_MARK = 0xE5,
  // Volumes with fewer data clusters than this keep 12-bit FAT entries.
  FAT12_CLUSTER_LIMIT = 4085,
};

// A 32-byte FAT short directory entry.
struct fat_dir_entry {
  byte m_bytes[FAT_DIR_ENTRY_SIZE];

  fat_dir_entry();
  byte_span span() const { return byte_span(m_bytes, FAT_DIR_ENTRY_SIZE); }
  uint32 attributes() const { return m_bytes[FDE_ATTR]; }
  uint32 case_flags() const { return m_bytes[FDE_CASE]; }
  uint32 ctime_10ms() const { return m_bytes[FDE_CTIME_10MS]; }
  uint32 ctime() const { return span().u16(FDE_CTIME); }
  uint32 cdate() const { return span().u16(FDE_CDATE); }
  uint32 adate() const { return span().u16(FDE_ADATE); }
  uint32 wtime() const { return span().u16(FDE_WTIME); }
  uint32 wdate() const { return span().u16(FDE_WDATE); }
  uint32 cluster_low() const { return span().u16(FDE_CLUSTER_LOW); }
  uint32 cluster_high() const { return span().u16(FDE_CLUSTER_HIGH); }
  uint32 first_cluster() const { return (cluster_high() << 16) | cluster_low(); }
  uint32 size() const { return span().u32(FDE_SIZE); }
  bool deleted() const { return m_bytes[0] == FAT_DELETED_MARK; }
  bool is_lfn_slot() const { return attributes() == FAT_ATTR_LFN; }
  bool is_volume_label() const { return !is_lfn_slot() && (attributes() & FAT_ATTR_VOLUME_LABEL); }
};

// Zeroes the entry, then copies 32 bytes when at least 32 are available.
void fat_dir_entry_copy(fat_dir_entry& entry, const byte* bytes, uint32 available);

// A 32-byte long-name slot.
struct fat_lfn_slot {
  byte m_bytes[FAT_DIR_ENTRY_SIZE];

  fat_lfn_slot();
  explicit fat_lfn_slot(const fat_dir_entry& e);
  byte_span span() const { return byte_span(m_bytes, FAT_DIR_ENTRY_SIZE); }
  uint32 ordinal() const { return m_bytes[LFN_ORDINAL]; }
  uint32 checksum() const { return m_bytes[LFN_CHECKSUM]; }
};

// The slot's characters (5, then 6, then 2 units, up to the first 0 or
// 0xFFFF unit) as UTF-8, put before out (prepend) or after it.
void fat_lfn_entry_text(std::string& out, const fat_lfn_slot& slot, bool prepend);
// "seqnum: N[, last_entry]" of a slot's ordinal byte; empty for 0 low bits.
std::string seqnum_flags_text(uint32 ordinal);
// The checksum of the eleven 8.3 name bytes that a short name's slots carry.
byte fat_lfn_checksum(const byte name[11]);

// FILETIME of a DOS date and time (local wall clock) plus the 10-ms count;
// 0 when the date and time do not form a valid instant.
ulong64 dos_to_filetime(uint32 date, uint32 time, uint32 count_10ms);
// Date "yyyy-mm-dd" and time "hh:mm:ss" joined by a blank; empty (outputs
// untouched) for an invalid date and time.
std::string fat_date_time_text(std::string& date_out, std::string& time_out, uint32 date, uint32 time);
// The 8.3 name as text ("_" for a deleted first byte, case flags applied).
std::string fat_short_name_text(const fat_dir_entry& e);

// Plausibility tests of an entry found in raw data.
bool check_fat_dir_entry(const fat_dir_entry& e, bool allow_no_cluster, ulong64 earliest, ulong64 latest,
                         uint32 cluster_bound);
bool check_fat16_dir_entry(const fat_dir_entry& e, bool allow_no_cluster, ulong64 earliest, ulong64 latest,
                           uint32 cluster_bound);
bool fat_entry_plausible(const fat_dir_entry& e, bool allow_no_cluster);
bool fat_entry_or_slot_plausible(const fat_dir_entry& e, bool allow_no_cluster);
bool fat_lfn_slot_check(const fat_dir_entry& e, byte checksum);

// FAT tables. which = 2 reads the second FAT, any other value the first.
// A table larger than the source, or than 2^28 entries of 4 bytes, is
// refused.
bool read_fat16_table(const FAT_BOOT& boot, byte_array& out, RAW_DISK_IO* disk, ulong64 volume_offset, int which);
bool read_fat32_table(const FAT32_BOOT& boot, byte_array& out, RAW_DISK_IO* disk, ulong64 volume_offset, int which);
// exFAT: the FAT at base + FAT offset (sectors), FAT length sectors long.
bool read_exfat_fat(const EXFAT_BOOT& boot, byte_array& out, RAW_DISK_IO* disk, ulong64 base);
// Byte offset of the exFAT root directory: base + heap + (root - 2) clusters.
ulong64 exfat_root_dir_offset(const EXFAT_BOOT& boot, ulong64 base);

// True when the volume's data clusters are too few for 16-bit entries.
bool fat_uses_12bit_entries(const FAT_BOOT& boot);
// Volume-relative offset of a cluster (0 for cluster 0).
ulong64 fat16_cluster_offset(const FAT_BOOT& boot, uint32 cluster);
ulong64 exfat_cluster_offset(const EXFAT_BOOT& boot, uint32 cluster);

// Chains into cluster lists; true when the list is not empty. fat12 reads
// 12-bit entries (see fat_uses_12bit_entries).
bool fat16_cluster_chain(std::vector<uint32>& out, uint32 first, const byte* fat, uint32 fat_bytes, ulong64 pad_count,
                         bool fat12 = false);
bool fat32_cluster_chain(std::vector<uint32>& out, uint32 first, const byte* fat, uint32 fat_bytes, ulong64 pad_count);
bool exfat_cluster_chain(const EXFAT_BOOT& boot, std::vector<uint32>& out, uint32 first, ulong64 file_size,
                         const byte* fat, uint32 fat_bytes);
// Chains into run lists; true when the runs hold a cluster. The entry width
// of a FAT12/16 table follows the boot record.
bool fat16_chain_runs(const FAT_BOOT& boot, cluster_run_list& runs, uint32 first, ulong64 file_size, const byte* fat,
                      uint32 fat_bytes, ulong64 volume_offset);
bool exfat_chain_runs(const EXFAT_BOOT& boot, cluster_run_list& runs, uint32 first, ulong64 file_size, const byte* fat,
                      uint32 fat_bytes, ulong64 volume_offset);

// One file as the FAT readers describe it.
struct fat_file_entry {
  ulong64 m_size = 0;
  ulong64 m_first_cluster_offset = 0;
  cluster_run_list m_runs;
  std::string m_name;
  ulong64 m_creation = 0;
  ulong64 m_write = 0;
  ulong64 m_access = 0;
  byte m_attributes = 0;
  bool m_deleted = false;
  byte_array m_raw;

  // Clears every field and empties the runs, keeping their geometry.
  void reset();
  ulong64 cluster_count() const { return m_runs.total_clusters(); }
  ulong64 first_run_cluster() const { return m_runs.first_cluster(); }
  bool set_runs(const std::vector<uint32>& clusters, bool keep);
  bool add_cluster(ulong64 cluster, bool keep);
};

// With a FAT, the runs of a live entry are its chain. A deleted entry's FAT
// entries were freed (and may belong to other files since): it gets its
// first cluster and, while that is still free, the free clusters after it
// up to its size, counted in the cluster size of out's runs (which the
// caller sets); a first cluster in use again gives that cluster alone,
// never another file's chain.
bool fat16_file_entry(fat_file_entry& out, const fat_dir_entry& e, const std::string& name, const byte* fat,
                      uint32 fat_bytes, bool fat12 = false);
bool fat32_file_entry(fat_file_entry& out, const fat_dir_entry& e, const std::string& name, const byte* fat,
                      uint32 fat_bytes);

// Names, raw bytes (slots and short entry) and offsets (base + offset of
// the first slot or the entry) of the entries of a directory buffer that
// check_fat16_dir_entry accepts, checked against this volume's cluster
// count and the window [earliest, latest]. Unless keep is set the outputs
// are emptied first. Returns the number of entries added.
int list_fat_directory(std::vector<std::string>& names, std::vector<byte_array>& raw_entries,
                       std::vector<ulong64>& offsets, const FAT_BOOT& boot, const byte* buffer, uint32 length,
                       ulong64 earliest, ulong64 latest, bool keep, ulong64 base_offset);

// Disk offsets of the first non-zero 64-bit word of each 512-byte block of
// the free clusters of a FAT32 volume.
bool scan_free_fat32_clusters(const FAT32_BOOT& boot, std::vector<ulong64>& out, RAW_DISK_IO* disk,
                              ulong64 volume_offset);
