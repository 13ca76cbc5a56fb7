// The run list built from the volume engine's run elements.
#include "disk/cluster_run_list.h"

// set_geometry empties the list, so it must run before the extents go in. A zero cluster size
// leaves an empty list that is_valid rejects.
cluster_run_list::cluster_run_list(const std::vector<run_extent>& runs, ulong64 volume_offset, uint32 cluster_size,
                                   uint32 sector_size) {
  reset();
  if (cluster_size == 0) return;
  set_geometry(volume_offset, cluster_size, sector_size);
  append_extents(runs);
}

// Extents that touch are joined by append_run, so the list can hold fewer spans than runs has
// elements.
bool cluster_run_list::append_extents(const std::vector<run_extent>& runs) {
  for (const run_extent& r : runs) append_run(r.lcn, r.cluster_count);
  return true;
}

ulong64 run_list_byte_count(const std::vector<run_extent>& runs, uint32 cluster_size) {
  ulong64 total = 0;
  for (const run_extent& r : runs) total += static_cast<ulong64>(r.cluster_count) * cluster_size;
  return total;
}
