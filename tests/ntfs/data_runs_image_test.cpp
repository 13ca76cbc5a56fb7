// Decoded data runs of the kit's files against the run lists that ntfsinfo
// and istat print.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ntfs/data_runs.h"
#include "tests/ntfs/ntfs_image_util.h"

using namespace ntfs_image;

namespace {

struct run_row {
  ulong64 vcn, lcn, length;  // lcn all ones for a hole
  bool operator==(const run_row& o) const { return vcn == o.vcn && lcn == o.lcn && length == o.length; }
};

std::ostream& operator<<(std::ostream& os, const run_row& r) {
  return os << std::hex << "{" << r.vcn << ", " << r.lcn << ", " << r.length << "}";
}

// The runlist rows ntfsinfo prints for the $DATA attributes of record n
// (rows of VCNs held by other extents left out).
std::vector<run_row> ntfsinfo_runs(ulong64 n) {
  std::string text;
  nesk_test::run_capture_quiet({"ntfsinfo", "-v", "-i", std::to_string(n), "-f", nesk_test::image_path("feature.img")},
                               text);
  std::vector<run_row> rows;
  bool in_data = false, in_list = false;
  for (const std::string& line : nesk_test::split_lines(text)) {
    if (line.rfind("Dumping attribute", 0) == 0) {
      in_data = line.find("$DATA") != std::string::npos;
      in_list = false;
      continue;
    }
    if (line.find("Runlist:") != std::string::npos) {
      in_list = in_data;
      continue;
    }
    if (!in_list) continue;
    std::istringstream s(line);
    std::string vcn, lcn, len;
    if (!(s >> vcn >> lcn >> len) || vcn.rfind("0x", 0) != 0) {
      in_list = false;
      continue;
    }
    if (lcn == "<RL_NOT_MAPPED>") continue;
    ulong64 l = lcn == "<HOLE>" ? RUN_ALL_ONES : std::stoull(lcn, nullptr, 16);
    rows.push_back({std::stoull(vcn, nullptr, 16), l, std::stoull(len, nullptr, 16)});
  }
  return rows;
}

// Our rows for the given records' $DATA attributes, in VCN order, adjacent
// holes joined as ntfsinfo does.
std::vector<run_row> decoded_runs(const std::vector<ulong64>& records) {
  std::vector<run_row> rows;
  for (ulong64 n : records)
    for (const auto& attr : data_attributes(mft_record(n))) {
      data_run_list runs;
      EXPECT_TRUE(decode_mapping_pairs(attr.data(), static_cast<uint32>(attr.size()), runs));
      for (const data_run& r : runs) rows.push_back({r.vcn, r.is_sparse() ? RUN_ALL_ONES : r.lcn, r.cluster_count});
    }
  std::sort(rows.begin(), rows.end(), [](const run_row& a, const run_row& b) { return a.vcn < b.vcn; });
  return rows;
}

// The clusters istat lists for the $DATA attribute of record n (0 = sparse).
std::vector<ulong64> istat_clusters(ulong64 n) {
  std::string text;
  nesk_test::run_oracle_cached({"istat", nesk_test::image_path("feature.img"), std::to_string(n)}, text);
  std::vector<ulong64> out;
  bool in_data = false;
  for (const std::string& line : nesk_test::split_lines(text)) {
    if (line.rfind("Type: ", 0) == 0) {
      in_data = line.rfind("Type: $DATA", 0) == 0;
      continue;
    }
    if (!in_data) continue;
    std::istringstream s(line);
    ulong64 c;
    while (s >> c) out.push_back(c);
  }
  return out;
}

}  // namespace

TEST(DataRunsImage, RunsEqualNtfsinfo) {
  struct {
    const char* what;
    ulong64 record;
  } files[] = {
      {"fragmented/frag.bin", 495}, {"sparse/sparse.bin", 414},     {"sparse/hole_only.bin", 417},
      {"compressed/text.txt", 483}, {"compressed/random.bin", 486}, {"compressed/mixed.bin", 489},
  };
  for (const auto& f : files) {
    std::vector<run_row> want = ntfsinfo_runs(f.record);
    ASSERT_FALSE(want.empty()) << f.what;
    EXPECT_EQ(decoded_runs({f.record}), want) << f.what;
  }
  // Both decoders agree on LCNs and sparse runs (fragmented file: negative
  // deltas; sparse file: holes).
  for (ulong64 n : {495ull, 414ull, 489ull}) {
    auto attrs = data_attributes(mft_record(n));
    ASSERT_EQ(attrs.size(), 1u);
    const auto& a = attrs[0];
    data_run_list rel, abs;
    decode_mapping_pairs(a.data(), static_cast<uint32>(a.size()), rel);
    uint32 pairs = u16at(a, 0x20);
    ASSERT_TRUE(decode_runs(a.data() + pairs, static_cast<uint32>(a.size() - pairs), abs, 0x80, true));
    ASSERT_EQ(rel.size(), abs.size());
    for (size_t k = 0; k < rel.size(); ++k) {
      EXPECT_EQ(rel[k].is_sparse(), abs[k].is_sparse());
      if (!rel[k].is_sparse()) {
        EXPECT_EQ(rel[k].lcn, abs[k].lcn);
      }
    }
  }
}

TEST(DataRunsImage, AttributeListExtentsEqualIstat) {
  // attrlist/runs.bin: $DATA split over the base record 423 and extension
  // records 426, 429, ..., 477.
  std::vector<ulong64> records = {423};
  for (ulong64 n = 426; n <= 477; n += 3) records.push_back(n);
  std::vector<run_row> rows = decoded_runs(records);
  ASSERT_FALSE(rows.empty());
  data_run_list runs;
  ulong64 next_vcn = 0;
  for (const run_row& r : rows) {
    EXPECT_EQ(r.vcn, next_vcn);
    next_vcn = r.vcn + r.length;
    data_run d(r.lcn == RUN_ALL_ONES ? 0 : r.lcn, r.lcn == RUN_ALL_ONES ? 0 : 1, static_cast<uint32>(r.length), r.vcn,
               0x80, false, "", r.lcn == RUN_ALL_ONES);
    runs.push_back(d);
  }
  std::vector<cluster_run> per_cluster;
  ASSERT_TRUE(run_list_to_cluster_list(runs, per_cluster));
  std::vector<ulong64> mine;
  for (const cluster_run& c : per_cluster) mine.push_back(c.m_sparse ? 0 : c.m_lcn);
  EXPECT_EQ(mine, istat_clusters(423));
  EXPECT_EQ(mine.size(), 6000u);

  // lcn_for_vcn on the raw pairs of each extent gives the same clusters.
  for (ulong64 n : records)
    for (const auto& a : data_attributes(mft_record(n))) {
      ulong64 low = u32at(a, 0x10), high = u32at(a, 0x18);
      for (ulong64 v = low; v <= high; v += 7) {
        ulong64 lcn = 0, left = 0;
        ASSERT_TRUE(lcn_for_vcn(a.data(), static_cast<uint32>(a.size()), v, lcn, left)) << n << ":" << v;
        EXPECT_EQ(lcn, mine[v]) << n << ":" << v;
        EXPECT_GE(left, 1u);
      }
    }
}
