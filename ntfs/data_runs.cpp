// Data runs: decoders, conversions to cluster run tables, totals, order and
// text output.
#include "ntfs/data_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>

#include "util/byte_span.h"
#include "util/le_bytes.h"
#include "widgets/jx_hex_view.h"

namespace {

// Non-resident attribute header fields.
const uint32 ATTR_TYPE_AT = 0x00;
const uint32 ATTR_LENGTH_AT = 0x04;
const uint32 ATTR_LOWEST_VCN_AT = 0x10;
const uint32 ATTR_HIGHEST_VCN_AT = 0x18;
const uint32 ATTR_PAIRS_OFFSET_AT = 0x20;
const uint32 ATTR_NONRESIDENT_MIN = 0x22;

const ulong64 MAX_RUN_PIECE = 0xFFFFFFFFull;  // a data_run counts clusters in 32 bits
// Bound on what a run list may cover: 2^44 clusters (8 PiB at 512-byte
// clusters) is above the largest NTFS file, and keeps the 32-bit pieces of
// huge sparse runs few.
const ulong64 MAX_LIST_CLUSTERS = 1ull << 44;

// One run of the mapping pairs, taken apart after its bounds were checked.
struct pairs_run {
  uint32 size;        // 1 + L + F
  ulong64 count;      // the length field
  bool sparse;        // F = 0
  ulong64 magnitude;  // size of the LCN change
  bool negative;      // the change is negative
};

enum pairs_status { PAIRS_END, PAIRS_RUN, PAIRS_BAD };

// Reads the run at p with remaining bytes left in the attribute.
pairs_status read_pairs_run(const byte* p, long64 remaining, pairs_run& run) {
  if (remaining <= 0 || p[0] == 0) return PAIRS_END;
  const byte_span entry(p, size_t(remaining));
  uint32 len_bytes = p[0] & 0x0F;
  uint32 off_bytes = p[0] >> 4;
  run.size = run_header_size(entry);
  if (len_bytes > 8 || off_bytes > 8 || run.size > remaining) return PAIRS_BAD;
  run.count = run_length_value(entry);
  if (run.count > MAX_LIST_CLUSTERS) return PAIRS_BAD;
  run.sparse = off_bytes == 0;
  ulong64 v = run_offset_value(entry);
  run.negative = off_bytes > 0 && (v >> (8 * off_bytes - 1)) & 1;
  if (run.negative)  // 2^(8F) - v, also for F = 8 where 2^64 wraps to 0
    run.magnitude = (off_bytes == 8 ? 0 : (1ull << (8 * off_bytes))) - v;
  else
    run.magnitude = v;
  return PAIRS_RUN;
}

ulong64 apply_change(ulong64 lcn, const pairs_run& run) {
  return run.negative ? lcn - run.magnitude : lcn + run.magnitude;
}

// One run as the reader of mapping pairs gives it: taken apart, where it
// lies in the pairs, and the LCN it starts at (a sparse run keeps the one
// before it).
struct pairs_step {
  pairs_run run;
  ulong64 at = 0;
  ulong64 lcn = 0;
};

// The one reader of mapping pairs (length bytes at pairs): each run handed
// to take(step) in order, until take returns false. It stops at the
// terminator or the end of the bytes (PAIRS_END), and before a run that does
// not fit, has a field wider than 8 bytes or would take the list past
// MAX_LIST_CLUSTERS (PAIRS_BAD): every decoder of runs, and every walk of
// them that claims clusters, reads through it, so they all stop at one
// place.
template <class Take>
pairs_status read_mapping_pairs(const byte* pairs, long64 length, Take take) {
  pairs_step step;
  ulong64 total = 0, lcn = 0;
  for (ulong64 at = 0;; at += step.run.size) {
    const pairs_status status = read_pairs_run(pairs + at, length - long64(at), step.run);
    if (status != PAIRS_RUN) return status;
    total += step.run.count;
    if (total > MAX_LIST_CLUSTERS) return PAIRS_BAD;
    lcn = apply_change(lcn, step.run);
    step.at = at;
    step.lcn = lcn;
    if (!take(step)) return PAIRS_RUN;
  }
}

// Length of the attribute at attr that may be read: its length field,
// bounded by the readable bytes.
bool attribute_extent(const byte* attr, uint32 attr_len, uint32& length) {
  if (!attr || attr_len < ATTR_NONRESIDENT_MIN) return false;
  length = le32_at(attr + ATTR_LENGTH_AT);
  if (length > attr_len) length = attr_len;
  return true;
}

}  // namespace

// ---- data_run ------------------------------------------------------------

data_run::data_run()
    : lcn(0),
      offset(0),
      cluster_count(0),
      vcn(0),
      negative(false),
      resident(false),
      resident_length(0),
      attribute_type(0),
      position(0),
      sparse(false),
      missing(false) {}

data_run::data_run(ulong64 l, ulong64 off, uint32 count, ulong64 v, uint32 type, ulong64 pos, const byte_array& raw,
                   const byte_array& next, bool neg, const std::string& nm, bool sp)
    : data_run() {
  set(l, off, count, v, neg, sp);
  attribute_type = type;
  position = pos;
  raw_bytes = raw;
  next_bytes = next;
  name = nm;
}

data_run::data_run(ulong64 l, ulong64 off, uint32 count, ulong64 v, uint32 type, bool neg, const std::string& nm,
                   bool sp)
    : data_run() {
  set(l, off, count, v, neg, sp);
  attribute_type = type;
  name = nm;
}

data_run::data_run(const byte* value, uint32 length, uint32 type, const std::string& nm) : data_run() {
  offset = RUN_ALL_ONES;
  resident = true;
  attribute_type = type;
  name = nm;
  if (value && length) {
    resident_bytes.assign(value, value + length);
    resident_length = length;
  }
}

data_run::data_run(const void* value, uint32 length, uint32 type, const std::string& nm)
    : data_run(static_cast<const byte*>(value), length, type, nm) {}

data_run::data_run(ulong64 l, uint32 count, uint32 type, const byte_array& raw, const std::string& nm, bool sp)
    : data_run(l, count, type, nm, sp) {
  raw_bytes = raw;
}

data_run::data_run(ulong64 l, uint32 count, uint32 type, const std::string& nm, bool sp) : data_run() {
  set(l, RUN_ALL_ONES, count, 0, false, sp);
  attribute_type = type;
  name = nm;
}

void data_run::reset() {
  resident = false;
  resident_bytes.clear();
  resident_length = 0;
  attribute_type = 0;
  name.clear();
  position = 0;
  raw_bytes.clear();
  next_bytes.clear();
}

void data_run::set(ulong64 l, ulong64 off, uint32 count, ulong64 v, bool neg, bool sp) {
  lcn = l;
  offset = off;
  cluster_count = count;
  vcn = v;
  negative = neg;
  sparse = sp;
}

// ---- decoding ----------------------------------------------------------

bool decode_mapping_pairs(const byte* attr, uint32 attr_len, data_run_list& out) {
  uint32 length;
  if (!attribute_extent(attr, attr_len, length) || le32_at(attr + ATTR_LENGTH_AT) == 0) return false;
  const uint32 type = le32_at(attr + ATTR_TYPE_AT);
  ulong64 vcn = le64_at(attr + ATTR_LOWEST_VCN_AT);
  const ulong64 first = le16_at(attr + ATTR_PAIRS_OFFSET_AT);
  const long64 remaining = static_cast<long64>(length) - static_cast<long64>(first);
  if (remaining <= 0) return true;
  const byte* pairs = attr + first;
  read_mapping_pairs(pairs, remaining, [&](const pairs_step& step) {
    const pairs_run& run = step.run;
    const byte* p = pairs + step.at;
    byte_array raw(p, p + run.size);
    byte_array next;
    if (long64(step.at + run.size) + 2 < remaining) next.assign(p + run.size, p + run.size + 3);
    // A count beyond 32 bits (huge sparse spans) becomes several runs.
    ulong64 left = run.count;
    ulong64 piece_lcn = step.lcn, change = run.magnitude;
    bool negative = run.negative;
    do {
      ulong64 piece = left > MAX_RUN_PIECE ? MAX_RUN_PIECE : left;
      out.push_back(data_run(piece_lcn, run.sparse ? 0 : change, static_cast<uint32>(piece), vcn, type, first + step.at,
                             raw, next, negative, std::string(), run.sparse));
      vcn += piece;
      left -= piece;
      if (!run.sparse) piece_lcn += piece;
      change = piece;
      negative = false;
    } while (left > 0);
    return true;
  });
  return true;
}

bool decode_runs(const byte* pairs, uint32 pairs_len, data_run_list& out, uint32 attribute_type, bool clear_first) {
  if (!pairs) return false;
  if (clear_first) out.clear();
  bool any = false;
  const pairs_status end = read_mapping_pairs(pairs, long64(pairs_len), [&](const pairs_step& step) {
    const pairs_run& run = step.run;
    byte_array raw(pairs + step.at, pairs + step.at + run.size);
    ulong64 left = run.count, piece_lcn = step.lcn;
    do {
      ulong64 piece = left > MAX_RUN_PIECE ? MAX_RUN_PIECE : left;
      out.push_back(data_run(run.sparse ? RUN_ALL_ONES : piece_lcn, static_cast<uint32>(piece), attribute_type, raw,
                             std::string(), run.sparse));
      left -= piece;
      piece_lcn += piece;
    } while (left > 0);
    any = true;
    return true;
  });
  return any && end != PAIRS_BAD;
}

void for_each_cluster_run(const byte_span& pairs, const std::function<void(ulong64 lcn, ulong64 count)>& run) {
  read_mapping_pairs(pairs.data(), long64(pairs.size()), [&](const pairs_step& step) {
    if (!step.run.sparse) run(step.lcn, step.run.count);
    return true;
  });
}

bool lcn_for_vcn(const byte* attr, uint32 attr_len, ulong64 vcn, ulong64& lcn, ulong64& clusters_left) {
  uint32 length;
  if (!attribute_extent(attr, attr_len, length)) return false;
  ulong64 start = le64_at(attr + ATTR_LOWEST_VCN_AT);
  if (vcn < start || vcn > le64_at(attr + ATTR_HIGHEST_VCN_AT)) return false;
  const ulong64 first = le16_at(attr + ATTR_PAIRS_OFFSET_AT);
  const long64 remaining = static_cast<long64>(length) - static_cast<long64>(first);
  if (remaining <= 0) return false;
  bool found = false;
  read_mapping_pairs(attr + first, remaining, [&](const pairs_step& step) {
    if (vcn - start < step.run.count) {
      lcn = step.run.sparse ? 0 : step.lcn + (vcn - start);
      clusters_left = step.run.count - (vcn - start);
      found = true;
      return false;
    }
    start += step.run.count;
    return vcn >= start;  // the VCN counter wrapped: corrupt counts
  });
  return found;
}

// ---- conversion --------------------------------------------------------

bool run_list_to_cluster_table(const data_run_list& runs, std::vector<cluster_run>& out) {
  for (const data_run& r : runs) {
    if (r.resident || r.missing) continue;
    cluster_run c;
    c.set_with_count(r.is_sparse() ? 0 : r.lcn, r.vcn, r.is_sparse(), r.cluster_count);
    out.push_back(c);
  }
  return true;
}

bool run_list_to_cluster_list(const data_run_list& runs, std::vector<cluster_run>& out) {
  ulong64 total = 0;
  for (const data_run& r : runs)
    if (!r.resident) total += r.cluster_count;
  if (total > RUN_LIST_MAX_EXPANDED) return false;
  try {
    out.reserve(out.size() + total);
  } catch (...) {
    return false;
  }
  for (const data_run& r : runs) {
    if (r.resident) continue;
    for (uint32 j = 0; j < r.cluster_count; ++j) {
      cluster_run c;
      c.set_with_count(r.is_sparse() ? 0 : r.lcn + j, r.vcn + j, r.is_sparse(), 1);
      out.push_back(c);
    }
  }
  return true;
}

bool run_list_to_cluster_runs(cluster_run_list& out, const data_run_list& runs, ulong64 volume_offset,
                              uint32 cluster_size) {
  out.reset();
  if (runs.empty() || cluster_size < 512) return false;
  out.set_geometry(volume_offset, cluster_size, 512);
  for (const data_run& r : runs) {
    if (r.resident || r.cluster_count == 0) continue;
    if (r.is_sparse())
      out.append_sparse_run(r.cluster_count);
    else
      out.append_run(r.lcn, r.cluster_count);
  }
  return true;
}

// ---- totals ------------------------------------------------------------

ulong64 data_run_list_total_clusters(const data_run_list& runs) {
  if (runs.empty()) return 0;
  if (runs.front().resident) return 1;
  return run_list_total_clusters(runs, false);
}

ulong64 run_list_total_clusters(const data_run_list& runs, bool skip_sparse) {
  ulong64 total = 0;
  for (const data_run& r : runs)
    if (!(skip_sparse && r.is_sparse())) total += r.cluster_count;
  return total;
}

ulong64 run_list_total_bytes(const std::vector<cluster_run>& table, uint32 unit, bool skip_sparse) {
  ulong64 total = 0;
  for (const cluster_run& c : table)
    if (!(skip_sparse && c.m_sparse)) total = c.m_count > ~0ull - total ? ~0ull : total + c.m_count;
  // Counts from the disk may claim more bytes than 64 bits hold.
  return unit && total > ~0ull / unit ? ~0ull : total * unit;
}

// ---- VCN order ---------------------------------------------------------

namespace {

void renumber_vcns(std::vector<cluster_run>& table) {
  ulong64 vcn = 0;
  for (cluster_run& c : table) {
    c.m_vcn = vcn;
    vcn += c.m_count;
  }
}

void rebuild_from(const std::map<ulong64, cluster_run>& by_vcn, std::vector<cluster_run>& table) {
  table.clear();
  for (const auto& e : by_vcn) table.push_back(e.second);
  renumber_vcns(table);
}

bool sort_by_vcn(std::vector<cluster_run>& table, bool keep_sparse) {
  std::map<ulong64, cluster_run> by_vcn;
  for (const cluster_run& c : table)
    if (keep_sparse || !c.m_sparse) by_vcn.emplace(c.m_vcn, c);
  rebuild_from(by_vcn, table);
  return true;
}

}  // namespace

bool sort_run_table_by_vcn(std::vector<cluster_run>& table) { return sort_by_vcn(table, false); }

bool sort_run_table_all(std::vector<cluster_run>& table) { return sort_by_vcn(table, true); }

bool merge_run_tables(const std::vector<cluster_run>& other, std::vector<cluster_run>& table) {
  std::map<ulong64, cluster_run> by_vcn;
  for (const cluster_run& c : table) by_vcn.emplace(c.m_vcn, c);
  for (const cluster_run& c : other) by_vcn.emplace(c.m_vcn, c);
  rebuild_from(by_vcn, table);
  return true;
}

// ---- text --------------------------------------------------------------

void print_cluster_run(std::ostream& out, const cluster_run& run) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "vcn: 0x%08x, lcn: 0x%08x", static_cast<uint32>(run.m_vcn),
                static_cast<uint32>(run.m_lcn));
  out << buf;
  if (run.m_sparse) out << " (sparse)";
}

void print_cluster_table(std::ostream& out, const std::vector<cluster_run>& table) {
  for (const cluster_run& c : table) {
    print_cluster_run(out, c);
    out << '\n';
  }
}

void print_cluster_table_ranges(std::ostream& out, const std::vector<cluster_run>& table) {
  bool first = true;
  for (const cluster_run& c : table) {
    if (!first) out << ", ";
    first = false;
    out << c.m_lcn << "->" << (c.m_lcn + c.m_count - 1);
  }
  out << '\n';
}

void print_data_run(std::ostream& out, const data_run& run) {
  char buf[96];
  if (run.resident) {
    out << "Data is Resident\n";
    // Resident values live inside one record; a longer one (over 4 GiB)
    // still gets the dump's size line.
    const size_t n = run.resident_bytes.size();
    hex_dump_buffer(run.resident_bytes.data(), static_cast<uint32>(std::min<size_t>(n, 0xFFFFFFFFu)), out, 0, 0);
    return;
  }
  if (!run.is_sparse()) {
    ulong64 stop = run.lcn + run.cluster_count - 1;
    std::snprintf(buf, sizeof(buf), "lcn (start):       0x%llx (%u)\n", static_cast<unsigned long long>(run.lcn),
                  static_cast<uint32>(run.lcn));
    out << buf;
    std::snprintf(buf, sizeof(buf), "lcn (stop):        0x%llx (%u)\n", static_cast<unsigned long long>(stop),
                  static_cast<uint32>(stop));
    out << buf;
  }
  std::snprintf(buf, sizeof(buf), "num_clusters:      0x%x\n", run.cluster_count);
  out << buf;
}

void print_data_run_list(std::ostream& out, const data_run_list& runs) {
  out.fill('0');
  out.setf(std::ios::right, std::ios::adjustfield);
  out.setf(std::ios::hex, std::ios::basefield);
  for (const data_run& r : runs) {
    print_data_run(out, r);
    if (!r.resident && r.is_sparse()) out << "sparse cluster doesn't add to the LCN's but adds to the VCN\n";
    out << '\n';
  }
}

// ---- allocation-table chains --------------------------------------------

bool allocation_chains_to_runs(allocation_chains& out, const uint32* table, uint32 table_bytes) {
  out.clear();
  if (!table || table_bytes < 512) return false;
  const uint32 n = table_bytes / 4;
  const uint32 END_OF_CHAIN = 0xFFFFFFFFu;
  // pointer_to[c] = an entry whose value is c (0: none; entries 0 and 1 are
  // not cluster entries).
  std::vector<uint32> pointer_to(n, 0);
  for (uint32 i = 2; i < n; ++i)
    if (table[i] >= 2 && table[i] < n) pointer_to[table[i]] = i;
  std::vector<uint32> chain;
  for (uint32 end = n - 1; end >= 2; --end) {
    if (table[end] != END_OF_CHAIN) continue;
    chain.clear();
    uint32 cur = end;
    chain.push_back(cur);
    // Walking back from an end never meets a loop (each entry has one
    // successor), but bound the walk by the table size all the same.
    while (pointer_to[cur] != 0 && chain.size() < n) {
      cur = pointer_to[cur];
      chain.push_back(cur);
    }
    allocation_chain runs;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!runs.empty() && *it == runs.back().first + runs.back().count)
        ++runs.back().count;
      else
        runs.push_back(chain_run{*it, 1});
    }
    out.push_back(runs);
  }
  return !out.empty();
}

bool allocation_chains_to_runs_sized(allocation_chains& out, const uint32* table, uint32 table_bytes,
                                     uint32 entry_size) {
  if (entry_size != 4 || table_bytes < 512) {
    out.clear();
    return false;
  }
  return allocation_chains_to_runs(out, table, table_bytes);
}

// ---- mapping-pairs entries ------------------------------------------------

namespace {
uint32 length_bytes(uint32 header) { return header & 0x0F; }
uint32 offset_bytes(uint32 header) { return header >> 4; }
}  // namespace

uint32 run_header_size(const byte_span& entry) {
  if (entry.empty()) return 0;
  const uint32 h = entry.u8(0);
  return 1 + length_bytes(h) + offset_bytes(h);
}

ulong64 run_length_value(const byte_span& entry) {
  if (entry.empty()) return 0;
  return entry.uint_n(1, length_bytes(entry.u8(0)));
}

ulong64 run_offset_value(const byte_span& entry) {
  if (entry.empty()) return 0;
  const uint32 h = entry.u8(0);
  return entry.uint_n(1 + length_bytes(h), offset_bytes(h));
}

uint32 run_header_size(const byte* h) { return h ? run_header_size(byte_span(h, 1)) : 0; }

ulong64 run_length_value(const byte* h) { return h ? run_length_value(byte_span(h, 1 + length_bytes(*h))) : 0; }

ulong64 run_offset_value(const byte* h) { return h ? run_offset_value(byte_span(h, run_header_size(h))) : 0; }
