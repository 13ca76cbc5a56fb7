/*
 * Checks the decoding and validation of small records from hand-filled byte arrays, then a path
 * node, two loaders that find nothing and the text form of a time. Outputs that a call should
 * clear are filled beforehand, so leftovers would be noticed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>

#include "disk/record_members.h"

TEST(RecordMembers, SecurityIndexEntry) {
  sec_index_entry e;
  e.m_hash = 7;
  sec_index_entry_from_indx(e, nullptr);
  EXPECT_EQ(e.m_hash, 0u);
  EXPECT_EQ(e.m_sds_offset, 0u);
  byte raw[40] = {};
  // Each byte holds its own offset, so a decoded little-endian value tells where it was read:
  // 0x13121110 comes from bytes 16 to 19.
  for (int i = 16; i < 40; ++i) raw[i] = byte(i);
  EXPECT_FALSE(sec_index_entry_from_indx(e, raw, 39));
  ASSERT_TRUE(sec_index_entry_from_indx(e, raw, 40));
  EXPECT_EQ(e.m_key_security_id, 0x13121110u);
  EXPECT_EQ(e.m_hash, 0x17161514u);
  EXPECT_EQ(e.m_security_id, 0x1B1A1918u);
  EXPECT_EQ(e.m_sds_offset, 0x232221201F1E1D1Cull);
  EXPECT_EQ(e.m_sds_size, 0x27262524u);
}

TEST(RecordMembers, AttributeListEntry) {
  // In the last two cases a 4-character name takes 8 bytes: from offset 30 it would end at 38,
  // past the length of 32, while from 26 it ends at 34, inside 40.
  struct {
    uint32 type, length, available;
    byte name_len, name_off;
    bool ok;
  } cases[] = {
      {0x100, 32, 32, 0, 26, true}, {0x108, 32, 32, 0, 26, false}, {0x110, 32, 32, 0, 26, false},
      {0x80, 31, 32, 0, 26, false}, {0x80, 40, 32, 0, 26, false},  {0x80, 32, 31, 0, 26, false},
      {0x80, 32, 64, 4, 30, false}, {0x80, 40, 64, 4, 26, true},
  };
  for (auto& c : cases) {
    byte e[64] = {};
    e[0] = byte(c.type);
    e[1] = byte(c.type >> 8);
    e[4] = byte(c.length);
    e[6] = c.name_len;
    e[7] = c.name_off;
    EXPECT_EQ(attr_list_entry_valid(e, c.available), c.ok) << std::hex << c.type << " " << c.length;
  }
  EXPECT_FALSE(attr_list_entry_valid(nullptr, 64));
}

TEST(RecordMembers, PathNodeAndPlatformLoaders) {
  carved_path_node pn;
  path_node_init(pn, "dir", 0x10, 0x2, 1, 0);
  // The 0x2 goes above the low 32 bits: (2 << 32) + 0x10.
  EXPECT_EQ(pn.m_number, 0x200000010ull);
  EXPECT_EQ(pn.m_text, "dir");
  std::list<mount_point_entry> mounts(2);
  EXPECT_FALSE(load_mount_points(mounts));
  EXPECT_TRUE(mounts.empty());
  std::map<std::wstring, std::wstring> names = {{L"a", L"b"}};
  EXPECT_FALSE(load_volume_name_map(names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(unix_time_text(1578227696), "2020-01-05 12:34:56.000");
  EXPECT_EQ(unix_time_text(0), " ");
}
