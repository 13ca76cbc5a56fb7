// One hosted sparse VMDK file (a monolithic sparse disk or a snapshot delta
// with an embedded descriptor): its 512-byte "KDMV" header, the identity keys
// of its descriptor, its grain directory and grain tables held in memory, the
// mapping of a virtual-disk offset onto the file, and reads of the grains
// the file stores. The file is opened read-only and never written. Chains of
// extents are vmdk_disk's (disk/vmdk_disk.h).
//
// Read from a file or a block device (a sparse disk copied to one); a folder
// and a stream (a pipe cannot be read at random) are refused, each named.
// Refused too: compressed grains and stream markers (flag bits 16, 17, or a
// compression algorithm), descriptor-only text files, flat extents, and any
// header whose geometry does not fit the file.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "fileio/input_kind.h"
#include "util/jx_types.h"

// Field offsets of the 512-byte sparse extent header (little-endian).
enum sparse_extent_field : uint32 {
  SEH_MAGIC = 0,
  SEH_VERSION = 4,
  SEH_FLAGS = 8,
  SEH_CAPACITY = 12,
  SEH_GRAIN_SIZE = 20,
  SEH_DESCRIPTOR_OFFSET = 28,
  SEH_DESCRIPTOR_SIZE = 36,
  SEH_GTES_PER_TABLE = 44,
  SEH_RGD_OFFSET = 48,
  SEH_GD_OFFSET = 56,
  SEH_OVERHEAD = 64,
  SEH_UNCLEAN_SHUTDOWN = 72,
  SEH_SINGLE_EOL = 73,
  SEH_NON_EOL = 74,
  SEH_DOUBLE_EOL_1 = 75,
  SEH_DOUBLE_EOL_2 = 76,
  SEH_COMPRESSION = 77,
  SEH_PAD = 79,
  SEH_SIZE = 512
};

const uint32 VMDK_MAGIC = 0x564D444B;  // "KDMV" in file order
const uint32 VMDK_SECTOR = 512;
// Header flag bits.
const uint32 VMDK_FLAG_NEWLINE_TEST = 1u << 0;
const uint32 VMDK_FLAG_REDUNDANT_GT = 1u << 1;
const uint32 VMDK_FLAG_ZEROED_GTE = 1u << 2;  // a grain entry of 1 is a zeroed grain
const uint32 VMDK_FLAG_COMPRESSED = 1u << 16;
const uint32 VMDK_FLAG_MARKERS = 1u << 17;
// Grain entries per table the reader accepts.
const uint32 VMDK_MAX_GTES_PER_TABLE = 512;
// Grain sizes (sectors) below this bound: grains under 4 GiB.
const ulong64 VMDK_GRAIN_SIZE_LIMIT = ulong64(1) << 23;
// The zeroed-grain marker in a grain table (with VMDK_FLAG_ZEROED_GTE).
const uint32 VMDK_GTE_ZEROED = 1;

// The header as read: 512 bytes, read field by field.
struct sparse_extent_header {
  byte m_bytes[SEH_SIZE] = {0};

  uint32 magic() const;
  uint32 version() const;
  uint32 flags() const;
  ulong64 capacity() const;    // sectors
  ulong64 grain_size() const;  // sectors
  ulong64 descriptor_offset() const;
  ulong64 descriptor_size() const;
  uint32 gtes_per_table() const;
  ulong64 rgd_offset() const;
  ulong64 gd_offset() const;
  ulong64 overhead() const;
  uint32 unclean_shutdown() const { return m_bytes[SEH_UNCLEAN_SHUTDOWN]; }
  uint32 single_eol() const { return m_bytes[SEH_SINGLE_EOL]; }
  uint32 non_eol() const { return m_bytes[SEH_NON_EOL]; }
  uint32 double_eol_1() const { return m_bytes[SEH_DOUBLE_EOL_1]; }
  uint32 double_eol_2() const { return m_bytes[SEH_DOUBLE_EOL_2]; }
  uint32 compression() const;
};

// What a grain table says about one grain of the virtual disk.
enum vmdk_grain_kind { vmdk_grain_absent, vmdk_grain_stored, vmdk_grain_zeroed };

// Parses a CID as written in a descriptor (hexadecimal, with or without
// leading zeros, no prefix); false for anything else.
bool vmdk_parse_cid(const std::string& text, uint32& cid);

class vmdk_extent {
 public:
  vmdk_extent();
  ~vmdk_extent();
  vmdk_extent(const vmdk_extent&) = delete;
  vmdk_extent& operator=(const vmdk_extent&) = delete;

  void reset();
  // Opens a regular file read-only and loads it.
  bool open(const char* path);
  bool open_wide(const std::wstring& path);
  // Reads the extent from an open descriptor (not kept); returns m_ready.
  bool load(int fd);

  ulong64 capacity_bytes() const;
  uint32 bytes_to_grain_end(ulong64 offset) const;
  // What the tables say about the grain of a virtual offset; for a stored
  // grain file_offset is the file byte holding the virtual byte.
  vmdk_grain_kind grain_at(ulong64 offset, ulong64& file_offset) const;
  // The file byte of a stored virtual byte; false for unstored and zeroed.
  bool map_offset(ulong64 offset, ulong64& file_offset) const;
  // Reads up to len bytes from offset, never past the end of its grain:
  // stored bytes from the file, a zeroed grain as zeros. Fails on a grain
  // this file does not hold, a read error, or stored bytes past the file's
  // end (len then holds the bytes delivered).
  bool read_grain(int fd, void* buf, ulong64 offset, uint32& len) const;
  bool map_volume_offset(uint32 volume, ulong64 offset, ulong64& file_offset) const;
  uint32 volume_bytes_to_grain_end(uint32 volume, ulong64 offset) const;

  // Text dumps.
  bool print_grain_directory(std::ostream& os) const;
  bool print_grain_table(uint32 table, std::ostream& os) const;
  bool print_descriptor(std::ostream& os) const;
  bool print_summary(std::ostream& os) const;

  sparse_extent_header m_header;
  std::vector<std::wstring> m_descriptor_lines;
  std::string m_cid;  // as read, blanks and CR trimmed
  std::string m_parent_cid;
  std::string m_encoding;
  std::string m_parent_hint;  // quotes kept
  bool m_cid_valid = false;   // m_cid parsed as hexadecimal
  bool m_parent_cid_valid = false;
  uint32 m_cid_value = 0;
  uint32 m_parent_cid_value = 0;
  vmdk_extent* m_child = nullptr;
  vmdk_extent* m_parent = nullptr;
  std::vector<uint32> m_grain_directory;  // entries covering the capacity
  ulong64 m_first_table_offset = 0;
  std::vector<std::vector<uint32>> m_grain_tables;
  ulong64 m_first_grain_offset = 0;
  std::vector<ulong64> m_volume_offsets;
  uint32 m_sector_size = VMDK_SECTOR;
  ulong64 m_file_size = 0;
  ulong64 m_table_span = 0;
  ulong64 m_grain_bytes = 0;
  bool m_ready = false;
  int m_fd = -1;
  std::string m_path;
  std::wstring m_wide_path;
  // What the open file is (fileio/input_kind): a file or a block device,
  // its size m_file_size, and which it is.
  input_shape m_file;
  // Why the file did not open or load ("a stream-optimized VMDK ...");
  // empty after a success.
  std::string m_refusal;

  bool is_base() const { return m_parent_cid_valid && m_parent_cid_value == 0xFFFFFFFFu; }

 private:
  bool load_descriptor(int fd);
  bool load_tables(int fd, const std::vector<byte>& meta);
  void find_volumes(int fd);
  // Keeps text as the refusal; false.
  bool refuse(const std::string& text);
};

// Takes the grain directory out of a buffer holding the start of an extent
// file: every entry from the directory up to the first table. False when the
// buffer is not an extent or the directory does not lie inside it.
bool extract_grain_directory(const byte* buf, ulong64 length, std::vector<uint32>& out);

// The header dump, one line per field.
void print_sparse_extent_header(const sparse_extent_header& h, std::ostream& os);
bool print_grain_directory_from_buffer(const byte* buf, ulong64 length, std::ostream& os);
bool dump_grain_directory_of_stream(std::istream& in, std::ostream& os);
// Volumes of a VMDK held in a buffer or a stream (partitions of its first
// grain, byte offsets); dump: the header dump goes to standard output.
bool vmdk_volume_offsets_from_buffer(const byte* buf, ulong64 length, ulong64& first_grain_offset,
                                     std::vector<ulong64>& volumes, bool dump);
bool vmdk_volume_offsets_from_stream(std::istream& in, ulong64& first_grain_offset, std::vector<ulong64>& volumes,
                                     bool dump);
