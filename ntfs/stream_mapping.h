// The sizes a non-resident stream's header claims, against the bytes its
// runs map, and its run table against the clusters NTFS lets one file have.
// A data size or initialized size beyond the mapping, or a run table that
// maps more clusters than a file may hold (or any VCN past them), is a
// corrupt stream: every reader that digests or copies stream data asks here
// before it reads a byte, so a size or a sparse run far beyond what a file
// can be costs no work.
#pragma once

#include <string>
#include <vector>

#include "util/jx_types.h"

class cmd_params;
struct cluster_run;

// The most clusters one file may have; its VCNs run from 0 below this.
const ulong64 MAX_FILE_CLUSTERS = 0xFFFFFFFFull;

struct stream_mapping {
  ulong64 data_size = 0;
  ulong64 initialized = 0;
  // The bytes of every cluster of the stream's whole run table, sparse ones
  // included (run_list_total_bytes): a compressed stream's units count
  // whole, their sparse clusters being runs of it too, and a data size that
  // ends inside the last cluster lies within. The clusters of a piece whose
  // mapping is lost are not in the table and map nothing.
  ulong64 mapped = 0;
  // The clusters of the table's runs, sparse ones included, and the VCN
  // just past the last cluster of its furthest run (both at most the top
  // of the 64-bit range).
  ulong64 clusters = 0;
  ulong64 vcn_end = 0;

  // Fills mapped, clusters and vcn_end from the stream's run table.
  void set_runs(const std::vector<cluster_run>& table, uint32 cluster_size);
  // The larger of the two sizes: what a reader would deliver.
  ulong64 claimed() const { return data_size > initialized ? data_size : initialized; }
  bool within_file_limit() const { return clusters <= MAX_FILE_CLUSTERS && vcn_end <= MAX_FILE_CLUSTERS; }
  bool sound() const { return within_file_limit() && claimed() <= mapped; }
};

// True when the stream's run table lies within the clusters of a file and
// its sizes within its mapping. Otherwise false, with an "err: " line to
// log (when given) naming the record, the stream (its type, and its name
// when it has one) and the numbers at fault.
bool stream_sizes_mapped(const stream_mapping& mapping, cmd_params* log, ulong64 record, uint32 type,
                         const std::string& name);

// A stream as the err lines name it: its type's name ("$Data"), and ":" and
// its name when it has one.
std::string stream_label(uint32 type, const std::string& name);
