// What a volume's source really holds, against what its structures claim:
// the parts of a stream's clusters that lie inside the source, counted in
// units (index blocks, MFT records), and the largest buffer a claim may cost.
// A run that lies beyond the source, or is sparse, costs nothing here: it is
// passed over as a whole, never cluster by cluster.
#pragma once

#include <vector>

#include "ntfs/data_runs.h"
#include "util/jx_types.h"

class cmd_params;

// Buffers read from disk of this size or more are refused when the source
// holds fewer bytes.
const ulong64 SOURCE_ALLOCATION_LIMIT = 256ull << 20;

// True when a buffer of bytes may be made for a structure of a source that
// holds source_bytes; false (with "err: <what> of N bytes refused: the
// source holds M bytes" in log) when it is SOURCE_ALLOCATION_LIMIT or more
// and larger than the source.
bool allocation_fits_source(ulong64 bytes, ulong64 source_bytes, cmd_params* log, const char* what);

// Unit numbers [first, end).
struct unit_range {
  ulong64 first = 0;
  ulong64 end = 0;
};

// Clusters of a stream that lie on the volume: position is the byte offset
// in the stream of the first of count clusters from lcn.
struct stream_piece {
  ulong64 position = 0;
  ulong64 lcn = 0;
  ulong64 count = 0;
};

// The units (unit bytes each, from stream offset 0) whose bytes all lie in
// the pieces' clusters below the volume's byte limit (which may cut a
// cluster), in order and merged; pieces come in ascending positions. A unit
// that straddles two pieces counts when both hold its bytes and they meet in
// the stream.
void units_inside(const std::vector<stream_piece>& pieces, uint32 cluster, ulong64 limit, uint32 unit,
                  std::vector<unit_range>& out);

// The 4096-byte blocks of an index allocation (the clusters of the table's
// non-sparse runs laid end to end) that lie below limit clusters, and the
// allocation's block count. Runs that map the same clusters again cannot
// raise the blocks inside above what limit clusters hold: the ranges are cut
// there.
void index_blocks_inside(const std::vector<cluster_run>& runs, uint32 cluster, ulong64 limit,
                         std::vector<unit_range>& inside, ulong64& blocks);

// The same for a stream given by a decode_runs list (runs at their VCNs):
// its units (MFT records, bytes) that the non-sparse runs place below the
// volume's byte limit.
void stream_units_inside(const data_run_list& runs, uint32 cluster, ulong64 limit, uint32 unit,
                         std::vector<unit_range>& out);
