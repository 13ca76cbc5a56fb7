// The sizes a non-resident stream's header claims, against the bytes its
// runs map. A data size or initialized size beyond the mapping is a corrupt
// stream: every reader that digests or copies stream data asks here before
// it reads a byte, so a size far beyond the runs costs no work.
#pragma once

#include <string>

#include "util/jx_types.h"

class cmd_params;

struct stream_mapping {
  ulong64 data_size = 0;
  ulong64 initialized = 0;
  // The bytes of every cluster of the stream's whole run table, sparse ones
  // included (run_list_total_bytes): a compressed stream's units count
  // whole, their sparse clusters being runs of it too, and a data size that
  // ends inside the last cluster lies within. The clusters of a piece whose
  // mapping is lost are not in the table and map nothing.
  ulong64 mapped = 0;

  // The larger of the two sizes: what a reader would deliver.
  ulong64 claimed() const { return data_size > initialized ? data_size : initialized; }
  bool sound() const { return claimed() <= mapped; }
};

// True when the stream's sizes lie within its mapping. Otherwise false, with
// an "err: " line to log (when given) naming the record, the stream (its
// type, and its name when it has one) and both numbers.
bool stream_sizes_mapped(const stream_mapping& mapping, cmd_params* log, ulong64 record, uint32 type,
                         const std::string& name);
