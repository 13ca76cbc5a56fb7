#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disk/boot_records.h"
#include "disk/disk_struct_ops.h"

namespace {

void put16(boot_sector_bytes& b, uint32 off, uint32 v) {
  b.m_bytes[off] = byte(v);
  b.m_bytes[off + 1] = byte(v >> 8);
}
void put32(boot_sector_bytes& b, uint32 off, uint32 v) {
  for (int i = 0; i < 4; ++i) b.m_bytes[off + i] = byte(v >> (8 * i));
}
void put64(boot_sector_bytes& b, uint32 off, ulong64 v) {
  put32(b, off, uint32(v));
  put32(b, off + 4, uint32(v >> 32));
}

NTFS_BOOT ntfs(uint32 bps, byte spc, byte rec, byte idx) {
  NTFS_BOOT b;
  std::memcpy(b.m_bytes + 3, "NTFS    ", 8);
  put16(b, 11, bps);
  b.m_bytes[13] = spc;
  b.m_bytes[64] = rec;
  b.m_bytes[68] = idx;
  put64(b, 40, 131071);
  put64(b, 48, 4);
  put64(b, 56, 2);
  b.m_bytes[510] = 0x55;
  b.m_bytes[511] = 0xAA;
  return b;
}

}  // namespace

TEST(NtfsBoot, RecordAndClusterSizes) {
  struct {
    uint32 bps;
    byte spc, rec, idx;
    uint32 cluster, raw_cluster, record, index;
  } cases[] = {
      {512, 8, 0xF6, 0x01, 4096, 4096, 1024, 4096},  {512, 8, 0x01, 0x01, 4096, 4096, 4096, 4096},
      {512, 8, 0xF4, 0xF4, 4096, 4096, 4096, 4096},  {512, 0xF4, 0xF6, 0x01, 4096u * 512, 244u * 512, 1024, 244u * 512},
      {4096, 1, 0xF4, 0x01, 4096, 4096, 4096, 4096}, {512, 128, 0xF6, 0x01, 65536, 65536, 1024, 65536},
  };
  for (const auto& c : cases) {
    NTFS_BOOT b = ntfs(c.bps, c.spc, c.rec, c.idx);
    SCOPED_TRACE(std::to_string(c.bps) + "/" + std::to_string(c.spc));
    EXPECT_EQ(b.cluster_size(), c.cluster);
    EXPECT_EQ(b.raw_cluster_size(), c.raw_cluster);
    EXPECT_EQ(b.bytes_per_file_record(), c.record);
    EXPECT_EQ(b.bytes_per_index_record(), c.index);
  }
  // A power byte whose cluster would not fit 32 bits gives 0, not a wrapped size.
  EXPECT_EQ(ntfs(0xFFFF, 0xE1, 0xF6, 1).cluster_size(), 0u);
}

TEST(NtfsBoot, GeometryValidity) {
  NTFS_BOOT b = ntfs(512, 8, 0xF6, 1);
  EXPECT_TRUE(ntfs_boot_geometry_valid(b));
  EXPECT_EQ(b.oem_id(), "NTFS    ");
  EXPECT_EQ(b.signature(), 0xAA55u);
  NTFS_BOOT small = b;
  put64(small, 40, 255);
  EXPECT_FALSE(ntfs_boot_geometry_valid(small));
  NTFS_BOOT mft_out = b;
  put64(mft_out, 48, 131071 / 8);  // equals the cluster count
  EXPECT_FALSE(ntfs_boot_geometry_valid(mft_out));
  NTFS_BOOT no_spc = b;
  no_spc.m_bytes[13] = 0;
  EXPECT_FALSE(ntfs_boot_geometry_valid(no_spc));
  EXPECT_FALSE(b.load(b.m_bytes, 511));
}

TEST(FatBoot, Fat16Geometry) {
  FAT_BOOT f;
  put16(f, 11, 512);
  f.m_bytes[13] = 4;
  put16(f, 14, 1);
  f.m_bytes[16] = 2;
  put16(f, 17, 512);
  put16(f, 22, 200);
  EXPECT_EQ(fat_root_area_end(f), 0x36200u);
  f.m_bytes[16] = 3;
  EXPECT_EQ(fat_root_area_end(f), 0x36200u);
  f.m_bytes[16] = 1;
  EXPECT_EQ(f.second_fat_offset(), 0u);
  f.m_bytes[16] = 2;
  EXPECT_EQ(f.second_fat_offset(), 201u * 512);
  EXPECT_EQ(f.cluster_base(), 0x36200u - 2 * 2048);
  put32(f, 32, 0x36200 / 512 + 1000 * 4);
  EXPECT_EQ(f.cluster_count(), 1002u);
}

TEST(FatBoot, Fat32GeometryIn64Bits) {
  FAT32_BOOT f;
  put16(f, 11, 512);
  f.m_bytes[13] = 64;  // 32 KiB clusters
  put16(f, 14, 32);
  f.m_bytes[16] = 2;
  put32(f, 36, 1000);
  put32(f, 44, 2);
  ulong64 data = 32 * 512 + 2 * 1000 * 512;
  EXPECT_EQ(f.data_start(), data);
  EXPECT_EQ(f.cluster_offset(0), 0u);
  EXPECT_EQ(f.cluster_offset(2), data);
  EXPECT_EQ(f.root_dir_offset(), data);
  // Cluster 200000 lies past 4 GiB: no 32-bit wrap.
  EXPECT_EQ(f.cluster_offset(200000), data + 199998ull * 32768);
  put32(f, 32, uint32(data / 512 + 1000 * 64));
  EXPECT_EQ(fat_cluster_count(f), 1002u);
  FAT32_BOOT empty;
  EXPECT_EQ(fat_cluster_count(empty), 0u);
}

TEST(ExfatBoot, ShiftsAndOffsets) {
  EXFAT_BOOT e;
  e.m_bytes[108] = 8;
  e.m_bytes[109] = 3;
  e.m_bytes[510] = 0x55;
  e.m_bytes[511] = 0xAA;
  EXPECT_FALSE(is_exfat_boot_record(e));
  e.m_bytes[108] = 9;
  EXPECT_TRUE(is_exfat_boot_record(e));
  e.m_bytes[511] = 0;
  EXPECT_FALSE(is_exfat_boot_record(e));
  e.m_bytes[108] = 12;
  put32(e, 80, 0x800000);  // FAT at 32 GiB into the volume
  put32(e, 84, 0x10);
  put32(e, 88, 0x900000);
  EXPECT_EQ(e.cluster_size(), 4096u * 8);
  EXPECT_EQ(e.fat_offset(0x100000), 0x100000ull + 0x800000ull * 4096);
  EXPECT_EQ(e.fat_bytes(), 0x10000u);
  EXPECT_EQ(e.cluster_heap_offset(0), 0x900000ull * 4096);
  EXPECT_EQ(e.cluster_heap_bytes(), 0x900000ull * 4096);
  EXPECT_EQ(e.cluster_heap_bytes(), e.cluster_heap_rel_offset());
  EXPECT_EQ(EXFAT_BOOT::offset_plus_boot_regions(0x100), 0x3100u);
}

TEST(BootRecords, TypeFamiliesAndSignatures) {
  EXPECT_TRUE(is_ntfs_type(0x07));
  EXPECT_TRUE(is_ntfs_type(0x17));
  EXPECT_FALSE(is_ntfs_type(0x11));
  EXPECT_TRUE(is_fat12_type(0x11) && is_fat16_type(0x11));
  EXPECT_TRUE(is_fat32_type(0x0C) && is_extended_type(0x0F) && is_linux_type(0x83) && is_linux_native_type(0x83));
  EXPECT_TRUE(is_efi_system_type(0xEF) && is_hfs_type(0xAF) && is_vmware_type(0xFB) && is_apple_type(0xAB));
  EXPECT_FALSE(is_fat32_type(0x07));
  byte buf[12] = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S', ' ', ' ', ' ', ' ', 0};
  EXPECT_FALSE(has_ntfs_oem_id(buf, 11));
  EXPECT_TRUE(has_ntfs_oem_id(buf, 12));
  const byte hplus[2] = {'H', '+'}, hx[2] = {'H', 'X'};
  EXPECT_TRUE(is_hfs_plus_signature(hplus) && is_hfs_plus_signature(hx));
  EXPECT_TRUE(is_hfsx_signature(hx) && !is_hfsx_signature(hplus));
  EXPECT_TRUE(is_hfs_plus_only_signature(hplus));
}

TEST(DiskStructOps, ArithmeticAndHashes) {
  EXPECT_EQ(div_round_up64(10, 4), 3u);
  EXPECT_EQ(div_round_up64(8, 4), 2u);
  EXPECT_EQ(div_round_up64(8, 0), 0u);
  EXPECT_EQ(hash_bytes37(nullptr, 0), 314159u);
  const byte b80 = 0x80;
  EXPECT_EQ(hash_bytes37(&b80, 1), uint32(314159u * 37u - 128u));
  std::string text = "a longer text \xE9\xE8 than sixteen bytes, for the 8-step path";
  for (size_t n = 0; n <= text.size(); ++n)
    EXPECT_EQ(hash_text37(text.data(), int(n)), hash_bytes37(reinterpret_cast<const byte*>(text.data()), int(n)));
  EXPECT_LT(hash_mod_prime("abc", 3), 1000000007u);
  byte ref[8];
  make_file_reference(ref, 0x12345678, 0xABCD9876, 0x10005);
  const byte want[8] = {0x78, 0x56, 0x34, 0x12, 0x76, 0x98, 0x05, 0x00};
  EXPECT_EQ(std::memcmp(ref, want, 8), 0);
}
