// ext2/3/4 structures and the reader that turns one inode into the list of
// blocks holding its data: the classic block map (direct, single-, double-
// and triple-indirect blocks) or the ext4 extent tree. The caller supplies
// the superblock and the inode; blocks are read through RAW_DISK_IO.
#pragma once

#include <iosfwd>

#include "disk/cluster_run_list.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

class RAW_DISK_IO;

enum { EXT_SUPERBLOCK_SIZE = 1024, EXT_INODE_SIZE = 128, EXT_BLOCK_AREA_SIZE = 60, EXT_EXTENT_SIZE = 12 };

// Superblock fields (at byte 1024 of the partition).
enum ext_superblock_field : uint32 {
  ESB_LOG_BLOCK_SIZE = 24,
  ESB_MAGIC = 56,
  ESB_DYNAMIC_START = 84,
  ESB_INODE_SIZE = 88,
  ESB_FEATURE_INCOMPAT = 96,
};

// Inode fields (first 128 bytes of an inode).
enum ext_inode_field : uint32 {
  EI_MODE = 0,
  EI_SIZE_LOW = 4,
  EI_CTIME = 12,
  EI_LINKS = 26,
  EI_BLOCK = 40,  // 60-byte block area
  EI_SIZE_HIGH = 108,
};

// Extent header and entries (12 bytes each).
enum ext_extent_field : uint32 {
  EEH_MAGIC = 0,
  EEH_ENTRIES = 2,
  EEH_MAX = 4,
  EEH_DEPTH = 6,
  EEH_GENERATION = 8,
  // Index entry: first logical block, child block low and high.
  EEI_BLOCK = 0,
  EEI_LEAF_LOW = 4,
  EEI_LEAF_HIGH = 8,
  // Leaf entry: first logical block, length, start high and low.
  EEL_BLOCK = 0,
  EEL_LEN = 4,
  EEL_START_HIGH = 6,
  EEL_START_LOW = 8,
};

enum : uint32 {
  EXT_MAGIC = 0xEF53,
  EXT_EXTENT_MAGIC = 0xF30A,
  EXT_MODE_REGULAR = 0x8,
  EXT_MODE_DIRECTORY = 0x4,
  // Leaf lengths above this mark extents that are allocated but not
  // written (they read as zeros); the length is the excess.
  EXT_INIT_MAX_LEN = 32768,
  // Deepest extent tree read.
  EXT_MAX_DEPTH = 5,
};

struct ext_superblock {
  byte m_bytes[EXT_SUPERBLOCK_SIZE];

  ext_superblock();
  bool load(const byte* data, ulong64 length);
  byte_span span() const { return byte_span(m_bytes, EXT_SUPERBLOCK_SIZE); }
  uint32 log_block_size() const { return span().u32(ESB_LOG_BLOCK_SIZE); }
  uint32 magic() const { return span().u16(ESB_MAGIC); }
  uint32 feature_incompat() const { return span().u32(ESB_FEATURE_INCOMPAT); }
  uint32 inode_size() const { return span().u16(ESB_INODE_SIZE); }
  // 1024 << log block size; 0 beyond 64 KiB (no ext volume has larger).
  uint32 block_size() const;
};

struct ext_inode {
  byte m_bytes[EXT_INODE_SIZE];

  ext_inode();
  bool load(const byte* data, ulong64 length);
  byte_span span() const { return byte_span(m_bytes, EXT_INODE_SIZE); }
  uint32 mode() const { return span().u16(EI_MODE); }
  uint32 file_type() const { return mode() >> 12; }
  uint32 ctime() const { return span().u32(EI_CTIME); }
  uint32 links() const { return span().u16(EI_LINKS); }
  uint32 block(uint32 i) const { return span().u32(EI_BLOCK + 4 * i); }
  ulong64 size() const { return (ulong64(span().u32(EI_SIZE_HIGH)) << 32) | span().u32(EI_SIZE_LOW); }
  byte_span block_area() const { return span().from(EI_BLOCK).first(EXT_BLOCK_AREA_SIZE); }
};

// One inode as read from an inode table: up to 256 raw bytes (the first 128
// are the ext_inode fields), its number, whether the volume uses ext4's
// incompatible features, the volume's inode size and block size.
enum { EXT_INODE_RECORD_MAX = 256 };
struct ext_inode_record {
  byte m_bytes[EXT_INODE_RECORD_MAX];
  ulong64 m_number = 0;
  bool m_ext4 = false;
  uint32 m_inode_size = 0;
  uint32 m_block_size = 0;

  ext_inode_record();
  // The ext_inode fields of the record.
  ext_inode inode() const;
};

// Fills record from length bytes of an inode table: false unless the
// superblock's magic is 0xEF53, bytes is given, length is at least 128 and
// the volume's inode size (128 on a revision 0 volume, whose field is 0)
// is at most 256 and at most length.
bool ext_inode_from_bytes(ext_inode_record& record, const ext_superblock& sb, const byte* bytes, uint32 length,
                          ulong64 number);

// The 12-byte header of an extent-tree node.
struct ext_extent_header {
  uint32 m_magic = 0;
  uint32 m_entries = 0;
  uint32 m_max = 0;
  uint32 m_depth = 0;
  uint32 m_generation = 0;

  // false (header zeroed) when fewer than 12 bytes are given.
  bool load(const byte_span& node);
  bool valid() const { return m_magic == EXT_EXTENT_MAGIC; }
};

// Block-group descriptors, 32- and 64-byte forms.
struct ext_group_desc32 {
  uint32 m_block_bitmap = 0, m_inode_bitmap = 0, m_inode_table = 0;
  ushort16 m_free_blocks = 0, m_free_inodes = 0, m_used_dirs = 0, m_flags = 0;
  uint32 m_exclude_bitmap = 0;
  ushort16 m_block_bitmap_csum = 0, m_inode_bitmap_csum = 0, m_itable_unused = 0, m_checksum = 0;
};
struct ext_group_desc64 : ext_group_desc32 {
  uint32 m_block_bitmap_hi = 0, m_inode_bitmap_hi = 0, m_inode_table_hi = 0;
  ushort16 m_free_blocks_hi = 0, m_free_inodes_hi = 0, m_used_dirs_hi = 0, m_itable_unused_hi = 0;
  uint32 m_exclude_bitmap_hi = 0;
  ushort16 m_block_bitmap_csum_hi = 0, m_inode_bitmap_csum_hi = 0;
  uint32 m_reserved = 0;
};

void ext_inode_init(ext_inode& inode);
// Zeroes the dynamic-revision fields (bytes 84 to 1023).
void ext_superblock_clear_dynamic(ext_superblock& sb);
void ext_block_area_clear(byte area[EXT_BLOCK_AREA_SIZE]);

// Mode, link count and first block word non-zero, and a change time that
// the time library takes as Unix seconds.
bool ext_inode_plausible(const ext_inode& inode);
// Any of the incompatible features that only ext4 has.
bool ext_uses_ext4_features(const ext_superblock& sb);
// Slot index (0 the header, 1 to 4 the entries) of a 60-byte block area;
// null for an index above 4.
const byte* ext_extent_slot(const byte* area, ushort16 index);
const byte* ext_inode_extent_slot(const ext_inode& inode, uint32 index);

// ext_inode_plausible, else "invalid data" and a line end on out.
bool ext_inode_check_report(const ext_inode& inode, std::ostream& out);

// The blocks of a regular file or directory in file order, as runs whose
// cluster size is the block size, starting at the partition offset; holes
// are sparse runs at their logical blocks (a hole as the first block
// included), and so are extents that were allocated but never written.
// false (runs emptied) for a missing or foreign superblock, an inode
// without mode, links or a valid change time, or another file type. Read
// failures are reported on standard error and leave the blocks found so far.
bool ext_inode_runs(const ext_inode& inode, cluster_run_list& runs, RAW_DISK_IO* disk, ulong64 partition_offset,
                    const ext_superblock* sb);
