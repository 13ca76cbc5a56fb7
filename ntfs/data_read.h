// Attribute data reads that sit beside the volume's own: the data window an
// attrib_info keeps, byte-pattern tests on it, the kind of a compression
// unit and the zeros past an attribute's initialized size.
#pragma once

#include <iosfwd>
#include <vector>

#include "disk/raw_disk_io.h"
#include "util/jx_types.h"

class CNtfs;
struct attrib_info;
struct path_filter;

// Refreshes the window of info to serve length bytes at offset: kept when
// the window already holds them, else read (non-resident: through the run
// table, sparse clusters as zeros, cut at the larger of the data and the
// initialized size, the bytes past the initialized size zeroed; resident:
// from the value). False for a zero length, an unusable volume, an offset
// past the data or a failed read (the window is then emptied).
bool read_data_window(attrib_info& info, CNtfs* volume, ulong64 offset, uint32 length);

// True when one pattern of the list (m_signature at m_signature_offset)
// matches the attribute's data, or the list holds no pattern.
bool data_matches_patterns(attrib_info& info, CNtfs* volume, const std::vector<path_filter>& patterns);

// The window bytes as two-digit lower-case hexadecimal values, each followed
// by a blank (the stream is left in hexadecimal with fill '0').
void print_hex_bytes(const attrib_info& info, std::ostream& out);

// How a compression unit of a compressed attribute is stored.
enum class compression_unit_kind {
  zeros,       // no cluster allocated: the unit reads as zeros
  stored,      // every cluster of the unit the runs map is allocated: as is
  compressed,  // allocated clusters followed by sparse ones: LZNT1 chunks
};

// The kind of the unit of unit_clusters clusters from first_vcn, of which
// bytes_left bytes belong to the data (the data size minus the unit's first
// byte). Decided by the clusters the table maps in the unit, not by the
// unit's content, so it holds for every cluster size. A unit with sparse
// clusters is compressed even when its allocated clusters could hold the
// bytes left to it as they are: a last unit of incompressible data is
// written as stored LZNT1 chunks in as many clusters. Clusters past the end
// of the runs count as neither (runs that end with the data). False when a
// cluster that holds data is not in the table (its mapping is lost) or the
// input is unusable.
bool compression_unit_kind_of(const std::vector<cluster_run>& table, ulong64 first_vcn, uint32 unit_clusters,
                              uint32 cluster_size, ulong64 bytes_left, compression_unit_kind& kind);

// Zeroes the bytes of data (length bytes read at offset) that lie at or past
// initialized_size: NTFS defines them as zeros whatever the disk holds.
void zero_past_initialized(byte* data, ulong64 length, ulong64 offset, ulong64 initialized_size);
