/*
 * Judges a stream's claimed sizes against its run table. set_runs must come first, since the
 * totals it fills start at zero; stream_sizes_mapped then decides by sound() and uses stream_label
 * to name a refused stream in the log.
 */
#include "ntfs/stream_mapping.h"

#include "disk/raw_disk_io.h"
#include "ntfs/data_runs.h"
#include "ntfs/ntfs_names.h"
#include "util/cmd_params.h"

void stream_mapping::set_runs(const std::vector<cluster_run>& table, uint32 cluster_size) {
  mapped = run_list_total_bytes(table, cluster_size, false);
  clusters = 0;
  vcn_end = 0;
  for (const cluster_run& run : table) {
    // Both sums stop at the top of the range, because a wrapped total would look small and pass
    // the file limit.
    clusters = run.m_count > ~0ull - clusters ? ~0ull : clusters + run.m_count;
    const ulong64 end = run.m_vcn > ~0ull - run.m_count ? ~0ull : run.m_vcn + run.m_count;
    if (end > vcn_end) vcn_end = end;
  }
}

bool stream_sizes_mapped(const stream_mapping& mapping, cmd_params* log, ulong64 record, uint32 type,
                         const std::string& name) {
  if (mapping.sound()) return true;
  if (log) {
    const std::string label = stream_label(type, name);
    // Failing the file limit means some run has clusters, so vcn_end is above 0 and vcn_end - 1
    // below cannot wrap.
    if (!mapping.within_file_limit())
      debug_printf(log,
                   "err: record %llu: %s: its runs map %llu cluster%s up to VCN %llu, past the %llu clusters a "
                   "file may hold; it is not read\n",
                   (unsigned long long)record, label.c_str(), (unsigned long long)mapping.clusters,
                   mapping.clusters == 1 ? "" : "s", (unsigned long long)(mapping.vcn_end - 1),
                   (unsigned long long)MAX_FILE_CLUSTERS);
    else
      debug_printf(log, "err: record %llu: %s claims %llu bytes, its runs map %llu; it is not read\n",
                   (unsigned long long)record, label.c_str(), (unsigned long long)mapping.claimed(),
                   (unsigned long long)mapping.mapped);
  }
  return false;
}

std::string stream_label(uint32 type, const std::string& name) {
  std::string label;
  attribute_type_name(label, type, 1);
  if (!name.empty()) label += ":" + name;
  return label;
}
