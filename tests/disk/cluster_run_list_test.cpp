/*
 * Checks the cluster run list in memory, with no disk behind it: how runs are appended and merged,
 * queried, cut, expanded and printed, and how lists are built from bitmaps, FAT chains and engine
 * runs. Most tests build a list with make(), call one operation and compare the flattened spans()
 * with literal start and count pairs. The geometry has to be set before runs are appended, because
 * a list without a cluster size refuses them. Sparse spans are checked apart, since they take up
 * virtual clusters but have no place on the volume.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "disk/boot_records.h"
#include "disk/cluster_run_list.h"

namespace {

typedef std::vector<std::pair<ulong64, ulong64>> span_list;

// The sparse flag is lost here, so a sparse span looks like a plain run; tests that care about it
// check m_spans or the sparse output instead.
span_list spans(const cluster_run_list& l) {
  span_list out;
  for (const cluster_span& s : l.m_spans) out.push_back({s.start, s.count()});
  return out;
}

// The volume offset is not zero, so byte offsets differ from cluster times size: cluster 100 lies
// at 0x100000 + 409600. Adjacent runs merge while appending, so the list can hold fewer spans than
// the runs passed in.
cluster_run_list make(const span_list& runs, uint32 cluster = 4096) {
  cluster_run_list l;
  l.set_geometry(0x100000, cluster, 512);
  for (auto& r : runs) l.append_run(r.first, r.second);
  return l;
}

}  // namespace

TEST(ClusterRunList, AppendAndMerge) {
  cluster_run_list l = make({{10, 5}, {15, 3}});
  EXPECT_EQ(spans(l), (span_list{{10, 8}}));
  l.append_run(0, 4);
  // Spans stay in the order of appending, which is the order of the content, and are not sorted by
  // cluster.
  EXPECT_EQ(spans(l), (span_list{{10, 8}, {0, 4}}));
  // The merged count must stay below 2^32.
  cluster_run_list big = make({{0x100, 0xFFFFFFFF}, {0x1000000FF, 1}});
  // 0x100 + 0xFFFFFFFF is 0x1000000FF, so the two runs are adjacent, but their joint count would
  // be exactly 2^32.
  EXPECT_EQ(big.m_spans.size(), 2u);
  // Without a cluster size nothing is appended.
  cluster_run_list none;
  EXPECT_FALSE(none.append_run(5, 1));
  EXPECT_FALSE(none.append_sparse_run(1));
  EXPECT_EQ(none.total_clusters(), 0u);
  // Cluster lists group consecutive numbers.
  cluster_run_list c = make({});
  EXPECT_TRUE(c.append_clusters32({7, 8, 9, 20, 21, 5}));
  EXPECT_EQ(spans(c), (span_list{{7, 3}, {20, 2}, {5, 1}}));
  EXPECT_FALSE(c.append_clusters(std::vector<ulong64>{}));
}

TEST(ClusterRunList, SparseSpansNeverMerge) {
  cluster_run_list l = make({{100, 2}});
  EXPECT_TRUE(l.append_sparse_run(3));
  l.append_run(3, 2);  // would continue "0 + 3" of the sparse span
  // The run 3/2 ends at 5, so this one merges into it and the third span becomes 3/3.
  l.append_run(5, 1);
  ASSERT_EQ(l.m_spans.size(), 3u);
  EXPECT_TRUE(l.m_spans[1].sparse());
  EXPECT_EQ(l.m_spans[1].count(), 3u);
  EXPECT_EQ(spans(l)[2], std::make_pair(ulong64(3), ulong64(3)));
  // Nothing merges into a sparse span either.
  cluster_run_list s = make({});
  s.append_sparse_run(4);
  s.append_sparse_run(4);
  EXPECT_EQ(s.m_spans.size(), 2u);
  EXPECT_EQ(s.total_clusters(), 8u);
  // A sparse span must not claim real clusters, even though its range would numerically start at
  // 0.
  EXPECT_FALSE(s.contains_cluster(0));
}

TEST(ClusterRunList, Queries) {
  cluster_run_list l = make({{100, 5}, {200, 2}});
  EXPECT_TRUE(l.is_valid());
  EXPECT_EQ(l.total_clusters(), 7u);
  EXPECT_EQ(l.total_bytes(), 7u * 4096);
  EXPECT_EQ(l.first_cluster(), 100u);
  EXPECT_EQ(l.first_offset(), 0x100000u + 100 * 4096);
  EXPECT_EQ(l.first_sector(), (0x100000u + 100 * 4096) / 512);
  EXPECT_TRUE(l.contains_cluster(104));
  EXPECT_FALSE(l.contains_cluster(105));
  ulong64 off, cl;
  // Virtual cluster 6 is past the five clusters of the first run, at index 1 of the second: 200 +
  // 1. With seven clusters in total, 6 is also the last one that maps.
  EXPECT_TRUE(l.map_vcn(6, off, cl));
  EXPECT_EQ(cl, 201u);
  EXPECT_EQ(off, 0x100000u + 201 * 4096);
  EXPECT_FALSE(l.map_vcn(7, off, cl));
  // A list without a sector size has no first sector (no division by 0).
  cluster_run_list fat;
  fat.m_cluster_size = 4096;
  fat.append_run(5, 1);
  EXPECT_EQ(fat.first_sector(), ~ulong64(0));
  cluster_run_list invalid;
  EXPECT_EQ(invalid.first_cluster(), ~ulong64(0));
  EXPECT_FALSE(invalid.get_run(0, off, cl, off));
}

TEST(ClusterRunList, MapVcnOfSparse) {
  cluster_run_list l = make({});
  l.append_sparse_run(2);
  l.append_run(50, 2);
  ulong64 off, cl;
  bool sparse = false;
  EXPECT_TRUE(l.map_vcn(0, off, cl, &sparse));
  // Cluster 0 is also a real cluster number, so only the flag and the missing offset mark the
  // result as sparse.
  EXPECT_EQ(cl, 0u);
  EXPECT_TRUE(sparse);
  EXPECT_EQ(off, CLUSTER_NO_OFFSET);
  EXPECT_TRUE(l.map_vcn(3, off, cl, &sparse));
  EXPECT_FALSE(sparse);
  EXPECT_EQ(cl, 51u);
}

TEST(ClusterRunList, ToVectors) {
  cluster_run_list l = make({{100, 5}, {200, 2}});
  std::vector<ulong64> offs, starts, counts;
  // Skipping 3 clusters cuts the first run from 100/5 to 103/2. Skipping all 7 leaves nothing,
  // which counts as failure.
  ASSERT_TRUE(l.to_vectors(offs, starts, counts, 3));
  EXPECT_EQ(starts, (std::vector<ulong64>{103, 200}));
  EXPECT_EQ(counts, (std::vector<ulong64>{2, 2}));
  EXPECT_EQ(offs[0], 0x100000u + 103 * 4096);
  EXPECT_FALSE(l.to_vectors(offs, starts, counts, 7));
  // A sparse span keeps its flag and gets no volume offset.
  cluster_run_list s = make({{100, 2}});
  s.append_sparse_run(3);
  s.append_run(300, 1);
  std::vector<bool> sparse;
  ASSERT_TRUE(s.to_vectors(offs, starts, counts, sparse, 0));
  EXPECT_EQ(sparse, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(offs[1], CLUSTER_NO_OFFSET);
  EXPECT_EQ(counts, (std::vector<ulong64>{2, 3, 1}));
  // The skip uses up the run of 2 and one sparse cluster, so the sparse span shrinks from 3 to 2
  // and keeps its flag.
  ASSERT_TRUE(s.to_vectors(offs, starts, counts, sparse, 3));
  EXPECT_EQ(sparse, (std::vector<bool>{true, false}));
  EXPECT_EQ(counts, (std::vector<ulong64>{2, 1}));
}

TEST(ClusterRunList, ExpandClustersIsBounded) {
  cluster_run_list l = make({{7, 3}});
  l.append_sparse_run(1);
  std::vector<ulong64> all;
  ASSERT_TRUE(l.expand_clusters(all));
  // A sparse cluster still gets an element, so the index in the vector stays the virtual cluster
  // number.
  EXPECT_EQ(all, (std::vector<ulong64>{7, 8, 9, CLUSTER_NO_OFFSET}));
  cluster_run_list huge = make({});
  huge.append_run(1, CLUSTER_SPAN_UNKNOWN_LENGTH);
  EXPECT_FALSE(huge.expand_clusters(all));
  // The vector held four elements from the call before; a refused expansion must not leave them
  // behind.
  EXPECT_TRUE(all.empty());
  // The gap of 5 keeps the runs apart; together they are one cluster over the maximum.
  cluster_run_list big = make({{1, EXPAND_CLUSTERS_MAX}, {1 + EXPAND_CLUSTERS_MAX + 5, 1}});
  EXPECT_FALSE(big.expand_clusters(all));
}

TEST(ClusterRunList, RemoveAndSubtract) {
  struct {
    span_list before;
    cluster_span cut;
    span_list after;
  } cases[] = {
      {{{1, 10}}, {5, 2}, {{1, 4}, {7, 4}}},
      {{{1, 4}, {5, 3}}, {5, 1}, {{1, 4}, {6, 2}}},
      {{{1, 4}}, {1, 4}, {}},
      {{{1, 4}, {20, 4}}, {3, 19}, {{1, 2}, {22, 2}}},
      {{{1, 4}}, {9, 0}, {{1, 4}}},
  };
  for (auto& c : cases) {
    cluster_run_list l;
    l.set_geometry(0, 512, 512);
    // Pushed directly, because append_run would merge 1/4 and 5/3 into one span and the second
    // case would test something else.
    for (auto& s : c.before) l.m_spans.push_back({s.first, s.second});
    // In the fourth case the cut 3/19 covers clusters 3 to 21, so it trims the tail of 1/4 to 1/2
    // and the head of 20/4 to 22/2. A cut of length 0 changes nothing.
    cluster_run_list::remove_run(l, c.cut);
    EXPECT_EQ(spans(l), c.after);
  }
  cluster_run_list a = make({{1, 10}}), b = make({{3, 1}, {8, 1}});
  EXPECT_TRUE(cluster_run_list::subtract(a, b));
  EXPECT_EQ(spans(a), (span_list{{1, 2}, {4, 4}, {9, 2}}));
}

TEST(ClusterRunList, PrintRuns) {
  cluster_run_list l = make({{1, 2}, {0x20, 3}}, 512);
  std::ostringstream dec, hex;
  l.print_runs(dec, ", ", false, false);
  EXPECT_EQ(dec.str(), "1/2, 32/3");
  // With the volume at 0 the printed offsets are cluster times 512: 0x200 for cluster 1 and 0x4000
  // for cluster 0x20.
  l.m_volume_offset = 0;
  l.m_unbacked = true;
  l.print_runs(hex, " ", true, true);
  EXPECT_EQ(hex.str(), "0x200-0x01/0x02 0x4000-0x20/0x03 [total clusters not backed by size of content (guess)]");
  cluster_run_list empty;
  empty.set_geometry(0, 512, 512);
  std::ostringstream e;
  empty.print_runs(e, ",", false, false);
  EXPECT_EQ(e.str(), "no clusters");
}

TEST(ClusterRunList, RunsFromBitmapAndFat) {
  cluster_run_list free_runs, bad;
  // A set bit means used, lowest bit first: 0x05 marks clusters 0 and 2, which leaves 1 and 3 to 7
  // free within the limit of 8.
  ASSERT_TRUE(runs_from_bitmap(free_runs, bad, {0x05}, 1, 0, 4096, 512, 8));
  EXPECT_EQ(spans(free_runs), (span_list{{1, 1}, {3, 5}}));
  EXPECT_TRUE(bad.m_spans.empty());
  // FAT16: entries 0..5 = used, used, free, free, bad, bad; then used.
  std::vector<byte> fat16 = {0xF8, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xF7, 0xFF, 0xF7, 0xFF, 3, 0};
  // The same lists are passed again and must hold only the new result. The limit is open here, so
  // the 14 bytes of the table bound the scan to 7 entries.
  ASSERT_TRUE(runs_from_bitmap(free_runs, bad, fat16, 16, 0, 2048, 512, ~ulong64(0)));
  EXPECT_EQ(spans(free_runs), (span_list{{2, 2}}));
  EXPECT_EQ(spans(bad), (span_list{{4, 2}}));
  EXPECT_FALSE(runs_from_bitmap(free_runs, bad, {0xFF}, 8, 0, 4096, 512, 8));
}

TEST(ClusterRunList, Fat32Chains) {
  FAT32_BOOT boot;
  boot.m_bytes[11] = 0x00;
  boot.m_bytes[12] = 0x02;  // 512-byte sectors
  boot.m_bytes[13] = 1;
  std::vector<uint32> fat(128, 0);  // one 512-byte cluster
  fat[2] = 3;
  fat[3] = 4;
  fat[4] = 10;
  fat[10] = 0x0FFFFFFF;
  fat[20] = 21;
  // This value ends the chain after cluster 21; cluster 5 is not added.
  fat[21] = 0x10000005;
  fat[30] = 31;
  fat[31] = 30;  // a loop
  struct {
    uint32 first;
    ulong64 size;
    span_list want;
  } cases[] = {
      {2, 0, {{2, 3}, {10, 1}}}, {2, 1024, {{2, 2}}}, {20, 0, {{20, 2}}}, {30, 0, {{30, 2}}}, {1, 0, {}},
  };
  for (auto& c : cases) {
    cluster_run_list l;
    // Size 0 follows the chain to its end, while 1024 bytes stop it after two 512-byte clusters.
    // The loop 30, 31, 30 must end with each cluster listed once, and first cluster 1 gives no run
    // because data clusters start at 2.
    bool ok = fat32_chain_runs(boot, l, c.first, c.size, fat.data(), uint32(fat.size() * 4), 0);
    EXPECT_EQ(ok, !c.want.empty());
    EXPECT_EQ(spans(l), c.want);
    EXPECT_EQ(l.m_cluster_size, 512u);
  }
}

TEST(ClusterRunList, FromEngineRuns) {
  std::vector<run_extent> runs(2);
  runs[0].set(100, 0, 2, 0, 0);
  runs[1].set(300, 0, 1, 2, 0);
  cluster_run_list list(runs, 0x100000, 4096, 512);
  EXPECT_EQ(list.total_clusters(), 3u);
  EXPECT_EQ(list.first_offset(), 0x100000u + 100 * 4096);
  EXPECT_EQ(run_list_byte_count(runs, 4096), 12288u);
  // A cluster size of 0 leaves the list empty, as with append_run.
  cluster_run_list none(runs, 0, 0, 512);
  EXPECT_TRUE(none.m_spans.empty());
}
