// Records of the feature image: fix-ups against the raw bytes fixed by hand,
// and the same records through the exported $MFT.
#include <gtest/gtest.h>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/test_support.h"

using nesk_test::image_path;

namespace {

// Reads record n with its fix-ups applied. The buffer starts at the largest record size and is cut
// to the length the read reports; a failed read gives an empty vector, which cannot equal the 1024
// raw bytes it is checked against.
std::vector<byte> fixed_record(CNtfs& v, ulong64 n) {
  std::vector<byte> out(v.record_buffer_size());
  byte* p = out.data();
  ulong64 pos;
  uint32 len = uint32(out.size());
  if (!v.read_file_record(n, p, pos, len, false)) return {};
  out.resize(len);
  return out;
}

// 5131 is the last entry, as the exported $MFT counts 5132 records.
const ulong64 sample[] = {0, 5, 6, 68, 91, 92, 118, 423, 426, 483, 804, 834, 5131};

TEST(MftRecordImage, FixupsMatchTheRecordFixedByHand) {
  CNtfs* v = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(image_path("feature.img")), 0, v));
  std::unique_ptr<CNtfs> hold(v);
  for (ulong64 n : sample) {
    SCOPED_TRACE(n);
    ulong64 pos = v->get_inode_volume_offset(n);
    ASSERT_NE(pos, 0u);
    std::vector<byte> raw;
    ASSERT_TRUE(ntfs_image::read_file_range(image_path("feature.img"), pos, 1024, raw));
    std::vector<byte> hand = raw;
    // Offset 4 of the header tells where the update sequence array starts: first the sequence
    // number, then one saved tail per 512-byte sector.
    uint32 usa = ntfs_image::u16at(raw, 4);
    for (uint32 i = 1; i < 3; ++i) {
      EXPECT_EQ(ntfs_image::u16at(raw, i * 512 - 2), ntfs_image::u16at(raw, usa)) << "torn record";
      // For i = 1 the bytes at usa + 2 go back to 510 and 511; for i = 2 those at usa + 4 go to
      // 1022 and 1023.
      hand[i * 512 - 2] = raw[usa + 2 * i];
      hand[i * 512 - 1] = raw[usa + 2 * i + 1];
    }
    EXPECT_EQ(fixed_record(*v, n), hand);
    // The raw read must leave the sequence number in the sector tails, so it is compared with raw
    // and not with hand.
    byte_array plain;
    ASSERT_TRUE(v->read_record_raw(plain, pos, n));
    EXPECT_EQ(std::vector<byte>(plain.begin(), plain.end()), raw);
  }
}

TEST(MftRecordImage, ExportedMftGivesTheSameRecords) {
  CNtfs* v = nullptr;
  CNtfs* m = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(image_path("feature.img")), 0, v));
  ASSERT_TRUE(open_ntfs_mft_file(image_path("feature.mft"), m));
  std::unique_ptr<CNtfs> hold_v(v), hold_m(m);
  EXPECT_EQ(m->get_record_count(), 5132u);
  EXPECT_EQ(m->m_bytes_per_record, 1024);
  for (ulong64 n : sample) {
    SCOPED_TRACE(n);
    EXPECT_EQ(fixed_record(*m, n), fixed_record(*v, n));
    EXPECT_EQ(fixed_record(*m, n), ntfs_image::mft_record(n));
  }
  // Record 0 is held fixed up, and its parse matches the volume's.
  EXPECT_EQ(std::vector<byte>(m->m_record0.begin(), m->m_record0.end()), ntfs_image::mft_record(0));
  // 5132 records of 1024 bytes.
  EXPECT_EQ(m->m_mft_stats.m_data_size, 5255168u);
  EXPECT_EQ(v->m_mft_stats.m_data_size, 5255168u);
  EXPECT_EQ(m->m_mft_stats.m_data_runs.size(), v->m_mft_stats.m_data_runs.size());
}

}  // namespace
