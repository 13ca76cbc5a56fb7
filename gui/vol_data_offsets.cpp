/*
 * Holds the number work behind the offset controls as plain functions that keep nothing between
 * calls. Text becomes a value and a notation flag, the value is stepped or converted between
 * clusters and bytes, and it goes back to text. Overflow is tested before each sum or product, by
 * subtracting from or dividing the 64-bit maximum, so no test relies on a wrapped result.
 */
#include "gui/vol_data_offsets.h"

#include <cinttypes>
#include <cstdio>

#include "util/number_text.h"

std::string offset_field_text(ulong64 value, bool decimal) { return format_hex(value, !decimal, 8); }

void read_offset_field(const std::string& text, ulong64& value, bool& decimal) {
  // The lowered copy serves both the prefix search and the parser, so "0X1F" and "0x1f" give the
  // same result.
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  decimal = lower.find("0x") == std::string::npos;
  value = 0;
  if (!parse_uint64_str(lower, value)) value = 0;
}

std::string size_label_text(ulong64 size, bool hex) {
  char text[48];
  if (hex)
    std::snprintf(text, sizeof text, "Size:   0x%" PRIx64, uint64_t(size));
  else
    std::snprintf(text, sizeof text, "Size:   %" PRIu64, uint64_t(size));
  return text;
}

bool step_offset(ulong64& value, bool forward, bool cluster_unit, ulong64 size) {
  const ulong64 by = cluster_unit ? 1 : size;
  if (by == 0) return false;
  if (!forward) {
    if (value == 0) return false;
    // A step larger than the value lands on 0 and still counts as a move: 0x200 back by 0x400
    // gives 0 and true.
    value = value >= by ? value - by : 0;
    return true;
  }
  if (value > ~0ull - by) return false;
  value += by;
  return true;
}

bool cluster_to_byte(ulong64 cluster, ulong64 cluster_size, ulong64& byte_offset) {
  byte_offset = 0;
  if (cluster_size == 0 || cluster > ~0ull / cluster_size) return false;
  byte_offset = cluster * cluster_size;
  return true;
}

ulong64 byte_to_cluster(ulong64 byte_offset, ulong64 cluster_size) {
  return cluster_size ? byte_offset / cluster_size : 0;
}

bool record_position(bool exported_mft, ulong64 entry, ulong64 record_size, ulong64 volume_position,
                     ulong64 volume_start, bool cluster_unit, ulong64 cluster_size, ulong64& position) {
  position = 0;
  if (exported_mft) {
    // The test for a zero record_size guards the division; such a size gives position 0 and true.
    if (record_size && entry > ~0ull / record_size) return false;
    position = entry * record_size;
    return true;
  }
  if (volume_position == 0 || volume_position > ~0ull - volume_start) return false;
  const ulong64 at = volume_position + volume_start;
  // For example, 0x6000 in a volume starting at 0x100000 is byte 0x106000, or cluster 0x106 with
  // 0x1000-byte clusters.
  position = cluster_unit ? byte_to_cluster(at, cluster_size) : at;
  return true;
}

void cluster_save_names(const std::string& path, ulong64 offset, std::string& bin_name, std::string& txt_name) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%" PRIx64, uint64_t(offset));
  const std::string base = path + "_cluster_offset_0x" + hex;
  bin_name = base + ".bin";
  txt_name = base + ".txt";
}

bool indx_allocation_needs_question(ulong64 bytes, ulong64 cluster_size) {
  // Here 512 clusters exceed 64 bits, so no byte count can be larger.
  if (cluster_size > ~0ull / 512) return false;
  return bytes > cluster_size * 512;
}

bool indx_allocation_fits_volume(ulong64 bytes, ulong64 cluster_size, ulong64 total_clusters) {
  if (total_clusters == 0) return true;
  if (cluster_size == 0) return bytes == 0;
  ulong64 volume_bytes = 0;
  // A volume size beyond 64 bits is larger than any value bytes can hold.
  if (!cluster_to_byte(total_clusters, cluster_size, volume_bytes)) return true;
  return bytes <= volume_bytes;
}
