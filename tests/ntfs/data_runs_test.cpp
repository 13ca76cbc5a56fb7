#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "ntfs/data_runs.h"

namespace {

// A non-resident attribute header (type 0x80, pairs at 0x40) followed by the
// given mapping pairs; the attribute length covers the pairs padded to 8.
std::vector<byte> attribute(const std::vector<byte>& pairs, ulong64 lowest_vcn = 0, ulong64 highest_vcn = 0xFFFF,
                            int length_override = -1) {
  std::vector<byte> a(0x40, 0);
  a.insert(a.end(), pairs.begin(), pairs.end());
  while (a.size() % 8) a.push_back(0);
  uint32 len = length_override >= 0 ? static_cast<uint32>(length_override) : static_cast<uint32>(a.size());
  a[0] = 0x80;
  for (int k = 0; k < 4; ++k) a[4 + k] = static_cast<byte>(len >> (8 * k));
  a[8] = 1;
  for (int k = 0; k < 8; ++k) a[0x10 + k] = static_cast<byte>(lowest_vcn >> (8 * k));
  for (int k = 0; k < 8; ++k) a[0x18 + k] = static_cast<byte>(highest_vcn >> (8 * k));
  a[0x20] = 0x40;
  return a;
}

data_run_list decode(const std::vector<byte>& attr) {
  data_run_list runs;
  EXPECT_TRUE(decode_mapping_pairs(attr.data(), static_cast<uint32>(attr.size()), runs));
  return runs;
}

}  // namespace

TEST(DecodeMappingPairs, OneRunPositionAndVcn) {
  auto a = attribute({0x31, 0x02, 0x00, 0x10, 0x00, 0x00}, 7);
  data_run_list runs = decode(a);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].lcn, 0x1000u);
  EXPECT_EQ(runs[0].offset, 0x1000u);
  EXPECT_EQ(runs[0].cluster_count, 2u);
  EXPECT_EQ(runs[0].vcn, 7u);
  EXPECT_FALSE(runs[0].negative);
  EXPECT_FALSE(runs[0].is_sparse());
  EXPECT_EQ(runs[0].position, 0x40u);
  EXPECT_EQ(runs[0].attribute_type, 0x80u);
  EXPECT_EQ(runs[0].raw_bytes, (std::vector<byte>{0x31, 0x02, 0x00, 0x10, 0x00}));
  EXPECT_EQ(runs[0].next_bytes, (std::vector<byte>{0x00, 0x00, 0x00}));
}

TEST(DecodeMappingPairs, NegativeDeltaAndBothConventions) {
  std::vector<byte> pairs = {0x11, 0x08, 0x40, 0x11, 0x04, 0xF0, 0x00};
  data_run_list runs = decode(attribute(pairs));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].lcn, 0x40u);
  EXPECT_EQ(runs[0].cluster_count, 8u);
  EXPECT_EQ(runs[1].lcn, 0x30u);
  EXPECT_EQ(runs[1].cluster_count, 4u);
  EXPECT_EQ(runs[1].offset, 0x10u);
  EXPECT_TRUE(runs[1].negative);
  EXPECT_EQ(runs[1].vcn, 8u);

  data_run_list abs;
  ASSERT_TRUE(decode_runs(pairs.data(), static_cast<uint32>(pairs.size()), abs, 0x80, true));
  ASSERT_EQ(abs.size(), 2u);
  EXPECT_EQ(abs[0].lcn, 0x40u);
  EXPECT_EQ(abs[1].lcn, 0x30u);
  EXPECT_EQ(abs[1].offset, RUN_ALL_ONES);
  EXPECT_EQ(abs[1].vcn, 0u);
  EXPECT_EQ(abs[1].raw_bytes, (std::vector<byte>{0x11, 0x04, 0xF0}));
}

TEST(DecodeMappingPairs, WideNegativeDeltas) {
  // +0x10000 (3 bytes), then -1 as one byte, then -0x100 as two bytes, then
  // -2 as eight bytes.
  std::vector<byte> pairs = {0x31, 0x01, 0x00, 0x00, 0x01, 0x11, 0x01, 0xFF, 0x21, 0x01, 0x00, 0xFF,
                             0x81, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  data_run_list runs = decode(attribute(pairs));
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].lcn, 0x10000u);
  EXPECT_EQ(runs[1].lcn, 0xFFFFu);
  EXPECT_EQ(runs[2].lcn, 0xFEFFu);
  EXPECT_EQ(runs[2].offset, 0x100u);
  EXPECT_EQ(runs[3].lcn, 0xFEFDu);
  EXPECT_EQ(runs[3].offset, 2u);
  for (int k = 1; k < 4; ++k) EXPECT_TRUE(runs[k].negative);
  data_run_list abs;
  ASSERT_TRUE(decode_runs(pairs.data(), static_cast<uint32>(pairs.size()), abs, 0x80, true));
  ASSERT_EQ(abs.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(abs[k].lcn, runs[k].lcn);
}

TEST(DecodeMappingPairs, SparseRunInBothConventions) {
  std::vector<byte> pairs = {0x11, 0x04, 0x20, 0x01, 0x10, 0x11, 0x02, 0x10, 0x00};
  data_run_list runs = decode(attribute(pairs));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[1].is_sparse());
  EXPECT_EQ(runs[1].offset, 0u);
  EXPECT_EQ(runs[1].lcn, 0x20u);  // the previous LCN
  EXPECT_EQ(runs[1].cluster_count, 16u);
  EXPECT_EQ(runs[1].vcn, 4u);
  EXPECT_EQ(runs[2].lcn, 0x30u);
  EXPECT_EQ(runs[2].vcn, 20u);

  data_run_list abs;
  ASSERT_TRUE(decode_runs(pairs.data(), static_cast<uint32>(pairs.size()), abs, 0x80, true));
  ASSERT_EQ(abs.size(), 3u);
  EXPECT_TRUE(abs[1].is_sparse());
  EXPECT_EQ(abs[1].lcn, RUN_ALL_ONES);
  EXPECT_EQ(abs[2].lcn, 0x30u);

  // Both conventions give the same cluster table: the sparse flag decides.
  std::vector<cluster_run> t1, t2;
  run_list_to_cluster_table(runs, t1);
  abs[0].vcn = 0, abs[1].vcn = 4, abs[2].vcn = 20;
  run_list_to_cluster_table(abs, t2);
  ASSERT_EQ(t1.size(), 3u);
  ASSERT_EQ(t2.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t1[k].m_lcn, t2[k].m_lcn);
    EXPECT_EQ(t1[k].m_sparse, t2[k].m_sparse);
    EXPECT_EQ(t1[k].m_count, t2[k].m_count);
  }
  EXPECT_EQ(t1[1].m_sparse, 1);
  EXPECT_EQ(t1[1].m_lcn, 0u);
  EXPECT_EQ(run_list_total_clusters(runs, true), 6u);
  EXPECT_EQ(run_list_total_clusters(abs, true), 6u);
  EXPECT_EQ(run_list_total_clusters(abs, false), 22u);
}

TEST(DecodeMappingPairs, EmptyTruncatedAndBounded) {
  // Empty area: success with no runs; decode_runs fails.
  data_run_list runs = decode(attribute({0x00}));
  EXPECT_TRUE(runs.empty());
  byte zero = 0;
  EXPECT_FALSE(decode_runs(&zero, 1, runs, 0x80, true));

  // A run whose bytes pass the attribute's length stops the decoding before it.
  auto a = attribute({0x11, 0x04, 0x20, 0x31, 0x04, 0x00, 0x10, 0x00}, 0, 0xFFFF, 0x40 + 5);
  runs = decode(a);
  ASSERT_EQ(runs.size(), 1u);

  // No terminator within the attribute: stop at its end.
  std::vector<byte> pairs = {0x11, 0x04, 0x20, 0x11, 0x04, 0x20};
  a = attribute(pairs, 0, 0xFFFF, 0x40 + 6);
  runs = decode(a);
  EXPECT_EQ(runs.size(), 2u);
  // decode_runs stops at the length it is given; a run cut by it fails.
  EXPECT_TRUE(decode_runs(pairs.data(), 6, runs, 0x80, true));
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_FALSE(decode_runs(pairs.data(), 5, runs, 0x80, true));
  EXPECT_EQ(runs.size(), 1u);

  // An attribute length beyond the readable bytes is bounded by them.
  a = attribute({0x11, 0x04, 0x20, 0x11, 0x04, 0x20}, 0, 0xFFFF, 0x1000);
  runs.clear();
  EXPECT_TRUE(decode_mapping_pairs(a.data(), 0x40 + 6, runs));
  EXPECT_EQ(runs.size(), 2u);

  // Bad headers and fields wider than 8 bytes.
  runs.clear();
  EXPECT_FALSE(decode_mapping_pairs(nullptr, 100, runs));
  EXPECT_FALSE(decode_mapping_pairs(a.data(), 0x21, runs));
  a = attribute({0x11, 0x04, 0x20}, 0, 0xFFFF, 0);
  EXPECT_FALSE(decode_mapping_pairs(a.data(), static_cast<uint32>(a.size()), runs));
  // Fields wider than 8 bytes, with values only the width rule refuses: read
  // as 8 bytes they would give small counts and LCNs.
  const std::vector<byte> wide_rows[] = {
      {0x19, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x00},  // 9 length bytes: count 4
      {0x91, 0x04, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0x00},  // 9 offset bytes: LCN 0x20
  };
  for (const std::vector<byte>& wide : wide_rows) {
    SCOPED_TRACE(int(wide[0]));
    EXPECT_FALSE(decode_runs(wide.data(), static_cast<uint32>(wide.size()), runs, 0x80, true));
    EXPECT_TRUE(runs.empty());
    runs.clear();
    EXPECT_TRUE(decode_mapping_pairs(attribute(wide).data(), static_cast<uint32>(attribute(wide).size()), runs));
    EXPECT_TRUE(runs.empty());
  }
}

TEST(DecodeMappingPairs, CountsBeyond32BitsAreSplit) {
  // A sparse run of 0x1_0000_0005 clusters, then a real one.
  std::vector<byte> pairs = {0x05, 0x05, 0x00, 0x00, 0x00, 0x01, 0x11, 0x02, 0x30, 0x00};
  data_run_list runs = decode(attribute(pairs));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].cluster_count, 0xFFFFFFFFu);
  EXPECT_EQ(runs[1].cluster_count, 6u);
  EXPECT_TRUE(runs[0].is_sparse() && runs[1].is_sparse());
  EXPECT_EQ(runs[1].vcn, 0xFFFFFFFFu);
  EXPECT_EQ(runs[2].vcn, 0x100000005ull);
  EXPECT_EQ(runs[2].lcn, 0x30u);
  EXPECT_EQ(data_run_list_total_clusters(runs), 0x100000007ull);
}

TEST(LcnForVcn, LooksUpRunsSparseAndBounds) {
  std::vector<byte> pairs = {0x11, 0x04, 0x20, 0x01, 0x10, 0x11, 0x02, 0xF0, 0x00};
  auto a = attribute(pairs, 0, 21);
  const uint32 n = static_cast<uint32>(a.size());
  ulong64 lcn = 0, left = 0;
  ASSERT_TRUE(lcn_for_vcn(a.data(), n, 2, lcn, left));
  EXPECT_EQ(lcn, 0x22u);
  EXPECT_EQ(left, 2u);
  ASSERT_TRUE(lcn_for_vcn(a.data(), n, 10, lcn, left));
  EXPECT_EQ(lcn, 0u);
  EXPECT_EQ(left, 10u);
  ASSERT_TRUE(lcn_for_vcn(a.data(), n, 21, lcn, left));
  EXPECT_EQ(lcn, 0x11u);  // 0x20 - 0x10 + 1
  EXPECT_EQ(left, 1u);
  EXPECT_FALSE(lcn_for_vcn(a.data(), n, 22, lcn, left));  // past the highest VCN
  // Without a terminator the walk stops at the attribute's end.
  auto cut = attribute({0x11, 0x04, 0x20}, 0, 100, 0x40 + 3);
  EXPECT_FALSE(lcn_for_vcn(cut.data(), static_cast<uint32>(cut.size()), 50, lcn, left));
  EXPECT_FALSE(lcn_for_vcn(nullptr, 100, 0, lcn, left));
}

TEST(ClusterTables, FirstRunAtLcnZeroIsNotSparse) {
  // The boot file: one offset byte of value 0.
  data_run_list runs = decode(attribute({0x11, 0x02, 0x00, 0x00}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].is_sparse());
  std::vector<cluster_run> t;
  ASSERT_TRUE(run_list_to_cluster_table(runs, t));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].m_sparse, 0);
  EXPECT_EQ(t[0].m_lcn, 0u);
  EXPECT_EQ(t[0].m_count, 2u);
}

TEST(ClusterTables, PerClusterListAndRunList) {
  data_run_list runs = decode(attribute({0x11, 0x02, 0x40, 0x01, 0x02, 0x11, 0x01, 0x10, 0x00}));
  std::vector<cluster_run> list;
  ASSERT_TRUE(run_list_to_cluster_list(runs, list));
  ASSERT_EQ(list.size(), 5u);
  ulong64 want_lcn[] = {0x40, 0x41, 0, 0, 0x50};
  byte want_sparse[] = {0, 0, 1, 1, 0};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(list[k].m_lcn, want_lcn[k]);
    EXPECT_EQ(list[k].m_vcn, static_cast<ulong64>(k));
    EXPECT_EQ(list[k].m_sparse, want_sparse[k]);
  }
  cluster_run_list crl;
  ASSERT_TRUE(run_list_to_cluster_runs(crl, runs, 0x100000, 4096));
  ASSERT_EQ(crl.m_spans.size(), 3u);
  EXPECT_EQ(crl.m_spans[1].count_flags & CLUSTER_SPAN_SPARSE, CLUSTER_SPAN_SPARSE);
  EXPECT_EQ(crl.m_spans[2].start, 0x50u);
  EXPECT_FALSE(run_list_to_cluster_runs(crl, runs, 0, 256));
  EXPECT_FALSE(run_list_to_cluster_runs(crl, data_run_list(), 0, 4096));
  // Huge expansions are refused rather than exhausting memory.
  data_run_list huge = decode(attribute({0x14, 0xFF, 0xFF, 0xFF, 0x7F, 0x10, 0x00}));
  list.clear();
  EXPECT_FALSE(run_list_to_cluster_list(huge, list));
  EXPECT_TRUE(list.empty());
}

TEST(ClusterTables, TotalsAndVcnOrder) {
  std::vector<cluster_run> t(2);
  t[0].set_with_count(10, 0, false, 8);
  t[1].set_with_count(0, 8, true, 4);
  EXPECT_EQ(run_list_total_bytes(t, 4096, false), 49152u);
  EXPECT_EQ(run_list_total_bytes(t, 4096, true), 32768u);
  // Counts that claim more bytes than 64 bits hold stop at the top.
  std::vector<cluster_run> wide(3);
  for (size_t i = 0; i < wide.size(); ++i) wide[i].set_with_count(i, 0, false, 0xFFFFFFFFu);
  EXPECT_EQ(run_list_total_bytes(wide, 0x80000000u, false), ~0ull);
  EXPECT_EQ(run_list_total_bytes(wide, 1, false), 3ull * 0xFFFFFFFFu);

  std::vector<cluster_run> s(4);
  s[0].set_with_count(100, 8, false, 3);
  s[1].set_with_count(200, 0, false, 5);
  s[2].set_with_count(0, 4, true, 2);
  s[3].set_with_count(300, 8, false, 1);  // second entry at VCN 8: dropped
  std::vector<cluster_run> all = s;
  ASSERT_TRUE(sort_run_table_by_vcn(s));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].m_lcn, 200u);
  EXPECT_EQ(s[0].m_vcn, 0u);
  EXPECT_EQ(s[1].m_lcn, 100u);
  EXPECT_EQ(s[1].m_vcn, 5u);
  ASSERT_TRUE(sort_run_table_all(all));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].m_sparse, 1);
  EXPECT_EQ(all[1].m_vcn, 5u);
  EXPECT_EQ(all[2].m_vcn, 7u);

  std::vector<cluster_run> a(1), b(2);
  a[0].set_with_count(1, 0, false, 2);
  b[0].set_with_count(9, 0, false, 2);
  b[1].set_with_count(5, 2, false, 3);
  ASSERT_TRUE(merge_run_tables(b, a));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].m_lcn, 1u);  // the table's own entry wins
  EXPECT_EQ(a[1].m_lcn, 5u);
  EXPECT_EQ(a[1].m_vcn, 2u);
}

TEST(RunText, TablesAndRuns) {
  std::vector<cluster_run> t(2);
  t[0].set_with_count(0x1234, 0, false, 8);
  t[1].set_with_count(0, 8, true, 4);
  std::ostringstream out;
  print_cluster_table(out, t);
  EXPECT_EQ(out.str(), "vcn: 0x00000000, lcn: 0x00001234\nvcn: 0x00000008, lcn: 0x00000000 (sparse)\n");
  std::ostringstream ranges;
  t.resize(1);
  t.push_back(t[0]);
  t[1].m_lcn = 0x40;
  t[1].m_count = 2;
  print_cluster_table_ranges(ranges, t);
  EXPECT_EQ(ranges.str(), "4660->4667, 64->65\n");

  data_run_list runs = decode(attribute({0x11, 0x02, 0x40, 0x01, 0x02, 0x00}));
  runs.push_back(data_run(reinterpret_cast<const byte*>("hi"), 2, 0x80, ""));
  std::ostringstream dl;
  print_data_run_list(dl, runs);
  EXPECT_EQ(dl.str(),
            "lcn (start):       0x40 (64)\n"
            "lcn (stop):        0x41 (65)\n"
            "num_clusters:      0x2\n"
            "\n"
            "num_clusters:      0x2\n"
            "sparse cluster doesn't add to the LCN's but adds to the VCN\n"
            "\n"
            "Data is Resident\n"
            "0000 0000:  68 69                                             hi\n"
            "\n");
}

TEST(AllocationChains, ChainsFromHighestEnd) {
  std::vector<uint32> fat(128, 0);
  fat[2] = 3;
  fat[3] = 4;
  fat[4] = 0xFFFFFFFF;
  fat[6] = 0xFFFFFFFF;
  fat[10] = 20;
  fat[20] = 11;
  fat[11] = 0xFFFFFFFF;
  allocation_chains chains;
  ASSERT_TRUE(allocation_chains_to_runs(chains, fat.data(), 512));
  ASSERT_EQ(chains.size(), 3u);
  ASSERT_EQ(chains[0].size(), 3u);  // 10 -> 20 -> 11: three runs of one
  EXPECT_EQ(chains[0][0].first, 10u);
  EXPECT_EQ(chains[0][2].first, 11u);
  EXPECT_EQ(chains[1].size(), 1u);
  EXPECT_EQ(chains[1][0].first, 6u);
  EXPECT_EQ(chains[2].size(), 1u);
  EXPECT_EQ(chains[2][0].first, 2u);
  EXPECT_EQ(chains[2][0].count, 3u);
  EXPECT_FALSE(allocation_chains_to_runs(chains, fat.data(), 511));
  EXPECT_FALSE(allocation_chains_to_runs_sized(chains, fat.data(), 512, 2));
  EXPECT_TRUE(allocation_chains_to_runs_sized(chains, fat.data(), 512, 4));
}

// The runs that hold clusters, read from exactly the bytes given (each
// case its own buffer of its size): sparse runs give none, a change is
// signed, and a run that does not fit, a field wider than 8 bytes or a
// count past any file's ends the walk. The walk's decoder of the same
// pairs gives the same runs and stops at the same place: one reader of
// mapping pairs, so a record claims no cluster the walk does not read.
TEST(ClusterRuns, EachRunHoldingClustersFromTheSpanAlone) {
  using runs = std::vector<std::pair<ulong64, ulong64>>;
  const struct {
    const char* label;
    std::vector<byte> pairs;
    runs want;
  } cases[] = {
      {"one run", {0x11, 0x04, 0x20, 0x00}, {{0x20, 4}}},
      {"no terminator", {0x11, 0x04, 0x20}, {{0x20, 4}}},
      {"sparse between", {0x11, 0x04, 0x20, 0x01, 0x10, 0x11, 0x02, 0xF0, 0x00}, {{0x20, 4}, {0x10, 2}}},
      {"a wide negative change", {0x21, 0x01, 0x00, 0x01, 0x21, 0x01, 0x00, 0xFF, 0x00}, {{0x100, 1}, {0x0, 1}}},
      {"the second run cut", {0x11, 0x04, 0x20, 0x21, 0x01, 0x00}, {{0x20, 4}}},
      {"a count wider than 8 bytes", {0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x20}, {}},
      {"a count past any file's", {0x16, 0, 0, 0, 0, 0, 0x20, 0x20, 0x11, 0x01, 0x20}, {}},
      {"the terminator first", {0x00, 0x11, 0x04, 0x20}, {}},
      {"nothing", {}, {}},
      // 2^44 clusters is as far as a list reaches: the second run is past it.
      {"two runs of 2^44 clusters",
       {0x16, 0, 0, 0, 0, 0, 0x10, 0x20, 0x16, 0, 0, 0, 0, 0, 0x10, 0x01, 0x00},
       {{0x20, 1ull << 44}}},
      {"a run past the volume", {0x11, 0x04, 0x20, 0x51, 0x02, 0, 0, 0, 0, 0x7F, 0x00}, {{0x20, 4}, {0x7F00000020, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<byte[]> exact(new byte[c.pairs.size()]);
    std::copy(c.pairs.begin(), c.pairs.end(), exact.get());
    runs got;
    for_each_cluster_run(byte_span(exact.get(), c.pairs.size()),
                         [&](ulong64 lcn, ulong64 count) { got.emplace_back(lcn, count); });
    EXPECT_EQ(got, c.want);
    // The walk's runs: its 32-bit pieces joined again, sparse ones left out.
    data_run_list decoded;
    decode_runs(exact.get(), uint32(c.pairs.size()), decoded, 0x80, true);
    runs walked;
    for (const data_run& r : decoded) {
      if (r.sparse) continue;
      if (!walked.empty() && walked.back().first + walked.back().second == r.lcn)
        walked.back().second += r.cluster_count;
      else
        walked.emplace_back(r.lcn, r.cluster_count);
    }
    EXPECT_EQ(walked, c.want);
  }
}
