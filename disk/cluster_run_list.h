// Where the data of one object lies on a volume: the volume's byte offset on
// the source, its sector and cluster sizes and an ordered list of spans of
// consecutive clusters. Sparse spans (no clusters on the volume) are carried
// explicitly and read as zeros; they never merge with their neighbours.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "util/jx_types.h"

class RAW_DISK_IO;
struct FAT32_BOOT;
namespace uni {
class fileio;
}

enum : ulong64 {
  CLUSTER_SPAN_COUNT_MASK = (ulong64(1) << 60) - 1,
  CLUSTER_SPAN_FLAG_MASK = ~CLUSTER_SPAN_COUNT_MASK,
  CLUSTER_SPAN_SPARSE = ulong64(1) << 60,
  // A run of unknown length (count and all four flag bits set).
  CLUSTER_SPAN_UNKNOWN_LENGTH = ~ulong64(0),
  // Listed for a sparse span where a byte offset or cluster number would go.
  CLUSTER_NO_OFFSET = ~ulong64(0),
};

// Most clusters that cluster_run_list::expand_clusters lists.
constexpr ulong64 EXPAND_CLUSTERS_MAX = ulong64(1) << 26;

// One element of a run list: first cluster and count; the count's top four
// bits hold flags (bit 60 = sparse).
struct cluster_span {
  ulong64 start = 0;
  ulong64 count_flags = 0;

  ulong64 count() const { return count_flags & CLUSTER_SPAN_COUNT_MASK; }
  ulong64 flags() const { return count_flags & CLUSTER_SPAN_FLAG_MASK; }
  bool sparse() const { return count_flags != CLUSTER_SPAN_UNKNOWN_LENGTH && (count_flags & CLUSTER_SPAN_SPARSE); }
};

// The carving code's run record (the volume engine's run element).
struct run_extent {
  ulong64 lcn = 0;
  ulong64 marker = 0;  // all ones when set from a table
  uint32 cluster_count = 0;
  ulong64 vcn = 0;
  uint32 flag = 0;
  void set(ulong64 l, ulong64 m, uint32 count, ulong64 v, uint32 f) {
    lcn = l;
    marker = m;
    cluster_count = count;
    vcn = v;
    flag = f;
  }
};

class cluster_run_list {
 public:
  ulong64 m_volume_offset;
  uint32 m_sector_size;
  uint32 m_cluster_size;  // 0: no geometry
  std::vector<cluster_span> m_spans;
  bool m_unbacked;

  cluster_run_list();
  // The engine's runs on a volume; a cluster size of 0 leaves the list
  // empty (no geometry).
  cluster_run_list(const std::vector<run_extent>& runs, ulong64 volume_offset, uint32 cluster_size, uint32 sector_size);
  ~cluster_run_list();

  void reset();
  void set_geometry(ulong64 volume_offset, uint32 cluster_size, uint32 sector_size);

  // Appending; false when the list has no cluster size.
  bool append_run(ulong64 start, ulong64 count);
  bool append_sparse_run(ulong64 count);
  bool append_clusters(const std::vector<ulong64>& clusters);
  bool append_clusters32(const std::vector<uint32>& clusters);
  bool append_cluster(ulong64 cluster);
  bool append_extents(const std::vector<run_extent>& runs);

  // Queries.
  bool is_valid() const;
  ulong64 cluster_to_offset(ulong64 cluster) const;
  ulong64 total_clusters() const;
  ulong64 total_bytes() const;
  ulong64 first_cluster() const;
  ulong64 first_offset() const;
  // All ones for an invalid list or one without a sector size.
  ulong64 first_sector() const;
  // A sparse span reports start 0 and the offset CLUSTER_NO_OFFSET.
  bool get_run(size_t index, ulong64& offset, ulong64& start, ulong64& count) const;
  bool get_run(size_t index, ulong64& offset, ulong64& start, ulong64& count, bool& sparse) const;
  bool contains_cluster(ulong64 cluster) const;
  // Maps a virtual cluster to its volume cluster and byte offset. A virtual
  // cluster inside a sparse span gives cluster 0, the offset
  // CLUSTER_NO_OFFSET and sets *sparse.
  bool map_vcn(ulong64 vcn, ulong64& offset, ulong64& cluster, bool* sparse = nullptr) const;

  // Conversions and edits.
  bool to_vectors(std::vector<ulong64>& offsets, std::vector<ulong64>& starts, std::vector<ulong64>& counts,
                  ulong64 first_vcn) const;
  bool to_vectors(std::vector<ulong64>& offsets, std::vector<ulong64>& starts, std::vector<ulong64>& counts,
                  std::vector<bool>& sparse, ulong64 first_vcn) const;
  // Every cluster of every span in order; CLUSTER_NO_OFFSET for each cluster
  // of a sparse span. Empty (false) above EXPAND_CLUSTERS_MAX clusters.
  bool expand_clusters(std::vector<ulong64>& clusters) const;
  static bool remove_run(cluster_run_list& list, const cluster_span& cut);
  static bool subtract(cluster_run_list& list, const cluster_run_list& other);
  void print_runs(std::ostream& out, const std::string& separator, bool with_offsets, bool hex) const;

  // Copying cluster data out through a reader, from a first virtual
  // cluster on. A byte limit of all ones means the whole content. Sparse
  // spans are zero-filled; a failed or short read fails the copy. Copies
  // into memory refuse limits of 4 GiB or more, and spans within the limit
  // that lie past the end of the source before reading anything; their
  // buffer grows as the data arrives. With a file the data is appended to
  // it (a failed append fails) and the buffer is not touched.
  bool copy_out(uni::fileio* file, std::vector<byte>& buffer, cluster_run_list* zero_runs, RAW_DISK_IO* disk,
                uint32 first_vcn, ulong64 limit, bool find_zero, bool no_copy) const;
  bool read_content(std::vector<byte>& buffer, RAW_DISK_IO* disk, uint32 first_vcn, ulong64 limit) const;
  bool copy_with_zero_runs(cluster_run_list& zero_runs, std::vector<byte>& buffer, RAW_DISK_IO* disk, uint32 first_vcn,
                           ulong64 limit) const;
  bool find_zero_runs(cluster_run_list& zero_runs, RAW_DISK_IO* disk, uint32 first_vcn, ulong64 limit) const;
  bool copy_to_file_with_zero_runs(cluster_run_list& zero_runs, uni::fileio& file, RAW_DISK_IO* disk, uint32 first_vcn,
                                   ulong64 limit) const;
  bool copy_runs_to_file(uni::fileio& file, RAW_DISK_IO* disk, uint32 first_vcn, ulong64 limit) const;
  // One read per run (runs above 16 MiB in 16 MiB pieces), into the file when
  // one is given, else into the buffer (refused, as with copy_out, when
  // spans within the limit lie past the end of the source).
  bool copy_whole_runs(uni::fileio* file, std::vector<byte>& buffer, RAW_DISK_IO* disk, uint32 first_vcn,
                       ulong64 limit) const;
  bool read_first_sector(std::vector<byte>& buffer, RAW_DISK_IO* disk) const;
  // Digest flags: 1 MD5, 2 SHA-1, 4 SHA-256. Outputs stay zero on failure
  // (a failed read, or content shorter than the limit).
  bool extract_with_hashes(byte md5[16], std::vector<byte>& sha1, std::vector<byte>& sha256, uint32 flags, bool unused,
                           RAW_DISK_IO* disk, ulong64 limit) const;
  // The same, also writing the data to the file when flag 0x20 is set and
  // the file is open (a failed write fails); the file is closed at the end.
  bool extract_to_file_with_hashes(uni::fileio* file, byte md5[16], std::vector<byte>& sha1, std::vector<byte>& sha256,
                                   uint32 flags, bool unused, RAW_DISK_IO* disk, ulong64 limit,
                                   ulong64 unused64 = 0) const;
};

// Free and bad cluster runs from an allocation bitmap (1 bit per entry) or a
// FAT table (16 or 32 bits per entry).
bool runs_from_bitmap(cluster_run_list& free_runs, cluster_run_list& bad_runs, const std::vector<byte>& table,
                      uint32 bits_per_entry, ulong64 volume_offset, uint32 cluster_size, uint32 sector_size,
                      ulong64 limit);

// Bytes covered by the engine's runs: the sum of count x cluster size.
ulong64 run_list_byte_count(const std::vector<run_extent>& runs, uint32 cluster_size);

// FAT32 helpers.
ulong64 fat32_cluster_origin(const FAT32_BOOT& boot, ulong64 volume_offset);
bool read_fat32_clusters(const FAT32_BOOT& boot, std::vector<byte>& out, const std::vector<uint32>& clusters,
                         RAW_DISK_IO* disk, ulong64 volume_offset);
bool fat32_chain_runs(const FAT32_BOOT& boot, cluster_run_list& list, uint32 first, ulong64 size, const uint32* fat,
                      uint32 fat_bytes, ulong64 volume_offset);
