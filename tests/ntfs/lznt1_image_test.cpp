// Every compression unit of the kit's compressed files decodes to the bytes
// icat gives for that range.
#include <gtest/gtest.h>

#include "ntfs/data_runs.h"
#include "ntfs/lznt1.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "util/byte_array.h"

using namespace ntfs_image;

namespace {

// Rebuilds each 64 KiB compression unit from the raw image by following the file's data runs,
// decodes it with lznt1_decode_unit and compares the result with the same range of icat's output.
// Each file is checked twice, with flags derived from the runs and with the tail probe, so both
// ways of telling stored units from compressed ones must agree with icat.
const uint32 CLUSTER = 4096;
const uint32 UNIT_CLUSTERS = 16;

std::string icat(ulong64 n) {
  std::string out;
  nesk_test::run_capture_quiet({"icat", nesk_test::image_path("feature.img"), std::to_string(n)}, out);
  return out;
}

// Reads the units of record n's $DATA and checks each decoded unit.
void check_units(ulong64 n, ulong64 size, ulong64 decode_flags_extra) {
  auto attrs = data_attributes(mft_record(n));
  ASSERT_EQ(attrs.size(), 1u);
  data_run_list runs;
  ASSERT_TRUE(decode_mapping_pairs(attrs[0].data(), static_cast<uint32>(attrs[0].size()), runs));
  std::vector<cluster_run> clusters;
  ASSERT_TRUE(run_list_to_cluster_list(runs, clusters));
  const std::string want = icat(n);
  ASSERT_EQ(want.size(), size);
  const std::string img = nesk_test::image_path("feature.img");
  // Rounds up to count a partial last unit: 184500 bytes give 3 units, 200000 give 4.
  ulong64 units = (size + UNIT_CLUSTERS * CLUSTER - 1) / (UNIT_CLUSTERS * CLUSTER);
  for (ulong64 u = 0; u < units; ++u) {
    std::vector<byte> unit(UNIT_CLUSTERS * CLUSTER, 0);
    bool sparse_met = false;
    for (uint32 k = 0; k < UNIT_CLUSTERS; ++k) {
      ulong64 vcn = u * UNIT_CLUSTERS + k;
      // Sparse clusters and those past the end of the list keep the zeros the unit was filled
      // with.
      if (vcn >= clusters.size() || clusters[vcn].m_sparse) {
        sparse_met = true;
        continue;
      }
      std::vector<byte> c;
      ASSERT_TRUE(read_file_range(img, clusters[vcn].m_lcn * CLUSTER, CLUSTER, c));
      std::copy(c.begin(), c.end(), unit.begin() + k * CLUSTER);
    }
    ulong64 start = u * UNIT_CLUSTERS * CLUSTER;
    // The last unit ends at the file size: for 184500 bytes, unit 2 starts at 131072 and yields
    // 53428.
    ulong64 limit = std::min<ulong64>(UNIT_CLUSTERS * CLUSTER, size - start);
    // With the status bits, a unit without a sparse cluster is taken as stored raw.
    ulong64 flags = decode_flags_extra == LZNT1_READ_STATUS
                        ? (LZNT1_READ_STATUS | (sparse_met ? ulong64(LZNT1_READ_SPARSE) : 0))
                        : decode_flags_extra;
    // The byte-array sink appends, so each unit needs a fresh array.
    byte_array out;
    uint32 written = 0;
    ASSERT_TRUE(lznt1_decode_unit(&out, written, unit.data(), static_cast<uint32>(unit.size()), limit,
                                  flags | LZNT1_SINK_BYTE_ARRAY))
        << "record " << n << " unit " << u;
    EXPECT_EQ(written, limit);
    EXPECT_TRUE(std::string(out.begin(), out.end()) == want.substr(start, limit)) << "record " << n << " unit " << u;
  }
}

}  // namespace

TEST(Lznt1Image, CompressedTextUnitsEqualIcat) {
  check_units(483, 184500, LZNT1_READ_STATUS);  // compressed/text.txt: the reader's status bits
  check_units(483, 184500, LZNT1_PROBE_TAIL);   // the same units found by probing their tails
}

TEST(Lznt1Image, StoredRandomUnitsEqualIcat) {
  check_units(486, 200000, LZNT1_READ_STATUS);  // compressed/random.bin: units stored raw
  check_units(486, 200000, LZNT1_PROBE_TAIL);
}
