// Data runs of non-resident NTFS attributes: decoding the mapping pairs into
// a data_run_list, converting runs into cluster run tables, totals, VCN
// order, direct VCN lookups and text output. Also the conversion of 32-bit
// allocation-table chains into runs, and the mapping-pairs entry decoders.
//
// Sparse runs. The two decoders mark a sparse run in different ways in the
// numeric fields (decode_mapping_pairs: offset 0 and the previous LCN;
// decode_runs: LCN and offset all ones), but every producer also sets the
// explicit data_run::sparse flag, and every consumer here reads that flag
// only. Code that takes a data_run_list must test data_run::is_sparse(),
// never the offset or LCN markers.
//
// Missing runs. Where the pieces of an attribute spread over extension
// records and one piece cannot be read (a wiped or reused record), the
// record's parse leaves a run flagged missing over the piece's VCNs, so the
// later pieces keep their own VCNs. A missing run is also flagged sparse (it
// maps to no clusters), but its content is unknown, not zeros: a reader that
// returns data must test data_run::missing before treating a run as sparse.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "disk/cluster_run_list.h"
#include "disk/raw_disk_io.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

const ulong64 RUN_ALL_ONES = ~0ull;

// One decoded run of an attribute (or a resident value standing in for one).
struct data_run {
  ulong64 lcn;           // absolute first LCN (see the producer's convention)
  ulong64 offset;        // size of the LCN change from the previous run
  uint32 cluster_count;  // clusters in the run
  ulong64 vcn;           // first VCN of the run
  bool negative;         // the LCN change was negative
  bool resident;         // the run stands for a resident value
  byte_array resident_bytes;
  uint32 resident_length;
  uint32 attribute_type;  // type code of the attribute the run came from
  std::string name;       // attribute name (empty from the decoders)
  ulong64 position;       // byte position of the header byte in the attribute
  byte_array raw_bytes;   // the run's own bytes, header byte included
  byte_array next_bytes;  // up to three bytes after the run
  bool sparse;            // the run has no clusters on disk
  bool missing;           // the run stands for clusters whose mapping is lost (also sparse)

  data_run();
  // full form (decode_mapping_pairs)
  data_run(ulong64 lcn, ulong64 offset, uint32 count, ulong64 vcn, uint32 type, ulong64 position, const byte_array& raw,
           const byte_array& next, bool negative, const std::string& name, bool sparse);
  // plain form
  data_run(ulong64 lcn, ulong64 offset, uint32 count, ulong64 vcn, uint32 type, bool negative, const std::string& name,
           bool sparse);
  // resident value
  data_run(const byte* value, uint32 length, uint32 type, const std::string& name);
  data_run(const void* value, uint32 length, uint32 type, const std::string& name);
  // absolute LCN with the run's bytes (decode_runs): offset all ones, vcn 0
  data_run(ulong64 lcn, uint32 count, uint32 type, const byte_array& raw, const std::string& name, bool sparse);
  // absolute LCN
  data_run(ulong64 lcn, uint32 count, uint32 type, const std::string& name, bool sparse);

  // Clears resident data, type, name, position and the byte arrays; keeps
  // lcn, offset, cluster_count, vcn, negative and the sparse flag.
  void reset();
  void set(ulong64 lcn, ulong64 offset, uint32 count, ulong64 vcn, bool negative, bool sparse = false);
  bool is_sparse() const { return sparse; }
};

typedef std::vector<data_run> data_run_list;

// The carving code's run record, run_extent, is in disk/cluster_run_list.h.

// One run of a cluster chain of an allocation table, and the chains.
struct chain_run {
  uint32 first;
  uint32 count;
};
typedef std::vector<chain_run> allocation_chain;
typedef std::vector<allocation_chain> allocation_chains;

// ---- decoding ----------------------------------------------------------

// Appends the runs of the non-resident attribute at attr, of which attr_len
// bytes are readable, to out. Runs carry the VCN from the attribute's lowest
// VCN, the LCN change in offset (0 for a sparse run, whose lcn stays that of
// the previous run) and the sparse flag. Decoding stops at the terminator,
// at the end of the attribute (its length, bounded by attr_len) and before a
// run that does not fit, has fields wider than 8 bytes or would take the
// list past 2^44 clusters. A count beyond 32 bits is split into
// runs of at most 0xFFFFFFFF clusters. False only for a null pointer, fewer bytes than the
// non-resident header or an attribute length of 0.
bool decode_mapping_pairs(const byte* attr, uint32 attr_len, data_run_list& out);

// Decodes the mapping pairs at pairs (pairs_len bytes readable) with
// absolute LCNs, offset all ones, VCN 0 and sparse runs marked by an LCN of
// all ones and the sparse flag. True when at least one run was decoded and
// the list ended properly; a run that claims more bytes than remain (or is
// malformed as above) ends the decoding with false (the runs before it stay
// in out).
bool decode_runs(const byte* pairs, uint32 pairs_len, data_run_list& out, uint32 attribute_type, bool clear_first);

// Looks vcn up in the raw mapping pairs of the attribute at attr (attr_len
// bytes readable): lcn = its LCN (0 in a sparse run), clusters_left = the
// clusters of the run from vcn on.
bool lcn_for_vcn(const byte* attr, uint32 attr_len, ulong64 vcn, ulong64& lcn, ulong64& clusters_left);

// ---- conversion --------------------------------------------------------

// One cluster_run per run, appended (resident runs have no clusters and are
// left out; so are missing runs, whose clusters are unknown: the table has a
// gap there, and a read through it ends before the gap instead of taking the
// lost clusters for zeros).
bool run_list_to_cluster_table(const data_run_list& runs, std::vector<cluster_run>& out);
// One cluster_run per cluster, appended; false (nothing appended) when the
// runs hold more than RUN_LIST_MAX_EXPANDED clusters. The list costs 32
// bytes a cluster, and a few bytes of mapping pairs can claim millions of
// clusters: it is meant for small attributes (tests and dumps of a few
// runs). Readers and writers of data walk the runs instead. 65,536 clusters
// (256 MiB at 4 KiB clusters) make a list of 2 MiB.
const ulong64 RUN_LIST_MAX_EXPANDED = 1ull << 16;
bool run_list_to_cluster_list(const data_run_list& runs, std::vector<cluster_run>& out);
// The runs as a cluster_run_list of the volume (sparse runs as sparse spans).
bool run_list_to_cluster_runs(cluster_run_list& out, const data_run_list& runs, ulong64 volume_offset,
                              uint32 cluster_size);

// ---- totals ------------------------------------------------------------

ulong64 data_run_list_total_clusters(const data_run_list& runs);
ulong64 run_list_total_clusters(const data_run_list& runs, bool skip_sparse);
// The bytes of the table's runs (sparse ones left out with skip_sparse);
// at most the top of the 64-bit range.
ulong64 run_list_total_bytes(const std::vector<cluster_run>& table, uint32 unit, bool skip_sparse);

// ---- VCN order ---------------------------------------------------------

bool sort_run_table_by_vcn(std::vector<cluster_run>& table);
bool sort_run_table_all(std::vector<cluster_run>& table);
bool merge_run_tables(const std::vector<cluster_run>& other, std::vector<cluster_run>& table);

// ---- text --------------------------------------------------------------

void print_cluster_run(std::ostream& out, const cluster_run& run);
void print_cluster_table(std::ostream& out, const std::vector<cluster_run>& table);
void print_cluster_table_ranges(std::ostream& out, const std::vector<cluster_run>& table);
void print_data_run(std::ostream& out, const data_run& run);
void print_data_run_list(std::ostream& out, const data_run_list& runs);

// ---- allocation-table chains --------------------------------------------

bool allocation_chains_to_runs(allocation_chains& out, const uint32* table, uint32 table_bytes);
bool allocation_chains_to_runs_sized(allocation_chains& out, const uint32* table, uint32 table_bytes,
                                     uint32 entry_size);

// ---- mapping-pairs entries ------------------------------------------------
//
// One entry of the mapping pairs: a header byte h, then (h & 0x0F) bytes of
// cluster count and (h >> 4) bytes of signed LCN change, both little-endian.
// The span forms read only inside the span they are given (the entry's bytes
// from its header byte to the end of what the caller may read).

// 1 + (h & 0x0F) + (h >> 4), the size of the whole entry; 0 for an empty
// span. The size is given even when the entry does not fit the span: the
// caller compares it with what remains.
uint32 run_header_size(const byte_span& entry);
// The count field as an unsigned value; 0 when it is wider than 8 bytes or
// does not lie wholly inside the span.
ulong64 run_length_value(const byte_span& entry);
// The LCN change field as an unsigned value (no sign extension: bit 8n - 1 of
// an n-byte field is the sign); 0 for a sparse entry (no field), a field
// wider than 8 bytes or one that does not lie wholly inside the span.
ulong64 run_offset_value(const byte_span& entry);
// The same on a bare pointer to the header byte (a null pointer gives 0):
// the caller guarantees that run_header_size(h) bytes are readable at h.
uint32 run_header_size(const byte* h);
ulong64 run_length_value(const byte* h);
ulong64 run_offset_value(const byte* h);

// Calls run(lcn, count) for each run of the mapping pairs in pairs that
// holds clusters (a sparse run holds none), in order, no pair read outside
// the span; stops at the terminator, at the span's end and at a run whose
// fields do not fit or are wider than 8 bytes, or whose count is past any
// file's.
void for_each_cluster_run(const byte_span& pairs, const std::function<void(ulong64 lcn, ulong64 count)>& run);
