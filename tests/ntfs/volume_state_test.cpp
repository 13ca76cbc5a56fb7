#include <gtest/gtest.h>

#include <cstring>

#include "ntfs/ntfs.h"

TEST(VolumeState, ResetKeepsTheBootHead) {
  CNtfs v;
  std::memset(v.m_boot.m_bytes, 0xAB, sizeof v.m_boot.m_bytes);
  v.m_cluster_size = 4096;
  v.m_source_kind = 0x21;
  v.reset_volume_state();
  EXPECT_EQ(v.m_source_kind, -1);
  EXPECT_EQ(v.m_cluster_size, 0);
  EXPECT_EQ(v.m_boot.m_bytes[35], 0xAB);
  EXPECT_EQ(v.m_boot.m_bytes[36], 0);
  EXPECT_EQ(v.m_boot.m_bytes[463], 0);
  EXPECT_EQ(v.m_boot.m_bytes[464], 0xAB);
}

// The $MFT's bitmap read for one volume is forgotten with it: a volume
// reset answers for no slot until a bitmap is read again.
TEST(VolumeState, ResetForgetsTheMftBitmap) {
  CNtfs v;
  v.m_mft_slots.assign(4, 0xFF);
  v.m_mft_slots_read = true;
  v.reset_state();
  EXPECT_TRUE(v.m_mft_slots.empty());
  EXPECT_FALSE(v.m_mft_slots_read);
  bool used = true;
  EXPECT_FALSE(v.mft_slot_used(0, used));
  EXPECT_FALSE(used);
}
