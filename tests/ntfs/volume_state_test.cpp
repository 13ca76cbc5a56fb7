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
