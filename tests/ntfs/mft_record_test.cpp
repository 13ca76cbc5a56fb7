// Record checks, update-sequence fix-ups and re-protection, references,
// bitmaps, bounded attribute walks and the parse of crafted records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "util/le_bytes.h"
#include "ntfs/ntfs.h"

namespace {

void put16(std::vector<byte>& b, size_t o, uint32 v) { put_le16(&b[o], v); }
void put32(std::vector<byte>& b, size_t o, uint32 v) { put_le32(&b[o], v); }

// A FILE record of size bytes with update-sequence count size/512 + 1, the
// number 0x0102 in the tails and distinct saved bytes in the array.
std::vector<byte> file_record(uint32 size = 1024, uint32 first_attr = 56) {
  std::vector<byte> r(size, 0);
  std::memcpy(r.data(), "FILE", 4);
  uint32 count = size / 512 + 1;
  put16(r, 4, 48);
  put16(r, 6, count);
  put16(r, 0x10, 3);
  put16(r, 0x12, 1);
  put16(r, 0x14, first_attr);
  put16(r, 0x16, 1);
  put32(r, 0x18, first_attr + 8);
  put32(r, 0x1C, size);
  put16(r, 48, 0x0102);
  for (uint32 i = 1; i < count; ++i) {
    put16(r, 48 + 2 * i, 0xA000 + i);
    put16(r, i * 512 - 2, 0x0102);
  }
  put32(r, first_attr, 0xFFFFFFFF);
  return r;
}

// Appends an attribute at the record's end marker and moves the marker.
size_t add_attribute(std::vector<byte>& r, const std::vector<byte>& attr) {
  size_t at = le32_at(&r[0x18]) - 8;
  std::memcpy(&r[at], attr.data(), attr.size());
  put32(r, at + attr.size(), 0xFFFFFFFF);
  put32(r, 0x18, uint32(at + attr.size() + 8));
  return at;
}

std::vector<byte> resident(uint32 type, const std::vector<byte>& value, uint32 name_units = 0) {
  uint32 value_off = 24 + ((name_units * 2 + 7) & ~7u);
  std::vector<byte> a((value_off + value.size() + 7) & ~size_t(7), 0);
  put32(a, 0, type);
  put32(a, 4, uint32(a.size()));
  a[9] = byte(name_units);
  put16(a, 10, 24);
  for (uint32 i = 0; i < name_units; ++i) put16(a, 24 + 2 * i, 'a' + i);
  put32(a, 16, uint32(value.size()));
  put16(a, 20, value_off);
  if (!value.empty()) std::memcpy(&a[value_off], value.data(), value.size());
  return a;
}

std::vector<byte> non_resident(uint32 type, ulong64 data_size, const std::vector<byte>& pairs) {
  std::vector<byte> a((64 + pairs.size() + 1 + 7) & ~size_t(7), 0);
  put32(a, 0, type);
  put32(a, 4, uint32(a.size()));
  a[8] = 1;
  put16(a, 32, 64);
  put_le32(&a[40], uint32(data_size + 4095) & ~4095u);
  put_le32(&a[48], uint32(data_size));
  put_le32(&a[56], uint32(data_size));
  std::memcpy(&a[64], pairs.data(), pairs.size());
  return a;
}

std::vector<byte> file_name_value(const char* name, ulong64 size) {
  std::vector<byte> v(66 + 2 * std::strlen(name), 0);
  put_le32(&v[48], uint32(size));
  v[64] = byte(std::strlen(name));
  for (size_t i = 0; name[i]; ++i) put16(v, 66 + 2 * i, byte(name[i]));
  return v;
}

// A volume with geometry but no source, for parsing records in memory.
struct memory_volume : CNtfs {
  memory_volume() {
    m_cluster_size = 4096;
    m_mft_record_size = 1024;
    m_bytes_per_record = 1024;
    put_le16(m_boot.m_bytes + 11, 512);
  }
};

TEST(MftRecord, HeaderChecksAndSizes) {
  std::vector<byte> r = file_record();
  EXPECT_TRUE(is_valid_file_record(r.data(), 1024));
  EXPECT_EQ(mft_record_size_from_usa(r.data()), 1024u);
  std::vector<byte> big = file_record(4096);
  EXPECT_EQ(mft_record_size_from_usa(big.data()), 4096u);
  put16(r, 4, 40);
  EXPECT_FALSE(is_valid_file_record(r.data(), 1024));
  EXPECT_EQ(mft_record_size_from_usa(r.data()), 0u);
  EXPECT_FALSE(is_valid_file_record(r.data(), 40));
  ulong64 self = 0;
  std::vector<byte> s = file_record();
  put32(s, 0x2C, 77);
  EXPECT_TRUE(get_record_self_number(self, s.data(), 1024));
  EXPECT_EQ(self, 77u);
  EXPECT_FALSE(get_record_self_number(self, s.data(), 47));
}

TEST(MftRecord, FixupsRestoreTheSectorTails) {
  std::vector<byte> r = file_record();
  int32 kind = -1;
  ASSERT_TRUE(apply_record_fixups(kind, r.data(), 1024, 512));
  EXPECT_EQ(kind, RECORD_KIND_FILE);
  EXPECT_EQ(le16_at(&r[510]), 0xA001);
  EXPECT_EQ(le16_at(&r[1022]), 0xA002);
  // Only the strides the length covers.
  std::vector<byte> half = file_record();
  ASSERT_TRUE(restore_sector_tails(half.data(), 512));
  EXPECT_EQ(le16_at(&half[510]), 0xA001);
  EXPECT_EQ(le16_at(&half[1022]), 0x0102);
  // 4096-byte records use 512-byte strides whatever the sector size.
  std::vector<byte> big = file_record(4096, 72);
  ASSERT_TRUE(apply_record_fixups(kind, big.data(), 4096, 4096));
  for (uint32 i = 1; i <= 8; ++i) EXPECT_EQ(le16_at(&big[i * 512 - 2]), 0xA000 + i);
}

TEST(MftRecord, FixupKindsAndRefusals) {
  struct row {
    const char* sig;
    uint32 count;
    int32 length;
    bool ok;
    int32 kind;
  } rows[] = {
      {"BAAD", 11, 1024, false, RECORD_KIND_BAAD}, {"BAAD", 3, 1024, true, RECORD_KIND_BAAD},
      {"FILE", 3, 1000, false, RECORD_KIND_NONE},  {"INDX", 3, 1024, true, RECORD_KIND_INDX},
      {"XXXX", 3, 1024, false, RECORD_KIND_NONE},  {"INDX", 300, 1024, false, RECORD_KIND_INDX},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(std::string(w.sig) + " " + std::to_string(w.count));
    std::vector<byte> r = file_record();
    std::memcpy(r.data(), w.sig, 4);
    put16(r, 6, w.count);
    int32 kind = -1;
    EXPECT_EQ(apply_record_fixups(kind, r.data(), w.length, 512), w.ok);
    EXPECT_EQ(kind, w.kind);
  }
  int32 kind;
  EXPECT_FALSE(apply_record_fixups(kind, nullptr, 1024, 512));
  std::vector<byte> r = file_record();
  EXPECT_TRUE(apply_fixups_512(r.data(), 1024));
  EXPECT_FALSE(apply_fixups_512(r.data(), 0));
}

TEST(MftRecord, ProtectingUsesTheNextSequenceNumber) {
  std::vector<byte> r = file_record();
  ASSERT_TRUE(restore_sector_tails(r.data(), 1024));
  std::vector<byte> plain = r;
  ASSERT_TRUE(protect_record(r.data(), 1024));
  EXPECT_EQ(le16_at(&r[48]), 0x0103);
  EXPECT_EQ(le16_at(&r[510]), 0x0103);
  EXPECT_EQ(le16_at(&r[1022]), 0x0103);
  EXPECT_TRUE(sector_tails_match(r.data(), 1024));
  ASSERT_TRUE(restore_sector_tails(r.data(), 1024));
  r[48] = plain[48];
  EXPECT_EQ(r, plain);
  std::vector<byte> wrap = file_record();
  put16(wrap, 48, 0xFFFF);
  ASSERT_TRUE(protect_record(wrap.data(), 1024));
  EXPECT_EQ(le16_at(&wrap[48]), 1);
  EXPECT_FALSE(protect_record(wrap.data(), 512));  // length must match the array
}

TEST(MftRecord, ReferencesAndBitmaps) {
  mft_ref ref;
  ref.set(0x0005000000000020ull);
  byte bytes[8];
  ref.to_bytes(bytes);
  const byte want[8] = {0x20, 0, 0, 0, 0, 0, 5, 0};
  EXPECT_EQ(0, std::memcmp(bytes, want, 8));
  ushort16 top, mid;
  ulong64 low;
  split_reference_fields(top, mid, low, 0x12345678, 0xABCD1234);
  EXPECT_EQ(low, 0x123412345678ull);
  EXPECT_EQ(mid, 0xD);
  EXPECT_EQ(top, 0xABC);
  const byte two[2] = {0, 0x80};
  EXPECT_TRUE(test_bitmap_bit(two, 2, 15));
  EXPECT_FALSE(test_bitmap_bit(two, 2, 16));
  std::vector<byte> bm(512, 0);
  bm[2] = 0x08;
  EXPECT_EQ(last_set_bit(bm.data(), 512), 19u);
  EXPECT_EQ(last_set_bit(bm.data(), 511), 0u);
}

TEST(AttributeWalk, BoundedByUsedSizeAndNamesCompareWhole) {
  std::vector<byte> r = file_record();
  add_attribute(r, resident(0x10, std::vector<byte>(72, 0)));
  size_t idx = add_attribute(r, resident(0xA0 - 0x10, std::vector<byte>(16, 0), 4));  // $INDEX_ROOT "abcd"
  const byte* c = nullptr;
  EXPECT_TRUE(find_attribute(r.data(), 0x90, c, 1024));
  EXPECT_EQ(size_t(c - r.data()), idx);
  std::vector<ushort16> abc = {'a', 'b', 'c'}, abcd = {'a', 'b', 'c', 'd', 0};
  EXPECT_FALSE(find_named_attribute(r.data(), 0x90, c, abc, 1024));
  EXPECT_TRUE(find_named_attribute(r.data(), 0x90, c, abcd, 1024));
  // A length beyond the used size ends the walk.
  put32(r, idx + 4, 2000);
  EXPECT_FALSE(find_attribute(r.data(), 0x90, c, 1024));
  // A chain of attributes that would step past the buffer.
  std::vector<byte> chain = file_record();
  put32(chain, 0x18, 1024);
  for (size_t at = 56; at + 200 <= 1024; at += 200) {
    put32(chain, at, 0x40);
    put32(chain, at + 4, 200);
  }
  put32(chain, 856, 0x40);
  put32(chain, 860, 900);
  EXPECT_FALSE(find_attribute(chain.data(), 0x80, c, 1024));
  // List entries: whole-name comparison.
  std::vector<byte> list(64, 0);
  put32(list, 0, 0x90);
  put16(list, 4, 32);
  list[6] = 4;
  list[7] = 24;
  for (int i = 0; i < 4; ++i) put16(list, 24 + 2 * i, 'a' + i);
  put32(list, 32, 0xFFFFFFFF);
  const byte* e = list.data();
  long64 left = 64;
  EXPECT_FALSE(find_named_list_entry(e, left, 0x90, abc));
  e = list.data();
  left = 64;
  EXPECT_TRUE(find_named_list_entry(e, left, 0x90, abcd));
}

TEST(RecordParse, DataSizeStreamsAndShortStandardInformation) {
  memory_volume v;
  std::vector<byte> r = file_record();
  add_attribute(r, resident(0x10, std::vector<byte>(48, 0)));  // NTFS 1.2: no security id
  add_attribute(r, resident(0x30, file_name_value("x.bin", 4096)));
  add_attribute(r, non_resident(0x80, 5000, {0x11, 0x02, 0x10}));
  std::vector<byte> named = resident(0x80, {'z', 'o', 'n', 'e'}, 3);
  add_attribute(r, named);
  INODE_STATS st;
  v.parse_file_record(r.data(), st, 70, false, 1024);
  EXPECT_EQ(st.m_name, "x.bin");
  EXPECT_EQ(st.m_data_size, 5000u);  // the $DATA size, not the stale $FILE_NAME one
  ASSERT_EQ(st.m_data_runs.size(), 1u);
  EXPECT_EQ(st.m_data_runs[0].lcn, 0x10u);
  EXPECT_EQ(st.m_data_runs[0].cluster_count, 2u);
  ASSERT_EQ(st.m_named_streams.size(), 1u);
  EXPECT_EQ(st.m_named_streams[0].m_name, "abc");
  EXPECT_EQ(st.m_named_streams[0].m_data_size, 4u);
  EXPECT_EQ(v.m_security_state, 0);  // nothing loaded while parsing
  // Without $DATA the $FILE_NAME size stands.
  std::vector<byte> d = file_record();
  add_attribute(d, resident(0x30, file_name_value("dir", 123)));
  v.parse_file_record(d.data(), st, 71, false, 1024);
  EXPECT_EQ(st.m_data_size, 123u);
  EXPECT_TRUE(st.m_data_runs.empty());
}

// Crafted records: every one parses to a false result or a partial summary
// without touching memory outside the record (ASan watches the reads).
TEST(RecordParse, CraftedRecordsNeverOverrun) {
  memory_volume v;
  struct craft {
    const char* what;
    void (*make)(std::vector<byte>&);
  } crafts[] = {
      {"first attribute at the end",
       [](std::vector<byte>& r) {
         put16(r, 0x14, 1020);
         put32(r, 0x18, 1024);
       }},
      {"used size beyond the buffer", [](std::vector<byte>& r) { put32(r, 0x18, 0xFFFFFFF0); }},
      {"attribute length 0",
       [](std::vector<byte>& r) {
         put32(r, 56, 0x80);
         put32(r, 60, 0);
       }},
      {"length past used size",
       [](std::vector<byte>& r) {
         put32(r, 56, 0x80);
         put32(r, 60, 0x7FFFFFF0);
       }},
      {"name past attribute",
       [](std::vector<byte>& r) {
         put32(r, 56, 0x80);
         put32(r, 60, 32);
         r[65] = 200;
         put16(r, 66, 24);
         put32(r, 0x18, 200);
       }},
      {"value past attribute",
       [](std::vector<byte>& r) {
         put32(r, 56, 0x30);
         put32(r, 60, 32);
         put32(r, 72, 5000);
         put16(r, 76, 24);
         put32(r, 0x18, 200);
       }},
      {"mapping pairs past attribute",
       [](std::vector<byte>& r) {
         put32(r, 56, 0x80);
         put32(r, 60, 72);
         r[64] = 1;
         put16(r, 88, 900);
         put32(r, 0x18, 200);
       }},
      {"runs running off",
       [](std::vector<byte>& r) {
         put32(r, 56, 0x80);
         put32(r, 60, 72);
         r[64] = 1;
         put16(r, 88, 64);
         r[120] = 0x48;
         put32(r, 0x18, 200);
       }},
      {"resident list with runaway entries",
       [](std::vector<byte>& r) {
         put32(r, 56, 0x20);
         put32(r, 60, 64);
         put32(r, 72, 40);
         put16(r, 76, 24);
         put32(r, 80, 0x80);
         put16(r, 84, 0xFFFF);
         put32(r, 0x18, 200);
       }},
      {"short $FILE_NAME",
       [](std::vector<byte>& r) {
         put32(r, 56, 0x30);
         put32(r, 60, 32);
         put32(r, 72, 8);
         put16(r, 76, 24);
         put32(r, 0x18, 200);
       }},
  };
  for (const craft& c : crafts) {
    SCOPED_TRACE(c.what);
    std::vector<byte> r = file_record();
    c.make(r);
    byte* heap = new byte[r.size()];
    std::memcpy(heap, r.data(), r.size());
    INODE_STATS st;
    EXPECT_TRUE(v.parse_file_record(heap, st, 9, false, uint32(r.size())));
    std::set<std::wstring> names;
    ulong64 parent;
    collect_stream_names(heap, uint32(r.size()), names, parent);
    const byte* cur = nullptr;
    for (uint32 t = 0x10; t <= 0x100; t += 0x10) find_attribute(heap, t, cur, uint32(r.size()));
    attrib_info info;
    if (find_attribute(heap, 0x80, cur, uint32(r.size())))
      parse_attribute_info(info, 9, 9, cur, uint32(r.size() - (cur - heap)));
    delete[] heap;
  }
}

TEST(VolumeGeometry, RefusesBadBootSectors) {
  struct row {
    const char* what;
    uint32 bps, spc;
    int cpr;
    bool ok;
  } rows[] = {
      {"normal", 512, 8, -10, true},
      {"0 bytes per sector", 0, 8, -10, false},
      {"0 sectors per cluster", 512, 0, -10, false},
      {"odd sector size", 520, 8, -10, false},
      {"8 KiB sectors", 8192, 1, -10, false},
      {"record of 2^31", 512, 8, -31, false},
      {"record of 128", 512, 8, -7, false},
      {"2 clusters per record", 512, 8, 2, true},
      {"record of 64 clusters", 512, 8, 64, false},
      {"4 MiB clusters", 512, 0xF3, -10, false},
      {"2 MiB clusters", 512, 0xF4, -10, true},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    CNtfs v;
    std::memcpy(v.m_boot.m_bytes + 3, "NTFS    ", 8);
    put_le16(v.m_boot.m_bytes + 11, w.bps);
    v.m_boot.m_bytes[13] = byte(w.spc);
    put_le32(v.m_boot.m_bytes + 40, 0x100000);
    put_le32(v.m_boot.m_bytes + 48, 4);
    v.m_boot.m_bytes[64] = byte(w.cpr);
    EXPECT_EQ(v.set_geometry_from_boot(), w.ok);
  }
  CNtfs v;
  std::memcpy(v.m_boot.m_bytes + 3, "NTFSX   ", 8);
  put_le16(v.m_boot.m_bytes + 11, 512);
  v.m_boot.m_bytes[13] = 8;
  EXPECT_FALSE(v.set_geometry_from_boot());
  EXPECT_EQ(ntfs_source_kind_of(L"C:"), NTFS_SOURCE_DRIVE_LETTER);
  EXPECT_EQ(ntfs_source_kind_of(L"C:\\"), NTFS_SOURCE_DRIVE_LETTER);
  EXPECT_EQ(ntfs_source_kind_of(L"C:\\x.img"), NTFS_SOURCE_IMAGE);
  EXPECT_EQ(ntfs_source_kind_of(L"\\\\.\\PhysicalDrive0"), NTFS_SOURCE_DEVICE);
  CNtfs* out = nullptr;
  EXPECT_FALSE(open_ntfs_on_device_path(L"plain.img", 0, out, false));
  EXPECT_FALSE(open_ntfs_from_source(L"", 0, out, false));
  EXPECT_EQ(out, nullptr);
}

}  // namespace
