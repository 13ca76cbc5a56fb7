// Record checks, update-sequence fix-ups and re-protection, references,
// bitmaps, bounded attribute walks and the parse of crafted records.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "util/le_bytes.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/crafted_records.h"

using namespace crafted;

namespace {

TEST(MftRecord, HeaderChecksAndSizes) {
  std::vector<byte> r = file_record();
  EXPECT_TRUE(is_valid_file_record(r.data(), 1024));
  // The array holds one sequence number and one saved tail per 512 bytes, so the size is (entries
  // - 1) * 512: 3 entries give 1024, and 9 give 4096.
  EXPECT_EQ(mft_record_size_from_usa(r.data()), 1024u);
  std::vector<byte> big = file_record(4096);
  EXPECT_EQ(mft_record_size_from_usa(big.data()), 4096u);
  // An array offset of 40 lies inside the fixed header; the validity check refuses it and the size
  // is told as 0.
  put16(r, 4, 40);
  EXPECT_FALSE(is_valid_file_record(r.data(), 1024));
  EXPECT_EQ(mft_record_size_from_usa(r.data()), 0u);
  EXPECT_FALSE(is_valid_file_record(r.data(), 40));
  ulong64 self = 0;
  std::vector<byte> s = file_record();
  // The record's own number is the 4 bytes at 0x2C, which end at byte 48. That is why a length of
  // 47 is refused below.
  put32(s, 0x2C, 77);
  EXPECT_TRUE(get_record_self_number(self, s.data(), 1024));
  EXPECT_EQ(self, 77u);
  EXPECT_FALSE(get_record_self_number(self, s.data(), 47));
}

TEST(MftRecord, FixupsRestoreTheSectorTails) {
  std::vector<byte> r = file_record();
  int32 kind = -1;
  // The crafted record has the sequence number 0x0102 in both sector tails and keeps the real
  // tails, 0xA001 and 0xA002, in its array. The fix-ups must bring those back to offsets 510 and
  // 1022.
  ASSERT_TRUE(apply_record_fixups(kind, r.data(), 1024, 512));
  EXPECT_EQ(kind, RECORD_KIND_FILE);
  EXPECT_EQ(le16_at(&r[510]), 0xA001);
  EXPECT_EQ(le16_at(&r[1022]), 0xA002);
  // Only the strides the length covers.
  std::vector<byte> half = file_record();
  ASSERT_TRUE(restore_sector_tails(half.data(), 512));
  EXPECT_EQ(le16_at(&half[510]), 0xA001);
  // 0x0102 is the sequence number, still in place because the second stride lies past the given
  // length.
  EXPECT_EQ(le16_at(&half[1022]), 0x0102);
  // 4096-byte records use 512-byte strides whatever the sector size.
  std::vector<byte> big = file_record(4096, 72);
  ASSERT_TRUE(apply_record_fixups(kind, big.data(), 4096, 4096));
  for (uint32 i = 1; i <= 8; ++i) EXPECT_EQ(le16_at(&big[i * 512 - 2]), 0xA000 + i);
}

// The kind is reported even when the fix-ups are refused, so a caller can tell a bad INDX record
// from an unknown signature. The exception is a length that is no multiple of 512: 1000 gives
// RECORD_KIND_NONE although the signature is FILE. A count is refused when it stands for more
// strides than the record has, as 11 entries mean 10 strides against the 2 in 1024 bytes.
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
    // Starts at a value no row expects, so the check below also proves that the call sets the kind
    // when it refuses.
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

TEST(MftRecord, FixableFileRecordIsTheVerdictOfTheFixups) {
  // Header fields changed, and the length given: the read-only check says
  // what applying the fix-ups to a FILE record says, and leaves the bytes.
  struct row {
    // The array may cover fewer strides than the length, even none (counts 0 and 1), but not more:
    // 4 entries mean 3 strides against the 2 in 1024 bytes. It must also lie inside the record: at
    // 1020, 3 entries would end at 1026. An offset of 42 is accepted for a 1024-byte record and
    // refused for a 4096-byte one.
    uint32 usa_offset, count, length, record;
    bool fixable;
  } rows[] = {
      {48, 3, 1024, 1024, true},  {48, 0, 1024, 1024, true},  {48, 1, 1024, 1024, true},    {48, 4, 1024, 1024, false},
      {48, 3, 1023, 1024, false}, {48, 3, 1000, 1024, false}, {48, 9, 4096, 4096, true},    {48, 10, 4096, 4096, false},
      {42, 3, 1024, 1024, true},  {40, 3, 1024, 1024, false}, {1020, 3, 1024, 1024, false}, {48, 9, 2048, 4096, false},
      {48, 3, 0, 1024, false},    {42, 9, 4096, 4096, false},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(std::to_string(w.usa_offset) + " " + std::to_string(w.count) + " " + std::to_string(w.length));
    std::vector<byte> r = file_record(w.record);
    put16(r, 4, w.usa_offset);
    put16(r, 6, w.count);
    const std::vector<byte> before = r;
    // The read-only check has to run first, because apply_record_fixups below changes the bytes it
    // would judge.
    EXPECT_EQ(fixable_file_record(r.data(), w.length), w.fixable);
    EXPECT_EQ(r, before);
    int32 kind = -1;
    // The kind is part of the comparison because the fix-ups also accept INDX and BAAD records,
    // while fixable_file_record says yes to FILE alone.
    EXPECT_EQ(apply_record_fixups(kind, r.data(), int32(w.length), 512) && kind == RECORD_KIND_FILE, w.fixable);
  }
  EXPECT_FALSE(fixable_file_record(nullptr, 1024));
  std::vector<byte> indx = file_record();
  std::memcpy(indx.data(), "INDX", 4);
  EXPECT_FALSE(fixable_file_record(indx.data(), 1024));
}

TEST(MftRecord, ProtectingUsesTheNextSequenceNumber) {
  std::vector<byte> r = file_record();
  // Protecting saves the current sector tails into the array, so the record must be in its plain
  // form first; otherwise the old sequence number would be saved as data.
  ASSERT_TRUE(restore_sector_tails(r.data(), 1024));
  std::vector<byte> plain = r;
  // The sequence number goes from 0x0102 to 0x0103 and is written over both sector tails, after
  // their real bytes went into the array.
  ASSERT_TRUE(protect_record(r.data(), 1024));
  EXPECT_EQ(le16_at(&r[48]), 0x0103);
  EXPECT_EQ(le16_at(&r[510]), 0x0103);
  EXPECT_EQ(le16_at(&r[1022]), 0x0103);
  EXPECT_TRUE(sector_tails_match(r.data(), 1024));
  ASSERT_TRUE(restore_sector_tails(r.data(), 1024));
  // After the round trip only the sequence number differs, and only in its low byte (0x03 against
  // 0x02), so putting back one byte makes the records equal.
  r[48] = plain[48];
  EXPECT_EQ(r, plain);
  std::vector<byte> wrap = file_record();
  put16(wrap, 48, 0xFFFF);
  ASSERT_TRUE(protect_record(wrap.data(), 1024));
  // After 0xFFFF the number goes on at 1; 0 is skipped.
  EXPECT_EQ(le16_at(&wrap[48]), 1);
  EXPECT_FALSE(protect_record(wrap.data(), 512));  // length must match the array
}

TEST(MftRecord, ReferencesAndBitmaps) {
  mft_ref ref;
  // The low 48 bits are the record number (0x20), the high 16 the sequence number (5), stored
  // little-endian.
  ref.set(0x0005000000000020ull);
  byte bytes[8];
  ref.to_bytes(bytes);
  const byte want[8] = {0x20, 0, 0, 0, 0, 0, 5, 0};
  EXPECT_EQ(0, std::memcmp(bytes, want, 8));
  ushort16 top, mid;
  ulong64 low;
  // The low 16 bits of the second word extend the first to 48 bits: 0x1234 and 0x12345678 give
  // 0x123412345678. Its remaining 0xABCD is split into the next 4 bits, 0xD, and the top 12,
  // 0xABC.
  split_reference_fields(top, mid, low, 0x12345678, 0xABCD1234);
  EXPECT_EQ(low, 0x123412345678ull);
  EXPECT_EQ(mid, 0xD);
  EXPECT_EQ(top, 0xABC);
  const byte two[2] = {0, 0x80};
  // Bit 15 is the top bit of byte 1, the last one that two bytes hold; bit 16 lies past the given
  // size and reads as clear.
  EXPECT_TRUE(test_bitmap_bit(two, 2, 15));
  EXPECT_FALSE(test_bitmap_bit(two, 2, 16));
  std::vector<byte> bm(512, 0);
  bm[2] = 0x08;
  // Byte 2, bit 3: 2 * 8 + 3 = 19. With a length of 511 the answer is 0 although the set bit lies
  // within it, so a result of 0 does not prove that bit 0 is set.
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
  // The stored name is "abcd". "abc" is only a prefix and must not match, while the terminating 0
  // of the second name is not counted as part of it.
  std::vector<ushort16> abc = {'a', 'b', 'c'}, abcd = {'a', 'b', 'c', 'd', 0};
  EXPECT_FALSE(find_named_attribute(r.data(), 0x90, c, abc, 1024));
  EXPECT_TRUE(find_named_attribute(r.data(), 0x90, c, abcd, 1024));
  // A length beyond the used size ends the walk.
  put32(r, idx + 4, 2000);
  EXPECT_FALSE(find_attribute(r.data(), 0x90, c, 1024));
  // A chain of attributes that would step past the buffer.
  std::vector<byte> chain = file_record();
  put32(chain, 0x18, 1024);
  // Places sound attributes at 56, 256, 456 and 656. Their type is not the one sought, so the walk
  // has to go on to the one at 856, whose length of 900 would lead to 1756, past the 1024 bytes.
  for (size_t at = 56; at + 200 <= 1024; at += 200) {
    put32(chain, at, 0x40);
    put32(chain, at + 4, 200);
  }
  put32(chain, 856, 0x40);
  put32(chain, 860, 900);
  EXPECT_FALSE(find_attribute(chain.data(), 0x80, c, 1024));
  // List entries: whole-name comparison.
  std::vector<byte> list(64, 0);
  // One entry of 32 bytes with 4 name units at offset 24, so the name ends exactly at the entry's
  // end; the end marker follows it.
  put32(list, 0, 0x90);
  put16(list, 4, 32);
  list[6] = 4;
  list[7] = 24;
  for (int i = 0; i < 4; ++i) put16(list, 24 + 2 * i, 'a' + i);
  put32(list, 32, 0xFFFFFFFF);
  const byte* e = list.data();
  long64 left = 64;
  EXPECT_FALSE(find_named_list_entry(e, left, 0x90, abc));
  // Cursor and remaining length are both set back, so that the second search starts at the first
  // entry again.
  e = list.data();
  left = 64;
  EXPECT_TRUE(find_named_list_entry(e, left, 0x90, abcd));
}

TEST(RecordParse, DataSizeStreamsAndShortStandardInformation) {
  memory_volume v;
  std::vector<byte> r = file_record();
  add_attribute(r, resident(0x10, std::vector<byte>(48, 0)));  // NTFS 1.2: no security id
  add_attribute(r, resident(0x30, file_name_bytes("x.bin", 4096)));
  // The pairs say one count byte and one offset byte: 2 clusters at LCN 0x10.
  add_attribute(r, non_resident(0x80, 5000, {0x11, 0x02, 0x10}));
  std::vector<byte> named = resident(0x80, {'z', 'o', 'n', 'e'}, 3);
  // A named $DATA goes to the stream list and must not change the size or the runs taken from the
  // unnamed one.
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
  add_attribute(d, resident(0x30, file_name_bytes("dir", 123)));
  // Uses the same INODE_STATS again: the run of the first record must be gone after this parse, as
  // the check for empty runs shows.
  v.parse_file_record(d.data(), st, 71, false, 1024);
  EXPECT_EQ(st.m_data_size, 123u);
  EXPECT_TRUE(st.m_data_runs.empty());
}

// Crafted records, each refused by one guard: the record is an exact-size
// heap copy whose used size is the whole buffer, with the crafted attribute
// last, so the field it crafts points just past the allocation.
struct crafted_case {
  const char* what;
  // Its size must be a multiple of 8, which the loop over the cases asserts.
  std::vector<byte> attr;
  // What the refusal looks like: the walkers do not find the attribute, the
  // reader refuses it, or the parse keeps what the header says and logs.
  void (*check)(const heap_copy& rec, const INODE_STATS& st, const std::string& log);
};

// 56 is where the crafted records' first attribute starts, the same offset the log lines name.
const byte* first_attr(const heap_copy& rec) { return rec.data() + 56; }

// The three readers must agree on a bad attribute. find_attribute takes the size of the whole
// record, the other two what is left from the attribute on, hence the 56 taken off.
void walkers_refuse(const heap_copy& rec, uint32 type) {
  const byte* cur = nullptr;
  EXPECT_FALSE(find_attribute(rec.data(), type, cur, rec.size()));
  attribute_view v;
  EXPECT_FALSE(read_attribute_view(first_attr(rec), rec.size() - 56, v));
  attrib_info info;
  EXPECT_FALSE(parse_attribute_info(info, 9, 9, first_attr(rec), rec.size() - 56));
}

// Changes only the length field, not the bytes, so the attribute claims a size that its buffer
// does not have.
std::vector<byte> with_length(std::vector<byte> a, uint32 length) {
  put32(a, 4, length);
  return a;
}

// The name takes 2 * name_units bytes from name_offset on: 4 units at 34 end at byte 42.
std::vector<byte> named_data(uint32 name_units, uint32 name_offset) {
  std::vector<byte> a = resident(0x80, {1, 2, 3, 4, 5, 6, 7, 8});
  a[9] = byte(name_units);
  put16(a, 10, name_offset);
  return a;
}

// Sets the value's offset and length apart from the attribute's length, so that they can disagree:
// a value of 9 bytes at 24 ends at 33, one past an attribute of 32.
std::vector<byte> resident_value(uint32 type, uint32 value_offset, uint32 value_length, uint32 length) {
  std::vector<byte> a(length, 0);
  put32(a, 0, type);
  put32(a, 4, length);
  put32(a, 16, value_length);
  put16(a, 20, value_offset);
  return a;
}

// Cuts or pads the attribute to the given length after the pairs are in place, then sets the
// length and the pairs offset to match the case. With pairs at 64 and a length of 72, 8 bytes are
// left for the run list.
std::vector<byte> pairs_at(uint32 pairs_offset, const std::vector<byte>& pairs, uint32 length) {
  std::vector<byte> a = non_resident(0x80, 5000, pairs);
  a.resize(length, 0);
  put32(a, 4, length);
  put16(a, 32, pairs_offset);
  return a;
}

// The list's value is a single 32-byte entry with its name at 26, which leaves room for 3 units; 4
// units would end at 34.
std::vector<byte> list_with_entry(uint32 entry_length, uint32 name_units) {
  std::vector<byte> e(32, 0);
  put32(e, 0, 0x80);
  put16(e, 4, entry_length);
  e[6] = byte(name_units);
  e[7] = 26;
  return resident(0x20, e);
}

// A bad run list costs the runs but not the sizes: those come from the attribute's header, and the
// log names the record, the offset and the reason.
void expect_kept_sizes(const INODE_STATS& st, const std::string& log, const char* why) {
  EXPECT_EQ(st.m_data_size, 5000u);  // the header's size, not 0
  EXPECT_TRUE(st.m_data_runs.empty());
  EXPECT_NE(log.find("err: record 9: $DATA in record 0 at offset 56"), std::string::npos) << log;
  EXPECT_NE(log.find(why), std::string::npos) << log;
}

TEST(RecordParse, CraftedRecordsAreRefusedAtTheirGuard) {
  const crafted_case cases[] = {
      {"attribute length one past the record", with_length(resident(0x80, {1, 2, 3, 4}), 33),
       [](const heap_copy& rec, const INODE_STATS& st, const std::string& log) {
         walkers_refuse(rec, 0x80);
         EXPECT_TRUE(st.m_data_runs.empty());
         EXPECT_NE(log.find("err: record 9: unsound attribute at offset 56"), std::string::npos) << log;
       }},
      {"attribute length 0", with_length(resident(0x80, {1, 2, 3, 4}), 0),
       [](const heap_copy& rec, const INODE_STATS&, const std::string& log) {
         walkers_refuse(rec, 0x80);
         EXPECT_NE(log.find("unsound attribute at offset 56"), std::string::npos) << log;
       }},
      {"name one unit past the attribute", named_data(4, 34),
       [](const heap_copy& rec, const INODE_STATS& st, const std::string&) {
         walkers_refuse(rec, 0x80);
         std::vector<ushort16> name = {'a', 'b', 'c', 'd'};
         const byte* cur = nullptr;
         EXPECT_FALSE(find_named_attribute(rec.data(), 0x80, cur, name, rec.size()));
         EXPECT_TRUE(st.m_named_streams.empty());
         std::set<std::wstring> names;
         ulong64 parent;
         EXPECT_FALSE(collect_stream_names(rec.data(), rec.size(), names, parent));
       }},
      {"value one byte past the attribute", resident_value(0x30, 24, 9, 32),
       [](const heap_copy& rec, const INODE_STATS& st, const std::string&) {
         walkers_refuse(rec, 0x30);
         EXPECT_EQ(st.m_file_name_size, 0u);
         std::set<std::wstring> names;
         // Set to 1 so that the 0 below shows the call cleared it and took no parent from the
         // refused $FILE_NAME. Its return value is not part of this case.
         ulong64 parent = 1;
         collect_stream_names(rec.data(), rec.size(), names, parent);
         EXPECT_EQ(parent, 0u);
       }},
      {"mapping pairs one past the attribute", pairs_at(73, {0x11, 0x01, 0x10}, 72),
       [](const heap_copy& rec, const INODE_STATS& st, const std::string& log) {
         walkers_refuse(rec, 0x80);
         expect_kept_sizes(st, log, "mapping-pairs offset 73 past the attribute");
       }},
      {"run bytes past the attribute", pairs_at(64, {0x48, 1, 2, 3, 4, 5, 6, 7}, 72),
       [](const heap_copy&, const INODE_STATS& st, const std::string& log) {
         // 0x48 asks for 8 count bytes and 4 offset bytes, 13 with the header, where the attribute
         // has 8 left.
         expect_kept_sizes(st, log, "mapping pairs are malformed");
       }},
      {"length field wider than 8 bytes", pairs_at(64, {0x19, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}, 80),
       [](const heap_copy&, const INODE_STATS& st, const std::string& log) {
         // The 9-byte count field fits in the 16 bytes left, so it is the field's width that is
         // refused, not its end.
         expect_kept_sizes(st, log, "mapping pairs are malformed");
       }},
      {"LCN outside the volume", pairs_at(64, {0x21, 0x02, 0x00, 0x10, 0}, 72),
       [](const heap_copy&, const INODE_STATS& st, const std::string& log) {
         // The run's LCN is 0x1000, past the 0x100 clusters the loop gives the volume.
         expect_kept_sizes(st, log, "a run starts outside the volume");
       }},
      {"negative LCN", pairs_at(64, {0x11, 0x02, 0xF0, 0}, 72),
       [](const heap_copy&, const INODE_STATS& st, const std::string& log) {
         // The offset byte 0xF0 is signed, so the first run would start at LCN -16.
         expect_kept_sizes(st, log, "a run starts outside the volume");
       }},
      {"list entry longer than the list", list_with_entry(0xFFFF, 0),
       [](const heap_copy& rec, const INODE_STATS&, const std::string&) {
         attribute_view v;
         // The list attribute itself is sound and must be accepted; only the entry inside it is
         // refused.
         ASSERT_TRUE(read_attribute_view(first_attr(rec), rec.size() - 56, v));
         attr_list_view le;
         EXPECT_FALSE(read_attr_list_entry(v.value(), v.m_value_length, le));
       }},
      {"list entry name one unit past the entry", list_with_entry(32, 4),
       [](const heap_copy& rec, const INODE_STATS&, const std::string&) {
         attribute_view v;
         ASSERT_TRUE(read_attribute_view(first_attr(rec), rec.size() - 56, v));
         attr_list_view le;
         EXPECT_FALSE(read_attr_list_entry(v.value(), v.m_value_length, le));
         std::set<std::wstring> names;
         ulong64 parent;
         EXPECT_FALSE(collect_stream_names(rec.data(), rec.size(), names, parent));
       }},
      {"$FILE_NAME shorter than its fixed part", resident(0x30, std::vector<byte>(65, 0x41)),
       [](const heap_copy&, const INODE_STATS& st, const std::string&) {
         // The fixed part is 66 bytes, one more than this value has, so no field is taken from it
         // and the namespace stays at -1.
         EXPECT_TRUE(st.m_name.empty());
         EXPECT_EQ(st.m_name_namespace, -1);
       }},
      {"$FILE_NAME name one unit past its value",
       [] {
         std::vector<byte> v = file_name_bytes("abcd", 77);
         // "abcd" gives a value of 66 + 8 = 74 bytes; 5 units would need 76.
         v[64] = 5;
         return resident(0x30, v);
       }(),
       [](const heap_copy&, const INODE_STATS& st, const std::string&) {
         EXPECT_TRUE(st.m_name.empty());
         EXPECT_EQ(st.m_file_name_size, 77u);  // the fixed part is sound
       }},
  };
  for (const crafted_case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.attr.size() % 8, 0u);
    heap_copy rec(tail_record(c.attr));
    memory_volume v;
    v.m_total_clusters = 0x100;
    captured_log log;
    v.m_log = &log.m_params;
    INODE_STATS st;
    // The parse returns true in every case: a refused attribute shows in the stats and the log,
    // not in the result.
    EXPECT_TRUE(v.parse_file_record(rec.data(), st, 9, false, rec.size()));
    c.check(rec, st, log.text());
  }
}

TEST(VolumeGeometry, RefusesBadBootSectors) {
  struct row {
    const char* what;
    // Values of spc above 0x80 are negative exponents: 0xF4 is -12, so 4096 sectors of 512 bytes
    // make 2 MiB, the largest cluster accepted; 0xF3 doubles that.
    uint32 bps, spc;
    // A negative value is a power of two in bytes, so -10 means 1024 and -7 means 128. A positive
    // one counts clusters: 2 clusters of 4096 bytes pass, 64 of them (256 KiB) do not.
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
    // The volume's sector count and the $MFT's LCN are the same for all rows, so the verdict
    // depends on the row's three fields.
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
  // A bare drive letter, with or without the backslash, means the volume; anything after it makes
  // the path an image file.
  EXPECT_EQ(ntfs_source_kind_of(L"C:"), NTFS_SOURCE_DRIVE_LETTER);
  EXPECT_EQ(ntfs_source_kind_of(L"C:\\"), NTFS_SOURCE_DRIVE_LETTER);
  EXPECT_EQ(ntfs_source_kind_of(L"C:\\x.img"), NTFS_SOURCE_IMAGE);
  EXPECT_EQ(ntfs_source_kind_of(L"\\\\.\\PhysicalDrive0"), NTFS_SOURCE_DEVICE);
  CNtfs* out = nullptr;
  // A plain file name is no device path, and an empty source opens nothing; both leave out null,
  // so there is nothing to delete.
  EXPECT_FALSE(open_ntfs_on_device_path(L"plain.img", 0, out));
  EXPECT_FALSE(open_ntfs_from_source(L"", 0, out));
  EXPECT_EQ(out, nullptr);
}

}  // namespace
