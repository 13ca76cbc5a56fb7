// FILE header layouts (current and 3.0), torn sectors, the one kind rule
// (BAAD included), records read from an in-memory $MFT image and the cap of
// the per-cluster expansion. Crafted buffers are exact-size heap copies so
// that a read past them leaves the allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "ntfs/ntfs.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "util/le_bytes.h"

namespace {

// Builds FILE records byte by byte and checks how the ntfs code accepts, refuses and repairs them.
// file_record makes a sound record, file_record_v30 rearranges that one, and the tests then spoil
// a field or a sector tail. The layout, torn-sector and kind tests hand such buffers straight to
// the free functions, while the MemoryMft tests join records into an image and read them back
// through a volume. The last test needs no record and works on run lists alone. The tests share
// builders but no state, so they can run in any order.
void put16(std::vector<byte>& b, size_t o, uint32 v) { put_le16(&b[o], v); }
void put32(std::vector<byte>& b, size_t o, uint32 v) { put_le32(&b[o], v); }

// A FILE record of size bytes (current layout, array at 48, first attribute
// at 56), the number 0x0102 in every tail and distinct saved bytes.
std::vector<byte> file_record(uint32 size = 1024) {
  std::vector<byte> r(size, 0);
  std::memcpy(r.data(), "FILE", 4);
  // One entry for the sequence number plus one saved word per 512-byte sector: 1024 bytes give 3,
  // 4096 give 9.
  const uint32 count = size / 512 + 1;
  put16(r, MFT_REC_USA_OFF, 48);
  put16(r, MFT_REC_USA_COUNT, count);
  put16(r, MFT_REC_SEQUENCE, 1);
  put16(r, MFT_REC_FIRST_ATTR, 56);
  put16(r, MFT_REC_FLAGS, MFT_REC_FLAG_IN_USE);
  put32(r, MFT_REC_USED, 64);
  put32(r, MFT_REC_ALLOCATED, size);
  put16(r, 48, 0x0102);
  for (uint32 i = 1; i < count; ++i) {
    // Each saved word differs by sector, so a fixup that restores the wrong entry shows up: after
    // repair offset 510 must hold 0xA001 and offset 1022 must hold 0xA002.
    put16(r, 48 + 2 * i, 0xA000 + i);
    put16(r, i * 512 - 2, 0x0102);
  }
  put32(r, 56, 0xFFFFFFFF);
  return r;
}

// The same record in the 3.0 layout: the array moved to 42 (over the
// record-number field), nothing else changed.
std::vector<byte> file_record_v30(uint32 size = 1024) {
  std::vector<byte> r = file_record(size);
  const uint32 count = size / 512 + 1;
  // The array is copied out first because its old and new places overlap: with 3 entries it moves
  // from bytes 48-53 to 42-47.
  std::vector<byte> usa(r.begin() + 48, r.begin() + 48 + 2 * count);
  std::fill(r.begin() + 42, r.begin() + 48 + 2 * count, 0);
  std::copy(usa.begin(), usa.end(), r.begin() + 42);
  put16(r, MFT_REC_USA_OFF, 42);
  // Rounds the array's end up to a multiple of 8. With 3 entries it ends at 48, so first is 48 and
  // the attribute stays at 56; with 9 it ends at 60, so first is 64 and the end marker and used
  // size have to move too.
  const uint32 first = (42 + 2 * count + 7) & ~7u;
  if (first > 56) {  // 4096 bytes: the array reaches past 56
    put16(r, MFT_REC_FIRST_ATTR, first);
    put32(r, first, 0xFFFFFFFF);
    put32(r, MFT_REC_USED, first + 8);
  }
  return r;
}

// An exact-size heap copy of the first n bytes.
std::unique_ptr<byte[]> exact(const std::vector<byte>& b, size_t n) {
  std::unique_ptr<byte[]> p(new byte[n]);
  std::memcpy(p.get(), b.data(), n);
  return p;
}

// One header and what both checks must say of it. length is the number of bytes really allocated
// for the call, which may be less than the record; size_from_usa is 0 where the header is refused.
struct header_case {
  const char* what;
  std::vector<byte> record;
  uint32 length;
  bool valid;
  uint32 size_from_usa;
};

std::vector<header_case> header_cases() {
  std::vector<header_case> c;
  c.push_back({"current layout", file_record(), 1024, true, 1024});
  c.push_back({"current layout, 4096 bytes", file_record(4096), 4096, true, 4096});
  c.push_back({"3.0 layout", file_record_v30(), 1024, true, 1024});
  c.push_back({"3.0 layout, 4096 bytes", file_record_v30(4096), 4096, true, 4096});
  // The moved array fills bytes 42 to 47, so 48 bytes hold all of it. The size still comes out as
  // 1024, two sectors of 512, though only the header can be read.
  c.push_back({"3.0 layout, header only", file_record_v30(), 48, true, 1024});
  c.push_back({"47 readable bytes", file_record(), 47, false, 0});
  std::vector<byte> r = file_record();
  r[0] = 'X';
  c.push_back({"signature", r, 1024, false, 0});
  r = file_record();
  put16(r, MFT_REC_USA_OFF, 40);
  c.push_back({"array at 40", r, 1024, false, 0});
  r = file_record();
  // Ten entries would mean nine sectors, 4608 bytes, against an allocated size of 1024.
  put16(r, MFT_REC_USA_COUNT, 10);
  c.push_back({"count 10", r, 1024, false, 0});
  r = file_record();
  put16(r, MFT_REC_FIRST_ATTR, 80);
  c.push_back({"first attribute at 80", r, 1024, false, 0});
  r = file_record_v30();
  // Two entries cover one sector, 512 bytes, while the allocated size still says 1024. The next
  // case breaks the same agreement from the other side.
  put16(r, MFT_REC_USA_COUNT, 2);
  c.push_back({"3.0, count short of the allocated size", r, 1024, false, 0});
  r = file_record_v30();
  put32(r, MFT_REC_ALLOCATED, 4096);
  c.push_back({"3.0, allocated size beyond the count", r, 1024, false, 0});
  r = file_record_v30();
  put16(r, MFT_REC_USA_COUNT, 0);
  c.push_back({"3.0, count 0", r, 1024, false, 0});
  r = file_record_v30();
  put16(r, MFT_REC_FIRST_ATTR, 40);
  c.push_back({"3.0, first attribute inside the array", r, 1024, false, 0});
  r = file_record_v30();
  // 52 lies past the array's end at 48 but is not a multiple of 8, so this case tests alignment
  // and not overlap.
  put16(r, MFT_REC_FIRST_ATTR, 52);
  c.push_back({"3.0, first attribute not aligned", r, 1024, false, 0});
  return c;
}

TEST(RecordLayout, HeaderChecksOfBothLayouts) {
  for (const header_case& c : header_cases()) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<byte[]> b = exact(c.record, c.length);
    EXPECT_EQ(is_valid_file_record(b.get(), c.length), c.valid);
    EXPECT_EQ(mft_record_size_from_usa(b.get(), c.length), c.size_from_usa);
    // The forms without a length cannot know where the buffer ends, so they are called only when a
    // whole header is there; the 47-byte case would otherwise be read past its end.
    if (c.length >= MFT_HEADER_SIZE) {
      EXPECT_EQ(is_valid_file_record(b.get()), c.valid);
      EXPECT_EQ(mft_record_size_from_usa(b.get()), c.size_from_usa);
    }
  }
  EXPECT_FALSE(is_valid_file_record(nullptr, 1024));
}

TEST(RecordLayout, OldLayoutHasNoRecordNumberButFixesUp) {
  std::vector<byte> cur = file_record();
  put32(cur, MFT_REC_SELF, 77);
  ulong64 self = 0;
  EXPECT_TRUE(get_record_self_number(self, cur.data(), 1024));
  EXPECT_EQ(self, 77u);
  std::vector<byte> old = file_record_v30();
  // A nonzero start value shows that a refused call leaves the output untouched. In this layout
  // the array covers the record-number field, so reading it would give update-sequence bytes.
  self = 5;
  EXPECT_FALSE(get_record_self_number(self, old.data(), 1024));
  EXPECT_EQ(self, 5u);
  std::unique_ptr<byte[]> b = exact(old, 1024);
  int32 kind = 0;
  ASSERT_TRUE(apply_record_fixups(kind, b.get(), 1024, 512));
  EXPECT_EQ(kind, RECORD_KIND_FILE);
  EXPECT_EQ(le16_at(b.get() + 510), 0xA001u);
  EXPECT_EQ(le16_at(b.get() + 1022), 0xA002u);
}

TEST(RecordLayout, TornSectorIsNamed) {
  struct torn_case {
    const char* what;
    size_t tail;  // byte altered (0: none)
    uint32 count;
    bool torn;
    uint32 sector;
  } cases[] = {
      {"sound", 0, 3, false, 0},
      {"sector 0 torn", 510, 3, true, 0},
      {"sector 1 torn", 1022, 3, true, 1},
      {"count 0 protects nothing", 1022, 0, false, 0},
      {"array past the record", 0, 600, false, 0},
  };
  for (const torn_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<byte> r = file_record();
    if (c.tail) r[c.tail] ^= 0xFF;
    put16(r, MFT_REC_USA_COUNT, c.count);
    std::unique_ptr<byte[]> b = exact(r, 1024);
    // 99 is no sector of a 1024-byte record, so a match with 0 or 1 below proves that the call set
    // it.
    uint32 sector = 99;
    EXPECT_EQ(torn_sector(b.get(), 1024, sector), c.torn);
    if (c.torn) {
      EXPECT_EQ(sector, c.sector);
    }
    // The two checks differ for an array that cannot fit: 600 entries from offset 48 would end at
    // 1248, past 1024. No sector can be named as torn, yet the tails do not count as matching.
    // With count 0 there is nothing to compare, so they do match.
    EXPECT_EQ(sector_tails_match(b.get(), 1024), !c.torn && c.count != 600);
  }
}

// One kind rule for every reader: BAAD needs its array inside the 64-byte
// header area and at most 10 entries.
TEST(RecordLayout, KindRuleForBaadRecords) {
  struct kind_case {
    const char* sig;
    uint32 usa_offset, count;
    int32 kind;
    bool fixed;
  } cases[] = {
      {"BAAD", 48, 3, RECORD_KIND_BAAD, true},  {"BAAD", 64, 3, RECORD_KIND_BAAD, true},
      {"BAAD", 66, 3, RECORD_KIND_NONE, false}, {"BAAD", 48, 11, RECORD_KIND_NONE, false},
      {"INDX", 40, 3, RECORD_KIND_INDX, true},  {"RCRD", 48, 3, RECORD_KIND_NONE, false},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(std::string(c.sig) + " " + std::to_string(c.usa_offset) + " " + std::to_string(c.count));
    // With the record zeroed, the sequence number and both sector tails are 0 and agree, so the
    // outcome depends on signature, offset and count and not on a torn sector.
    std::vector<byte> r(1024, 0);
    std::memcpy(r.data(), c.sig, 4);
    put16(r, 4, c.usa_offset);
    put16(r, 6, c.count);
    std::unique_ptr<byte[]> b = exact(r, 1024);
    EXPECT_EQ(record_kind_of(b.get(), 1024), c.kind);
    int32 kind = -1;
    EXPECT_EQ(apply_record_fixups(kind, b.get(), 1024, 512), c.fixed);
    // A refused BAAD record still reports its kind.
    EXPECT_EQ(kind, std::strcmp(c.sig, "BAAD") == 0 ? RECORD_KIND_BAAD : c.kind);
  }
  // Seven bytes hold the signature but only half of the count word at offset 6, so the kind cannot
  // be decided.
  std::unique_ptr<byte[]> short_header = exact(file_record(), 7);
  EXPECT_EQ(record_kind_of(short_header.get(), 7), RECORD_KIND_NONE);
}

// Each record carries its own index as record number, so a read can be checked for the right slot.
// The extra bytes follow the last record and stand for a partial slot.
byte_array image_of(uint32 records, uint32 extra = 0) {
  byte_array img;
  for (uint32 n = 0; n < records; ++n) {
    std::vector<byte> r = file_record();
    put32(r, MFT_REC_SELF, n);
    img.insert(img.end(), r.begin(), r.end());
  }
  img.insert(img.end(), extra, 0x46);
  return img;
}

TEST(MemoryMft, RecordsPastTheImageAreRefused) {
  struct bound_case {
    uint32 records, extra;
    ulong64 inode;
    bool ok;
  } cases[] = {
      {5, 0, 0, true},  {5, 0, 4, true},           {5, 0, 5, false},          {5, 512, 5, false},
      {5, 0, 6, false}, {5, 0, 1ull << 40, false}, {5, 0, 1ull << 48, false},
  };
  for (const bound_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + "+" + std::to_string(c.extra) + " #" + std::to_string(c.inode));
    crafted::memory_volume v;
    ASSERT_TRUE(v.set_memory_mft(image_of(c.records, c.extra)));
    EXPECT_EQ(v.m_record_count, c.records);
    byte_array rec;
    ulong64 pos = 0;
    EXPECT_EQ(v.read_file_record(c.inode, rec, pos), c.ok);
    if (c.ok) {
      EXPECT_EQ(rec.size(), 1024u);
      EXPECT_EQ(le32_at(rec.data() + MFT_REC_SELF), uint32(c.inode));
      EXPECT_EQ(le16_at(rec.data() + 510), 0xA001u);  // fixed up
    } else {
      EXPECT_TRUE(rec.empty());
    }
  }
  crafted::memory_volume small;
  EXPECT_FALSE(small.set_memory_mft(image_of(4)));  // 4096 bytes or fewer
  EXPECT_FALSE(small.m_use_memory_mft);
}

// Compares three ways to get a record: into a byte_array, into a buffer the call allocates (last
// argument true), and into the caller's buffer (false), where len gives its capacity on entry.
TEST(MemoryMft, EntryPointFormsMatchTheOwnedForm) {
  crafted::memory_volume v;
  ASSERT_TRUE(v.set_memory_mft(image_of(6)));
  byte_array owned;
  ulong64 pos = 0;
  ASSERT_TRUE(v.read_file_record(3, owned, pos));
  EXPECT_EQ(pos, 3072u);
  byte* alloc = nullptr;
  uint32 len = 0;
  ASSERT_TRUE(v.read_file_record(3, alloc, pos, len, true));
  // The caller owns the allocated buffer. It is taken over before the next ASSERT, which could
  // return early and leak it, and before alloc is reused further down.
  std::unique_ptr<byte[]> hold(alloc);
  ASSERT_EQ(len, 1024u);
  EXPECT_EQ(std::vector<byte>(alloc, alloc + len), std::vector<byte>(owned.begin(), owned.end()));
  std::unique_ptr<byte[]> into(new byte[1024]);
  byte* p = into.get();
  len = 1024;
  ASSERT_TRUE(v.read_file_record(3, p, pos, len, false));
  EXPECT_EQ(std::vector<byte>(p, p + len), std::vector<byte>(owned.begin(), owned.end()));
  len = 1023;  // too small a buffer
  EXPECT_FALSE(v.read_file_record(3, p, pos, len, false));
  // Starts from a non-null pointer, so the null check after the refused read proves that the call
  // cleared it. The old buffer stays owned by hold.
  alloc = reinterpret_cast<byte*>(&len);
  EXPECT_FALSE(v.read_file_record(9, alloc, pos, len, true));
  EXPECT_EQ(alloc, nullptr);
  v.drop_memory_mft();
  EXPECT_FALSE(v.read_file_record(3, owned, pos));  // no source left
}

// A torn sector, or an update sequence that protects nothing, leaves a
// slot without a readable record: not read, and named in the log.
TEST(MemoryMft, TornRecordsAreRefusedAndNamed) {
  byte_array img = image_of(6);
  // Record n starts at n * 1024, so this is byte 3070 of the image, inside the last word of record
  // 2.
  img[2 * 1024 + 1022] ^= 0x55;            // record 2: tail of sector 1
  put_le16(img.data() + 4 * 1024 + 6, 0);  // record 4: count 0
  img[5 * 1024 + 510] ^= 0x55;             // record 5: tail of sector 0
  crafted::memory_volume v;
  crafted::captured_log log;
  // The log is attached before any record is read, so that every refusal in the loop is captured.
  v.m_log = &log.m_params;
  ASSERT_TRUE(v.set_memory_mft(img));
  for (ulong64 n = 0; n < 6; ++n) {
    byte_array rec;
    ulong64 pos;
    EXPECT_EQ(v.read_file_record(n, rec, pos), n != 2 && n != 4 && n != 5) << n;
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("info: record 2: sector 1 does not end with the update sequence number"), std::string::npos)
      << text;
  EXPECT_NE(text.find("info: record 4: update sequence count 0 protects no sector"), std::string::npos) << text;
  EXPECT_NE(text.find("info: record 5: sector 0 does not end"), std::string::npos) << text;
  // Sound records must not be named; the colon keeps the search from matching a longer number that
  // starts with the same digit.
  EXPECT_EQ(text.find("record 1:"), std::string::npos) << text;
  EXPECT_EQ(text.find("record 3:"), std::string::npos) << text;
}

// Six bytes of mapping pairs claim 16,777,215 clusters: the per-cluster list
// refuses them rather than building 512 MiB of entries.
TEST(ClusterList, ExpansionIsCapped) {
  data_run_list runs;
  runs.push_back(data_run(0x40, 0x40, 0xFFFFFF, 0, 0x80, false, "", false));
  std::vector<cluster_run> list;
  EXPECT_FALSE(run_list_to_cluster_list(runs, list));
  EXPECT_TRUE(list.empty());
  data_run_list at_cap;
  at_cap.push_back(data_run(0x40, 0x40, uint32(RUN_LIST_MAX_EXPANDED - 1), 0, 0x80, false, "", false));
  // The second run starts where the first ends and adds one cluster, so the total is exactly
  // RUN_LIST_MAX_EXPANDED, which is still accepted. The cap applies to the sum over the runs, not
  // to a single run.
  at_cap.push_back(data_run(0, 0, 1, RUN_LIST_MAX_EXPANDED - 1, 0x80, false, "", true));
  ASSERT_TRUE(run_list_to_cluster_list(at_cap, list));
  EXPECT_EQ(list.size(), RUN_LIST_MAX_EXPANDED);
  // One more cluster takes the total to one past the cap, though neither run alone exceeds it.
  at_cap.back().cluster_count = 2;
  list.clear();
  EXPECT_FALSE(run_list_to_cluster_list(at_cap, list));
}

}  // namespace
