// Finding the NTFS volume on a source: checking a requested byte offset (with
// the text that tells the user why it was refused and which offset to use
// instead) and listing the offsets of the NTFS volumes. A partition counts as
// an NTFS volume when its type name contains "ntfs" and its boot sector
// passes the checks a volume open makes (ntfs_boot_sector_usable), so an
// exFAT or BitLocker volume of type 7 is listed by type but never offered,
// proposed or accepted. Every call opens its own read-only reader and
// releases it before returning.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

class RAW_DISK_IO;

// Byte offset of a partition -> its type text (the first text stays).
typedef std::map<ulong64, std::string> partition_offset_map;

// Lists that make a partition list give up.
const size_t max_listed_partitions = 768;

// The check of a requested offset. True when offset starts an NTFS partition
// lying inside the source (or ignore_image_size is set), or when the source
// has no table but an NTFS boot sector at byte 0 (offset becomes 0). On a
// refusal the listing and a proposal go to out; offset then holds the
// proposal (or the last listed partition) and found tells whether an NTFS
// partition was met at all.
bool select_ntfs_volume_offset(std::ostream& out, bool& found, ulong64& offset, RAW_DISK_IO& reader,
                               bool ignore_image_size);
// The check over the file or device at path. One that cannot be opened
// is refused with the reason alone ("a folder, not a file", a stream's
// refusal, the system's reason): into refusal when given, nothing written
// to out; else as the line "PATH: reason" to out.
bool select_ntfs_volume_in_image(std::ostream& out, const std::wstring& path, ulong64& offset, bool& found,
                                 bool ignore_image_size, std::string* refusal = nullptr);
bool select_ntfs_volume_in_image(std::ostream& out, const std::string& path, ulong64& offset, bool& found,
                                 bool ignore_image_size);
bool select_ntfs_volume_in_image_sectors(std::ostream& out, const std::wstring& path, ulong64& offset, bool& found,
                                         bool ignore_image_size, std::string* refusal = nullptr);
bool select_ntfs_volume_in_snapshots(std::ostream& out, const std::vector<std::wstring>& vmdk_paths, ulong64& offset,
                                     bool& found, bool ignore_image_size);
bool select_ntfs_volume_on_drive(std::ostream& out, uint32 drive_number, ulong64& offset, bool& found,
                                 bool ignore_image_size);
// The check over an image held in memory (length bytes at image).
bool select_ntfs_volume_in_image_data(std::ostream& out, const byte* image, ulong64 length, ulong64& offset,
                                      bool& found, bool ignore_image_size);

// Every partition's offset and type text, with the diagnostics of the check;
// returns found (an NTFS partition was met). The last flag is not used.
bool list_partition_offsets(std::ostream& out, bool& found, partition_offset_map& map, RAW_DISK_IO& reader,
                            bool unused);
// The NTFS entries of a VMDK snapshot chain's partitions.
bool ntfs_volumes_in_snapshots(std::ostream& out, const std::vector<std::wstring>& vmdk_paths,
                               partition_offset_map& result, bool& found, bool flag);

// Candidate offsets, silent: true when result is not empty.
bool ntfs_offsets_of_image(const std::wstring& path, std::vector<ulong64>& result);
bool ntfs_offsets_of_device(const std::string& path, std::vector<ulong64>& result);
bool ntfs_offsets_of_drive(std::set<ulong64>& result, uint32 drive_number);
bool ntfs_offsets_of_drive(uint32 drive_number, std::vector<ulong64>& result);

// Bytes 3..10 of the sector at offset are "-FVE-FS-".
bool is_bitlocker_boot_sector_at(RAW_DISK_IO& disk, ulong64 offset);
// At least 12 bytes, and bytes 3..10 are "NTFS    ".
bool byte_array_has_ntfs_oem_id(const byte_array& bytes);
