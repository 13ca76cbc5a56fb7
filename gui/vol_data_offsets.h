// The numbers of the vol data and plix tabs without any widget: the offset
// field's text, steps by block, cluster and byte offsets, record positions,
// the names of a saved cluster, and the size checks of an index allocation.
#pragma once

#include <string>

#include "util/jx_types.h"

// The offset field's text: decimal, or "0x" and lower-case hex zero-padded
// to at least 8 digits.
std::string offset_field_text(ulong64 value, bool decimal);
// Reads the field: decimal unless the text holds "0x" (either case); the
// value as the system's number notations read it, 0 when nothing parses.
void read_offset_field(const std::string& text, ulong64& value, bool& decimal);

// "Size:   " and the size, "0x" and hex without padding or decimal.
std::string size_label_text(ulong64 size, bool hex);

// One step of the arrows. Cluster unit: by one; byte unit: by size. Back
// stops at 0; forward leaves the value where it is when the step would pass
// the top of the 64-bit range (false then, and for a step that moves
// nothing).
bool step_offset(ulong64& value, bool forward, bool cluster_unit, ulong64 size);

// Cluster number to byte offset; false when it does not fit in 64 bits or
// the cluster size is 0.
bool cluster_to_byte(ulong64 cluster, ulong64 cluster_size, ulong64& byte_offset);
// Byte offset to the cluster holding it (0 for a cluster size of 0).
ulong64 byte_to_cluster(ulong64 byte_offset, ulong64 cluster_size);

// Where a record lies (position): entry x record size in an exported $MFT;
// otherwise its position in the volume plus volume_start (the volume's start
// in the source, or 0 for the volume's own offsets), divided by the cluster
// size for the cluster unit. An
// exported $MFT's position is never divided. False (position 0) when the
// sum does not fit, or when the volume position is 0: the volume did not
// find the record (its boot sector lies there).
bool record_position(bool exported_mft, ulong64 entry, ulong64 record_size, ulong64 volume_position,
                     ulong64 volume_start, bool cluster_unit, ulong64 cluster_size, ulong64& position);

// The two files of a saved cluster: path + "_cluster_offset_0x<hex>" +
// ".bin" and ".txt".
void cluster_save_names(const std::string& path, ulong64 offset, std::string& bin_name, std::string& txt_name);

// Index allocations of more than 512 clusters are parsed only after asking.
bool indx_allocation_needs_question(ulong64 bytes, ulong64 cluster_size);
// An allocation larger than its volume cannot be real. total_clusters 0
// (not known, as for an exported $MFT) accepts any size.
bool indx_allocation_fits_volume(ulong64 bytes, ulong64 cluster_size, ulong64 total_clusters);
