// Building the partition list of a data source: MBR at sector 0 (sectors of
// 512 to 16384 bytes), chains of extended boot records, a lone volume, a bare
// ext volume, a damaged table found by searching the first mebibyte, and GPT
// disks (disk/gpt.h). Each partition's file system is then identified.
#pragma once

#include "disk/partition_stats.h"

class RAW_DISK_IO;

// Most extended boot records one chain may hold; a chain that loops back to
// an EBR already read ends there as well.
const uint32 max_ebr_chain = 128;

// search: look for a damaged table when sector 0 holds none. add_regions:
// also list the structural regions ("mbr") and the unallocated gaps.
bool build_partition_list(RAW_DISK_IO& disk, partition_list& out, bool search, bool add_regions);
bool build_partition_list_from_buffer(const byte* p, ulong64 len, partition_list& out, bool search, bool add_regions);

// Inserts "unalloc" items (copies of gap_template) before every item that
// starts after the end of the previous one, and one up to disk_sectors
// (computed as disk_bytes / the sector size of the last gap, or
// default_sector_size when no gap was written).
void add_unallocated_gaps(partition_list& list, ulong64 disk_bytes, uint32 default_sector_size,
                          const partition_stats& gap_template);
