#include <gtest/gtest.h>

#include "util/cmd_params.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "disk/cluster_run_list.h"
#include "disk/raw_disk_io.h"
#include "fileio/fileio.h"
#include "tests/support/test_guard.h"
#include "tests/support/test_support.h"

namespace {

const uint32 kCluster = 4096;
const uint32 kClusters = 512;  // a 2 MiB source

// Byte i of cluster c: pseudo-random but reproducible; clusters 20 to 22 are
// all zero.
byte content_at(ulong64 pos) {
  ulong64 c = pos / kCluster;
  if (c >= 20 && c <= 22) return 0;
  ulong64 x = pos * 0x9E3779B97F4A7C15ull;
  return byte((x >> 29) ^ c);
}

struct source_fixture : ::testing::Test {
  std::string dir, path;
  RAW_DISK_IO* disk = nullptr;
  void SetUp() override {
    dir = nesk_test::make_temp_dir("cluster_copy");
    path = dir + "/src.img";
    std::vector<char> bytes(size_t(kCluster) * kClusters);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(content_at(i));
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    disk = new RAW_DISK_IO(path);
    ASSERT_TRUE(disk->m_opened);
  }
  void TearDown() override { delete disk; }

  cluster_run_list list(std::vector<std::pair<ulong64, ulong64>> runs) {
    cluster_run_list l;
    l.set_geometry(0, kCluster, 512);
    for (auto& r : runs) l.append_run(r.first, r.second);
    return l;
  }
  bool same_as_cluster(const std::vector<byte>& buf, size_t at, ulong64 cluster, size_t len) {
    for (size_t i = 0; i < len; ++i)
      if (buf[at + i] != content_at(cluster * kCluster + i)) return false;
    return true;
  }
};

}  // namespace

TEST_F(source_fixture, ReadContentInOrder) {
  cluster_run_list l = list({{100, 2}, {300, 1}});
  std::vector<byte> buf;
  ASSERT_TRUE(l.read_content(buf, disk, 0, ~ulong64(0)));
  ASSERT_EQ(buf.size(), 12288u);
  EXPECT_TRUE(same_as_cluster(buf, 0, 100, 8192));
  EXPECT_TRUE(same_as_cluster(buf, 8192, 300, 4096));
  // From virtual cluster 1 on.
  ASSERT_TRUE(l.read_content(buf, disk, 1, ~ulong64(0)));
  ASSERT_EQ(buf.size(), 8192u);
  EXPECT_TRUE(same_as_cluster(buf, 0, 101, 4096));
  // The one-read-per-run form gives the same bytes.
  std::vector<byte> whole;
  ASSERT_TRUE(l.copy_whole_runs(nullptr, whole, disk, 0, ~ulong64(0)));
  ASSERT_TRUE(l.read_content(buf, disk, 0, ~ulong64(0)));
  EXPECT_EQ(whole, buf);
}

TEST_F(source_fixture, LimitsAndLongSpans) {
  cluster_run_list two = list({{5, 1}, {9, 1}});
  std::vector<byte> buf;
  ASSERT_TRUE(two.read_content(buf, disk, 0, 5000));
  ASSERT_EQ(buf.size(), 5000u);
  EXPECT_TRUE(same_as_cluster(buf, 0, 5, 4096));
  EXPECT_TRUE(same_as_cluster(buf, 4096, 9, 904));
  // A span longer than one chunk (64 clusters) moves in several steps.
  cluster_run_list longer = list({{1, 150}});
  ASSERT_TRUE(longer.read_content(buf, disk, 0, ~ulong64(0)));
  EXPECT_TRUE(same_as_cluster(buf, 0, 1, 150 * 4096));
  // A limit beyond the content is a short copy, not a success.
  EXPECT_FALSE(two.read_content(buf, disk, 0, 3 * 4096));
  // A span count whose byte size does not fit 64 bits is cut at the limit,
  // not wrapped to a short read that puts the next span's bytes in its place.
  cluster_run_list huge = list({{1, (ulong64(1) << 52) + 1}, {9, 1}});
  ASSERT_TRUE(huge.copy_whole_runs(nullptr, buf, disk, 0, 2 * 4096));
  EXPECT_TRUE(same_as_cluster(buf, 0, 1, 2 * 4096));
  // Memory copies refuse limits of 4 GiB and more.
  EXPECT_FALSE(longer.read_content(buf, disk, 0, 0x100000000ull));
  EXPECT_FALSE(longer.read_content(buf, disk, 0, 0x100001000ull));
}

TEST_F(source_fixture, SparseSpansReadAsZeros) {
  cluster_run_list l = list({{100, 1}});
  l.append_sparse_run(2);
  l.append_run(2, 1);  // starts where "0 + 2" of the sparse span ends
  ASSERT_EQ(l.m_spans.size(), 3u);
  std::vector<byte> buf;
  ASSERT_TRUE(l.read_content(buf, disk, 0, ~ulong64(0)));
  ASSERT_EQ(buf.size(), 4u * 4096);
  EXPECT_TRUE(same_as_cluster(buf, 0, 100, 4096));
  EXPECT_EQ(std::vector<byte>(buf.begin() + 4096, buf.begin() + 3 * 4096), std::vector<byte>(8192, 0));
  EXPECT_TRUE(same_as_cluster(buf, 3 * 4096, 2, 4096));
}

TEST_F(source_fixture, FailedReadsFail) {
  // Clusters past the end of the source cannot be read: no stale bytes.
  cluster_run_list l = list({{100, 1}, {kClusters + 10, 2}});
  std::vector<byte> buf;
  EXPECT_FALSE(l.read_content(buf, disk, 0, ~ulong64(0)));
  EXPECT_FALSE(l.copy_whole_runs(nullptr, buf, disk, 0, ~ulong64(0)));
  byte md5[16];
  std::vector<byte> s1, s2;
  EXPECT_FALSE(l.extract_with_hashes(md5, s1, s2, 7, false, disk, ~ulong64(0)));
  EXPECT_EQ(s2, std::vector<byte>(32, 0));
  cluster_run_list empty;
  EXPECT_FALSE(empty.read_content(buf, disk, 0, ~ulong64(0)));
  EXPECT_FALSE(list({{1, 1}}).read_content(buf, nullptr, 0, ~ulong64(0)));
}

TEST_F(source_fixture, RunListsClaimingMoreThanTheSourceAllocateNothing) {
  // Run lists read from disk that claim about 3.9 GiB of a 2 MiB source: a
  // run past its end after readable or sparse clusters. Each copy fails
  // without sizing its buffer to what the list claims.
  const ulong64 claim = 0xF0000;  // clusters
  cluster_run_list past_end = list({{100, 1}, {kClusters + 10, claim}});
  cluster_run_list sparse_then_past = list({});
  sparse_then_past.append_sparse_run(claim);
  sparse_then_past.append_run(kClusters - 1, 2);  // its second cluster lies past the end
  for (const cluster_run_list* l : {&past_end, &sparse_then_past}) {
    std::vector<byte> buf;
    EXPECT_FALSE(l->read_content(buf, disk, 0, ~ulong64(0)));
    EXPECT_LT(buf.capacity(), 1u << 20);
    cluster_run_list zeros;
    EXPECT_FALSE(l->copy_with_zero_runs(zeros, buf, disk, 0, ~ulong64(0)));
    EXPECT_LT(buf.capacity(), 1u << 20);
    std::vector<byte> whole;
    EXPECT_FALSE(l->copy_whole_runs(nullptr, whole, disk, 0, ~ulong64(0)));
    EXPECT_LT(whole.capacity(), 1u << 20);
  }
  // Within the limit only the clusters the copy reaches count: the first
  // cluster of the list above is readable on its own.
  std::vector<byte> buf;
  ASSERT_TRUE(past_end.read_content(buf, disk, 0, 4096));
  EXPECT_TRUE(same_as_cluster(buf, 0, 100, 4096));
  // The last cluster of the source is still read.
  ASSERT_TRUE(list({{kClusters - 1, 1}}).read_content(buf, disk, 0, ~ulong64(0)));
  EXPECT_TRUE(same_as_cluster(buf, 0, kClusters - 1, 4096));
}

TEST_F(source_fixture, ZeroRuns) {
  cluster_run_list l = list({{20, 4}});
  cluster_run_list zeros;
  std::vector<byte> buf;
  ASSERT_TRUE(l.copy_with_zero_runs(zeros, buf, disk, 0, ~ulong64(0)));
  ASSERT_EQ(zeros.m_spans.size(), 1u);
  EXPECT_EQ(zeros.m_spans[0].start, 20u);
  EXPECT_EQ(zeros.m_spans[0].count(), 3u);
  cluster_run_list two = list({{21, 3}});
  ASSERT_TRUE(two.find_zero_runs(zeros, disk, 0, ~ulong64(0)));
  ASSERT_EQ(zeros.m_spans.size(), 1u);
  EXPECT_EQ(zeros.m_spans[0].start, 21u);
  EXPECT_EQ(zeros.m_spans[0].count(), 2u);
}

TEST_F(source_fixture, FirstSector) {
  cluster_run_list l = list({{7, 1}});
  std::vector<byte> buf;
  ASSERT_TRUE(l.read_first_sector(buf, disk));
  ASSERT_EQ(buf.size(), 512u);
  EXPECT_TRUE(same_as_cluster(buf, 0, 7, 512));
  // A sector cut off by the end of the source is no sector.
  cluster_run_list tail;
  tail.set_geometry(ulong64(kCluster) * kClusters - 100, kCluster, 512);
  tail.append_run(0, 1);
  EXPECT_FALSE(tail.read_first_sector(buf, disk));
}

TEST_F(source_fixture, DigestsMatchTheTools) {
  cluster_run_list l = list({{100, 70}, {300, 3}});
  l.append_sparse_run(1);
  l.append_run(40, 2);
  const ulong64 limit = 74 * 4096 + 1234;
  // The same bytes cut with dd (the sparse cluster as zeros).
  std::string cut = dir + "/cut.bin", piece;
  std::string all;
  struct {
    ulong64 skip, count;
  } parts[] = {{100, 70}, {300, 3}};
  for (auto& p : parts) {
    ASSERT_EQ(nesk_test::run_capture({"dd", "if=" + path, "bs=4096", "skip=" + std::to_string(p.skip),
                                      "count=" + std::to_string(p.count), "status=none"},
                                     piece),
              0);
    all += piece;
  }
  all += std::string(4096, '\0');
  ASSERT_EQ(nesk_test::run_capture(
                {"dd", "if=" + path, "bs=1", "skip=" + std::to_string(40 * 4096), "count=1234", "status=none"}, piece),
            0);
  all += piece;
  ASSERT_EQ(all.size(), limit);
  std::ofstream(cut, std::ios::binary).write(all.data(), std::streamsize(all.size()));

  byte md5[16];
  std::vector<byte> sha1, sha256;
  ASSERT_TRUE(l.extract_with_hashes(md5, sha1, sha256, 7, false, disk, limit));
  auto hex = [](const byte* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%02x", p[i]);
      s += b;
    }
    return s;
  };
  std::string out;
  ASSERT_EQ(nesk_test::run_capture({"md5sum", cut}, out), 0);
  EXPECT_EQ(out.substr(0, 32), hex(md5, 16));
  ASSERT_EQ(nesk_test::run_capture({"sha1sum", cut}, out), 0);
  EXPECT_EQ(out.substr(0, 40), hex(sha1.data(), 20));
  ASSERT_EQ(nesk_test::run_capture({"sha256sum", cut}, out), 0);
  EXPECT_EQ(out.substr(0, 64), hex(sha256.data(), 32));
  // A limit larger than the content fails and leaves the digests zero.
  EXPECT_FALSE(l.extract_with_hashes(md5, sha1, sha256, 7, false, disk, 80 * 4096));
  EXPECT_EQ(hex(md5, 16), std::string(32, '0'));
}

TEST_F(source_fixture, FileForms) {
  cluster_run_list l = list({{100, 70}, {300, 1}});
  l.append_sparse_run(1);
  std::vector<byte> want;
  ASSERT_TRUE(l.read_content(want, disk, 0, ~ulong64(0)));
  auto file_bytes = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<byte>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::vector<byte> unused;
  std::string why;
  {
    uni::fileio out;
    ASSERT_TRUE(out.create_new(dir + "/runs.bin", nesk_test::any_place(), dir + "/runs.bin", why)) << why;
    ASSERT_TRUE(out.is_open());
    ASSERT_TRUE(l.copy_runs_to_file(out, disk, 0, ~ulong64(0)));
  }
  EXPECT_EQ(file_bytes(dir + "/runs.bin"), want);
  {
    uni::fileio out;
    ASSERT_TRUE(out.create_new(dir + "/whole.bin", nesk_test::any_place(), dir + "/whole.bin", why)) << why;
    ASSERT_TRUE(l.copy_whole_runs(&out, unused, disk, 0, ~ulong64(0)));
  }
  EXPECT_EQ(file_bytes(dir + "/whole.bin"), want);
  uni::fileio out;
  ASSERT_TRUE(out.create_new(dir + "/hashed.bin", nesk_test::any_place(), dir + "/hashed.bin", why)) << why;
  byte md5[16], md5_mem[16];
  std::vector<byte> s1, s2, m1, m2;
  ASSERT_TRUE(l.extract_to_file_with_hashes(&out, md5, s1, s2, 0x27, false, disk, ~ulong64(0)));
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(file_bytes(dir + "/hashed.bin"), want);
  ASSERT_TRUE(l.extract_with_hashes(md5_mem, m1, m2, 7, false, disk, ~ulong64(0)));
  EXPECT_EQ(std::vector<byte>(md5, md5 + 16), std::vector<byte>(md5_mem, md5_mem + 16));
  EXPECT_EQ(s2, m2);
  // A file that is not open is refused.
  uni::fileio closed;
  EXPECT_FALSE(l.copy_runs_to_file(closed, disk, 0, ~ulong64(0)));
}

namespace {
// A quiet options record: no status lines in the test output.
cmd_params* some_options() {
  static cmd_params options(0, false);
  options.m_progress = false;
  return &options;
}
}  // namespace

TEST_F(source_fixture, RangeCopies) {
  const ulong64 size = ulong64(kCluster) * kClusters;
  std::wstring out = std::wstring(dir.begin(), dir.end()) + L"/range.bin";
  ASSERT_TRUE(disk->copy_range_to_file(out, size - 100, 0x100000, some_options(), false));
  std::ifstream in(dir + "/range.bin", std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(got.size(), 100u);
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(byte(got[i]), content_at(size - 100 + i));
  // An existing file is never added to or replaced, appending or not.
  EXPECT_FALSE(disk->copy_range_to_file(out, 0, 10, some_options(), true));
  EXPECT_FALSE(disk->copy_range_to_file(out, 0, 10, some_options(), false));
  EXPECT_EQ(nesk_test::file_contents(dir + "/range.bin"), got);
  EXPECT_FALSE(disk->copy_range_to_file(out, size, 10, some_options(), false));
  EXPECT_FALSE(disk->copy_range_to_file(out, 0, 10, nullptr, false));
}

TEST(ClusterCopy, HugeClustersMoveOneAtATime) {
  // 128 MiB clusters: 32 of them a step would be 4 GiB, a length that does
  // not fit the reader's 32 bits. The source is a sparse file of two clusters.
  const uint32 cs = 1u << 27;
  std::string path = nesk_test::make_temp_dir("cluster_copy_huge") + "/src.img";
  { std::ofstream(path, std::ios::binary); }
  ASSERT_EQ(::truncate(path.c_str(), off_t(2) * cs), 0);
  RAW_DISK_IO disk(path);
  ASSERT_TRUE(disk.m_opened);
  cluster_run_list l;
  l.set_geometry(0, cs, 512);
  l.append_run(1, 1);
  cluster_run_list zeros;
  ASSERT_TRUE(l.find_zero_runs(zeros, &disk, 0, ~ulong64(0)));
  ASSERT_EQ(zeros.m_spans.size(), 1u);
  EXPECT_EQ(zeros.m_spans[0].start, 1u);
  EXPECT_EQ(zeros.m_spans[0].count(), 1u);
}
