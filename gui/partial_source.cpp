/*
 * Works out what a source that is cut short leaves unread, and puts it into words. One path
 * compares the bytes held after the volume's offset with the size in the boot sector; the other
 * counts a folder's index blocks that lie beyond the clusters the source has. The text functions
 * only format those figures, and nothing is kept between calls.
 */
#include "gui/partial_source.h"

#include <vector>

#include "disk/raw_disk_io.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/inode_stats.h"
#include "ntfs/ntfs.h"
#include "ntfs/source_extent.h"

namespace {

// The bytes of the volume's clusters; 0 when they cannot be counted.
ulong64 cluster_bytes_of(const CNtfs& volume) {
  if (volume.m_cluster_size <= 0) return 0;
  const ulong64 cluster = ulong64(volume.m_cluster_size);
  // Dividing first finds a product that would overflow 64 bits; it is reported as 0, like an
  // unusable cluster size.
  return volume.m_total_clusters > ~0ull / cluster ? 0 : volume.m_total_clusters * cluster;
}

}  // namespace

bool source_ends_early(const CNtfs& volume, ulong64& held, ulong64& volume_bytes) {
  held = volume_bytes = 0;
  const RAW_DISK_IO* disk = volume.get_disk();
  if (!disk || cluster_bytes_of(volume) == 0) return false;
  const ulong64 sector = volume.get_bytes_per_sector();
  const ulong64 sectors = volume.m_boot.total_sectors();
  if (sector == 0 || sectors == 0 || sectors > ~0ull / sector) return false;
  volume_bytes = sectors * sector;
  const ulong64 size = disk->get_disk_size();
  // A volume that starts at or past the end holds 0 bytes instead of a wrapped difference. With an
  // offset of 1048576 and a source of 1572864 bytes, 524288 are held.
  held = size > volume.m_volume_offset ? size - volume.m_volume_offset : 0;
  return held < volume_bytes;
}

std::string source_ends_early_text(const CNtfs& volume, const std::string& noun) {
  ulong64 held = 0, volume_bytes = 0;
  if (!source_ends_early(volume, held, volume_bytes)) return std::string();
  return source_cut_text(noun, held, volume_bytes, cluster_bytes_of(volume));
}

std::string source_cut_text(const std::string& noun, ulong64 held, ulong64 volume_bytes, ulong64 cluster_bytes) {
  const std::string start = "The " + noun + " ends before its volume does: it holds " + std::to_string(held) +
                            " of the volume's " + std::to_string(volume_bytes) + " bytes";
  // With 4096000 bytes held, clusters ending at 4096000 and a volume of 4096512 bytes, only the
  // last 512-byte sector is missing.
  if (held >= cluster_bytes)
    return start + ", all of its clusters (" + std::to_string(cluster_bytes) +
           " bytes); the sectors after them cannot be read";
  return start + "; what lies beyond cannot be read";
}

bool folder_index_shortfall(CNtfs& volume, ulong64 directory, index_shortfall& out) {
  out = index_shortfall();
  if (!volume.get_disk() || volume.m_cluster_size <= 0) return false;
  std::vector<attrib_info> list;
  if (!volume.get_attributes_ex(directory, list, true)) {
    out.record_unread = true;
    return true;
  }
  const ulong64 limit = volume.source_clusters();
  for (const attrib_info& a : list) {
    // Allocations with another name belong to other indexes; one without a name is counted as the
    // folder's.
    if (a.m_type != ATTR_INDEX_ALLOCATION || (!a.m_name.empty() && a.m_name != "$I30")) continue;
    std::vector<unit_range> inside;
    ulong64 blocks = 0;
    index_blocks_inside(a.m_runs, uint32(volume.m_cluster_size), limit, inside, blocks);
    ulong64 held = 0;
    for (const unit_range& r : inside) held += r.end - r.first;
    out.blocks += blocks;
    // If 10 blocks have the ranges 0 to 4 and 6 to 8 inside, 6 are held and 4 are outside. The
    // comparison keeps the subtraction from wrapping.
    out.outside += blocks > held ? blocks - held : 0;
  }
  return out.any();
}

std::string index_shortfall_label(const index_shortfall& shortfall, const std::string& noun) {
  // Tested first because the block counts are still 0 when the record could not be read.
  if (shortfall.record_unread) return "<index not read: the folder's record cannot be read>";
  return "<index not read whole: " + std::to_string(shortfall.outside) + " of " + std::to_string(shortfall.blocks) +
         " blocks lie past the end of the " + noun + ">";
}

std::string index_shortfall_text(const std::string& path, const index_shortfall& shortfall, const std::string& noun) {
  if (shortfall.record_unread) return path + ": the folder's record cannot be read; its entries are not known";
  return path + ": " + std::to_string(shortfall.outside) + " of its " + std::to_string(shortfall.blocks) +
         " index blocks lie past the end of the " + noun + "; the names in them are not listed";
}
