// Fuzzes the data-run decoders and what consumes their lists. The input is
// taken as a non-resident attribute (header and mapping pairs).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "ntfs/data_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  // Copy into a buffer of exactly size bytes so that any over-read is seen.
  std::vector<byte> attr(data, data + size);
  const byte* p = attr.empty() ? nullptr : attr.data();
  const uint32 n = static_cast<uint32>(attr.size());

  data_run_list runs;
  decode_mapping_pairs(p, n, runs);
  data_run_list abs;
  if (n > 0x22) decode_runs(p + 0x22, n - 0x22, abs, 0x80, true);

  std::vector<cluster_run> table;
  run_list_to_cluster_table(runs, table);
  run_list_to_cluster_table(abs, table);
  run_list_total_bytes(table, 4096, true);
  sort_run_table_all(table);
  std::vector<cluster_run> cl;
  if (run_list_total_clusters(runs, false) < (1u << 16)) run_list_to_cluster_list(runs, cl);
  cluster_run_list crl;
  run_list_to_cluster_runs(crl, abs, 0, 4096);
  data_run_list_total_clusters(runs);

  std::ostringstream out;
  print_data_run_list(out, runs);
  print_cluster_table(out, table);

  for (ulong64 vcn : {0ull, 1ull, 7ull, 0x1000ull}) {
    ulong64 lcn, left;
    lcn_for_vcn(p, n, vcn, lcn, left);
  }
  return 0;
}
