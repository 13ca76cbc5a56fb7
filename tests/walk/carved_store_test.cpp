// The inode store on crafted records: parsing, merging of extension
// records, carved paths, lookups, journal entries, the quick record reader,
// FAT entry carving, file-entry paths and the mount table's translation.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "disk/fat_records.h"
#include "disk/volume_mount_table.h"
#include "fileio/text_conversions.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/walk/memory_reader.h"
#include "walk/carved_record.h"

namespace {

using crafted::add_attribute;
using crafted::file_name_bytes;
using crafted::resident;

// Size of each crafted record, so record n of a packed $MFT image sits at byte n * RS; record 2 is
// at 2048.
const uint32 RS = 1024;

// Starts from a bare FILE record and patches its header: the record number at 0x2C and the flags
// at 0x16, where bit 0 means in use and bit 1 directory. The parent is a full 64-bit reference,
// with the sequence number in its top 16 bits; a plain 5 therefore means record 5 with sequence 0.
std::vector<byte> named_record(uint32 number, const char* name, ulong64 parent, uint32 flags = 1) {
  std::vector<byte> r = crafted::file_record(RS);
  put_le32(&r[0x2C], number);
  put_le16(&r[0x16], flags);
  std::vector<byte> fn = file_name_bytes(name, 0);
  // The parent reference is the first field of a $FILE_NAME value, so it has to be patched before
  // the value is wrapped into an attribute.
  put_le64(&fn[0], parent);
  add_attribute(r, resident(0x30, fn));
  return r;
}

// An attribute-list value naming the $FILE_NAME (id 0) of each given record
// (sequence 3, that of crafted::file_record).
std::vector<byte> list_value(const std::vector<uint32>& numbers) {
  // Each entry is 32 bytes: the attribute type at 0, the entry length at 4 and the record
  // reference at 16. Only the low 32 bits of the record number are written, and the sequence goes
  // to 16 + 6 = 22, the top 16 bits of that reference. The order and any duplicates in the input
  // are kept, which the merge tests rely on.
  std::vector<byte> v;
  for (uint32 n : numbers) {
    std::vector<byte> e(32, 0);
    put_le32(&e[0], 0x30);
    put_le16(&e[4], 32);
    put_le32(&e[16], n);
    put_le16(&e[22], 3);
    v.insert(v.end(), e.begin(), e.end());
  }
  return v;
}

// Parses a heap copy of exactly the record's size, so a read past its end leaves the allocation
// instead of landing in spare vector capacity. The copy is freed on return; callers may look only
// at values the record holds itself. No $MFT map is passed, so extension records are looked up
// from offset 0 of the reader.
carved_record parse_copy(const std::vector<byte>& rec, RAW_DISK_IO& reader, bool& ok) {
  std::unique_ptr<byte[]> buf(new byte[rec.size()]);
  std::memcpy(buf.get(), rec.data(), rec.size());
  carved_record r;
  ok = r.parse(buf.get(), uint32(rec.size()), &reader, 0, RS, false);
  return r;
}

TEST(CarvedParse, NamesTimesAndTheDosName) {
  memory_reader reader(std::vector<byte>(RS, 0));
  // Flags 3 are in use plus directory. The parent is record 0x42 with sequence 1, and parse must
  // keep all 64 bits of it.
  std::vector<byte> rec = named_record(70, "Docs", 0x0001000000000042ull, 3);
  std::vector<byte> si(72, 0);
  // The four times of $STANDARD_INFORMATION lie in the order created, modified, changed, accessed.
  // Distinct values make a swapped pair show up. The USN is the last field, at 64, which is why
  // the value needs its full 72 bytes.
  put_le64(&si[0], 100);
  put_le64(&si[8], 200);
  put_le64(&si[16], 300);
  put_le64(&si[24], 400);
  put_le32(&si[32], 0x20);
  put_le64(&si[64], 0x1234);
  add_attribute(rec, resident(0x10, si));
  bool ok = false;
  carved_record r = parse_copy(rec, reader, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.m_number, 70u);
  EXPECT_TRUE(r.m_is_dir && r.m_in_use && r.m_is_base);
  EXPECT_EQ(r.m_name, "Docs");
  EXPECT_EQ(r.m_parents, std::set<ulong64>{0x0001000000000042ull});
  EXPECT_EQ(r.m_si_times.m_created, 100u);
  EXPECT_EQ(r.m_si_times.m_modified, 200u);
  EXPECT_EQ(r.m_si_times.m_changed, 300u);
  EXPECT_EQ(r.m_si_times.m_accessed, 400u);
  EXPECT_EQ(r.m_usn, 0x1234u);

  // Only a DOS name: a parent, no name.
  std::vector<byte> dos = crafted::file_record(RS);
  // The last argument is the name space; 2 is DOS, the short 8.3 alias. Parse must not take that
  // alias for the real name, but the folder it points to is still good evidence.
  std::vector<byte> fn = file_name_bytes("DOCS~1", 0, 2);
  put_le64(&fn[0], 5);
  add_attribute(dos, resident(0x30, fn));
  carved_record d = parse_copy(dos, reader, ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(d.m_name.empty());
  EXPECT_EQ(d.m_parents.count(5), 1u);
}

TEST(CarvedParse, HostileRecordsAreRefusedOrCut) {
  memory_reader reader(std::vector<byte>(RS, 0));
  bool ok = true;
  // An attribute whose length runs past the record: nothing is read from it.
  std::vector<byte> fn = file_name_bytes("x", 0);
  std::vector<byte> attr = resident(0x30, fn);
  // Offset 4 of an attribute header is its total length. With this one the attribute claims 4096
  // bytes, far more than the record has left, and parse fails as a whole.
  put_le32(&attr[4], 4096);
  std::vector<byte> rec = crafted::tail_record(attr);
  crafted::heap_copy h(rec);
  carved_record r;
  r.m_parse_mode = 0x7F;
  EXPECT_FALSE(r.parse(h.m_bytes.get(), uint32(rec.size()), &reader, 0, uint32(rec.size()), false));
  // A $FILE_NAME whose name length runs past the value: parent only.
  attr = resident(0x30, fn);
  // 24 is the size of the resident header and 64 the place of the name length within a $FILE_NAME
  // value. 200 characters would need 400 bytes, while the value holds one character. The parent
  // comes earlier in the value and stays readable, so parse succeeds without a name.
  attr[24 + 64] = 200;
  rec = crafted::tail_record(attr);
  crafted::heap_copy h2(rec);
  carved_record r2;
  EXPECT_TRUE(r2.parse(h2.m_bytes.get(), uint32(rec.size()), &reader, 0, uint32(rec.size()), false));
  EXPECT_TRUE(r2.m_name.empty());
  // Shorter than the record size, or no reader.
  rec = named_record(9, "a", 5);
  // Half a record: parse_copy passes 512 as the buffer size but still RS as the record size, and
  // parse must notice the mismatch before it reads further.
  carved_record r3 = parse_copy(std::vector<byte>(rec.begin(), rec.begin() + 512), reader, ok);
  EXPECT_FALSE(ok);
  crafted::heap_copy h3(rec);
  EXPECT_FALSE(r3.parse(h3.m_bytes.get(), RS, nullptr, 0, RS, false));
}

TEST(CarvedParse, RunsOfAMappingPairsArray) {
  // 0x21 (4 clusters at +0x10), 0x01 (sparse, 2 clusters), 0x11 (3 at -2).
  std::vector<byte> pairs = {0x21, 0x04, 0x10, 0x00, 0x01, 0x02, 0x11, 0x03, 0xFE, 0x00};
  // In each run header the low digit counts the length bytes and the high digit the offset bytes.
  // Offsets are signed and relative to the last run that had one: 0x10, then 0xFE is -2, giving
  // 0x0E. The sparse run has no offset and does not move that base, but it does use up file
  // clusters, so the runs start at VCN 0, 4 and 6, and 4 + 2 + 3 makes the 9 clusters of the
  // attribute.
  std::vector<byte> a = crafted::non_resident(0x80, 9 * 4096, pairs);
  std::vector<run_extent> runs;
  crafted::heap_copy h(a);
  ASSERT_TRUE(decode_carved_runs(h.m_bytes.get(), uint32(a.size()), runs));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].lcn, 0x10u);
  EXPECT_EQ(runs[0].cluster_count, 4u);
  EXPECT_EQ(runs[1].vcn, 4u);
  EXPECT_EQ(runs[1].flag, 2u);
  EXPECT_EQ(runs[2].lcn, 0x0Eu);
  EXPECT_EQ(runs[2].flag, 1u);
  EXPECT_EQ(runs[2].vcn, 6u);
  // A run header that claims more bytes than the attribute holds ends it.
  a[64] = 0x88;
  crafted::heap_copy h2(a);
  runs.clear();
  EXPECT_TRUE(decode_carved_runs(h2.m_bytes.get(), uint32(a.size()), runs));
  EXPECT_TRUE(runs.empty());
  // The mapping-pairs offset beyond the attribute.
  put_le16(&a[32], 0x400);
  crafted::heap_copy h3(a);
  EXPECT_FALSE(decode_carved_runs(h3.m_bytes.get(), uint32(a.size()), runs));
}

// Records 0..3 of a small $MFT held at offset 0 of the reader.
std::vector<byte> mft_of(const std::vector<std::vector<byte>>& records) {
  std::vector<byte> all;
  for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
  return all;
}

// The base record number goes to 0x20 of the header; only its low 32 bits are written. With base 0
// the record does not name record 3 as its owner, which the second half of the merge test uses. An
// empty list_names leaves the attribute list out.
std::vector<byte> extension_record(uint32 number, uint32 base, const std::vector<byte>& list_names) {
  std::vector<byte> r = crafted::file_record(RS);
  put_le32(&r[0x2C], number);
  put_le32(&r[0x20], base);
  std::vector<byte> fn = file_name_bytes("e", 0);
  put_le64(&fn[0], 5);
  add_attribute(r, resident(0x30, fn));
  if (!list_names.empty()) add_attribute(r, resident(0x20, list_names));
  return r;
}

TEST(CarvedParse, ExtensionRecordsMergeOnceEvenWhenTheyNameEachOther) {
  std::vector<byte> base = named_record(3, "base", 5);
  // The base lists record 1 twice, and the two extensions list each other and the base. Following
  // every entry blindly would never end, so parse has to remember which records it has already
  // visited.
  add_attribute(base, resident(0x20, list_value({1, 2, 1})));
  // Record 1 names record 2 and the base; record 2 names record 1.
  std::vector<byte> one = extension_record(1, 3, list_value({2, 3}));
  std::vector<byte> two = extension_record(2, 3, list_value({1}));
  memory_reader reader(mft_of({named_record(0, "m", 5), one, two, base}));
  bool ok = false;
  carved_record r = parse_copy(base, reader, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.m_related, (std::set<ulong64>{1, 2}));
  // Five further references lead to records 1 and 2, counting repeats and both directions, yet two
  // reads are enough.
  EXPECT_LE(reader.m_reads, 2u);

  // Records that do not name the base as theirs give nothing and never enter
  // m_related; each is still read once.
  std::vector<byte> a = extension_record(1, 0, list_value({2}));
  // This record also carries a $FILE_NAME with parent 66. If it were merged although it does not
  // name record 3 as its base, 66 would turn up among the parents of an unrelated file.
  std::vector<byte> b = extension_record(2, 0, list_value({1}));
  std::vector<byte> fn = file_name_bytes("b", 0);
  put_le64(&fn[0], 66);
  add_attribute(b, resident(0x30, fn));
  memory_reader loop_reader(mft_of({named_record(0, "m", 5), a, b, base}));
  carved_record l = parse_copy(base, loop_reader, ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(l.m_related.empty());
  EXPECT_EQ(l.m_parents.count(66), 0u);
  EXPECT_EQ(loop_reader.m_reads, 2u);
}

TEST(CarvedParse, ExtensionRecordsAreFoundThroughTheMftRuns) {
  // The $MFT starts at cluster 2 (4096-byte clusters); record 1 there is the
  // extension; at byte 1024 of the volume sits an unrelated record.
  std::vector<byte> volume(6 * 4096, 0);
  std::vector<byte> base = named_record(0, "base", 5);
  add_attribute(base, resident(0x20, list_value({1})));
  // Record 1, an extension of record 0 (sequence 3), holds the listed
  // $FILE_NAME.
  std::vector<byte> ext = crafted::file_record(RS);
  put_le32(&ext[0x2C], 1);
  put_le64(&ext[0x20], 3ull << 48);
  std::vector<byte> fn = file_name_bytes("ext", 0);
  put_le64(&fn[0], 77);
  add_attribute(ext, resident(0x30, fn));
  std::vector<byte> decoy = named_record(1, "decoy", 99);
  // With the map, record 1 lies at 2 * 4096 + 1024 = 9216. Without it the same number leads to
  // byte 1024, where the decoy waits. The parents 77 and 99 tell which of the two was read.
  std::memcpy(&volume[2 * 4096 + RS], ext.data(), RS);
  std::memcpy(&volume[RS], decoy.data(), RS);
  memory_reader reader(volume);
  carve_mft_map map;
  run_extent run;
  run.set(2, 2, 4, 0, 0);
  map.m_runs.push_back(run);
  map.m_cluster_size = 4096;
  crafted::heap_copy h(base);
  carved_record r;
  ASSERT_TRUE(r.parse(h.m_bytes.get(), RS, &reader, 0, RS, false, &map));
  EXPECT_EQ(r.m_parents.count(77), 1u);
  EXPECT_EQ(r.m_parents.count(99), 0u);
}

// Sets the two booleans directly and leaves m_flags and m_sequence untouched; a test that depends
// on either has to set it on the result.
carved_record dir(ulong64 number, const std::string& name, ulong64 parent) {
  carved_record r;
  r.m_number = number;
  r.m_name = name;
  r.m_is_dir = r.m_in_use = true;
  r.m_parents.insert(parent);
  return r;
}

// Loads the directories into a fresh store, builds the paths and returns them by record number. A
// path that could not be traced to the root gets " ?" appended, so one string comparison covers
// both the path and m_path_rooted.
std::map<ulong64, std::string> paths_of(const std::vector<carved_record>& dirs) {
  _inode_collection store;
  for (const carved_record& d : dirs) {
    bool existed;
    store.add_record(d, existed);
  }
  EXPECT_TRUE(build_carved_paths(store));
  std::map<ulong64, std::string> out;
  for (const auto& d : store.m_dirs) {
    // m_dirs maps a record number to an index in m_records, not to the record itself.
    const carved_record& r = store.m_records[d.second];
    out[d.first] = r.m_path + (r.m_path_rooted ? "" : " ?");
  }
  return out;
}

TEST(CarvedPaths, RootMissingParentsAndCycles) {
  // Record 5 is its own parent, which ends every good chain. Record 90 hangs below 0x1234, which
  // is not in the store, so a placeholder stands in for that folder and is inherited by 91.
  // Records 100 and 101 are each other's parent; the walk must stop, and only the missing root is
  // checked because the cut may fall on either. Record 102 has no name and is shown by its own
  // number, 0x66, and counts as unrooted even though its parent is the root.
  auto p = paths_of({dir(5, ".", 5), dir(64, "a", 5), dir(65, "b", 64), dir(90, "lost", 0x1234), dir(91, "in_lost", 90),
                     dir(100, "x", 101), dir(101, "y", 100), dir(102, "", 5)});
  EXPECT_EQ(p[5], "[root]/");
  EXPECT_EQ(p[64], "[root]\\a\\");
  EXPECT_EQ(p[65], "[root]\\a\\b\\");
  EXPECT_EQ(p[90], "[unk_inode_0x00001234]\\lost\\ ?");
  EXPECT_EQ(p[91], "[unk_inode_0x00001234]\\lost\\in_lost\\ ?");
  EXPECT_EQ(p[100].back(), '?');
  EXPECT_EQ(p[101].back(), '?');
  EXPECT_EQ(p[102], "[root]\\[unk_inode_0x00000066]\\ ?");
  _inode_collection empty;
  EXPECT_FALSE(build_carved_paths(empty));
}

TEST(CarvedStore, ClearReleasesAnOwnedReader) {
  _inode_collection store;
  std::string dir = nesk_test::make_temp_dir("carve_owned");
  // Number 5, the name "." and itself as parent make this the root directory, the least a scan
  // needs to produce a path.
  std::vector<byte> rec = named_record(5, ".", 5, 3);
  std::vector<byte> file(8192, 0);
  std::memcpy(file.data(), rec.data(), RS);
  std::ofstream(dir + "/img", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  ASSERT_TRUE(store.open_and_scan_image(dir + "/img", true, nullptr, nullptr, nullptr));
  ASSERT_NE(store.m_reader, nullptr);
  EXPECT_TRUE(store.m_owns_reader);
  ASSERT_TRUE(scan_volume_records(store, nullptr, nullptr, nullptr));
  EXPECT_EQ(store.m_records[store.m_dirs.at(5)].m_path, "[root]/");
  // Moves both settings away from the values expected after clear(), so the checks below can tell
  // a real reset from fields that were never changed.
  store.m_record_size = 4096;
  store.m_all_records = true;
  store.clear();
  EXPECT_EQ(store.m_reader, nullptr);
  EXPECT_FALSE(store.m_owns_reader);
  EXPECT_TRUE(store.m_records.empty() && store.m_dirs.empty() && store.m_by_ref.empty());
  EXPECT_EQ(store.m_record_size, 1024u);
  EXPECT_FALSE(store.m_all_records);
  // A file too small for one block is refused and nothing stays open.
  std::ofstream(dir + "/small", std::ios::binary).write("FILE", 4);
  EXPECT_FALSE(store.open_and_scan_image(dir + "/small", true, nullptr, nullptr, nullptr));
  EXPECT_EQ(store.m_reader, nullptr);
  std::filesystem::remove_all(dir);
}

TEST(CarvedStore, LookupsAndAddingTwice) {
  _inode_collection store;
  carved_record r = dir(1234, "f", 5);
  r.m_is_dir = false;
  r.m_sequence = 6;
  // Starts as the opposite of the expected answer, so the check fails if add_record forgets to
  // write it.
  bool existed = true;
  // The result is the record's index in m_records. Adding the same record again returns the old
  // index and sets existed instead of storing a copy.
  EXPECT_EQ(store.add_record(r, existed), 0u);
  EXPECT_FALSE(existed);
  EXPECT_EQ(store.add_record(r, existed), 0u);
  EXPECT_TRUE(existed);
  EXPECT_EQ(store.m_records.size(), 1u);
  // A reference names a record of its own sequence number, or of the one
  // above it when that record is no longer in use (deleted with the names
  // that name it): the one rule of which folder a name lies in.
  carved_record freed = r;
  freed.m_number = 1236;
  freed.m_flags &= ~1u;
  store.add_record(freed, existed);
  carved_record live = r;
  live.m_number = 1237;
  live.m_flags |= 1u;
  store.add_record(live, existed);
  // All three stored records have sequence 6. A reference with sequence 5 therefore asks for the
  // one above it: 1236 has bit 0 of m_flags clear and is found, 1237 has it set and is not. Record
  // 1235 was never added.
  struct {
    ulong64 reference;
    bool found;
    uint32 sequence;
  } cases[] = {
      {(6ull << 48) | 1234, true, 6},  {(7ull << 48) | 1234, false, 0},  // a later record of that entry
      {(5ull << 48) | 1236, true, 6},                                    // deleted with the name
      {(5ull << 48) | 1237, false, 0},                                   // in use: moved on to another entry
      {(6ull << 48) | 1237, true, 6},  {(6ull << 48) | 1235, false, 0},
  };
  for (const auto& c : cases) {
    carved_record out;
    EXPECT_EQ(store.get_by_reference(out, c.reference), c.found) << std::hex << c.reference;
    if (c.found) {
      EXPECT_EQ(out.m_sequence, c.sequence);
      EXPECT_EQ(out.m_name, "f");
    }
  }
  // By number: only directories are served from the store.
  carved_record out;
  // Record 1234 is stored, but it is a file and this store was given no reader to fetch it from,
  // so the lookup fails.
  EXPECT_FALSE(store.get_by_number(out, 1234));
  store.add_record(dir(70, "d", 5), existed);
  EXPECT_TRUE(store.get_by_number(out, 70));
  EXPECT_EQ(out.m_name, "d");
}

TEST(CarvedStore, LookupReadsTheSourceAndChecksTheSequence) {
  std::vector<byte> mft(3 * RS, 0);
  std::vector<byte> rec = named_record(2, "src", 5);
  // The sequence number is at 0x10 of the record header. Setting it to 4 lets the references below
  // differ from the record in the sequence alone.
  put_le16(&rec[0x10], 4);
  std::memcpy(&mft[2 * RS], rec.data(), RS);
  memory_reader reader(mft);
  _inode_collection store;
  store.m_reader = &reader;
  carved_record out;
  EXPECT_TRUE(store.get_by_number(out, 2));
  EXPECT_EQ(out.m_name, "src");
  EXPECT_TRUE(store.get_by_reference(out, (4ull << 48) | 2));
  // The record is in use with sequence 4, so a reference with sequence 5 does not match. The
  // output still held "src" from the earlier lookups and must come back empty, not stale.
  EXPECT_FALSE(store.get_by_reference(out, (5ull << 48) | 2));
  EXPECT_TRUE(out.m_name.empty());
  // The reader is a local of this test, so the store lets go of it before being destroyed.
  store.m_reader = nullptr;
}

// A carved record as a scan offers it: number, sequence, one parent (none
// for 0), a name, the FILE header flags.
carved_record carved(ulong64 number, unsigned short sequence, const std::string& name, ulong64 parent,
                     uint32 flags = 1) {
  carved_record r;
  r.m_number = number;
  r.m_sequence = sequence;
  r.m_name = name;
  if (parent) r.m_parents.insert(parent);
  r.m_flags = flags;
  r.m_in_use = (flags & 1) != 0;
  r.m_is_dir = (flags & 2) != 0;
  return r;
}

TEST(CarvedStore, AddingCarvedRecords) {
  _inode_collection store;
  const ulong64 conflict = 0x8000000000000000ull;
  // Has the name "b" only in wide form, with m_name empty. It must be recognised as the second
  // name already stored, so that its parent 8 is added instead of being reported as a conflict.
  carved_record wide_only = carved(40, 3, "", 8);
  wide_only.m_wname = L"b";
  // The cases share one store and run in order; each builds on the ones before, so they can't be
  // reordered. The result is an index in m_records, ~0 for a record that is refused, or the top
  // bit alone when a third name turns up.
  struct {
    const char* what;
    carved_record r;
    bool force;
    ulong64 result;
    bool duplicate;
  } cases[] = {
      {"new reference", carved(40, 3, "a", 5), false, 0, false},
      {"same name and parent", carved(40, 3, "a", 5), false, 0, true},
      {"a second parent", carved(40, 3, "a", 6), false, 0, false},
      {"a second name, known parent", carved(40, 3, "b", 6), false, 0, true},
      {"a third name", carved(40, 3, "c", 7), false, conflict, true},
      {"the second name in wide form", wide_only, false, 0, false},
      {"no parent", carved(40, 3, "a", 0), false, 0, true},
      {"not in use", carved(41, 3, "n", 5, 0), false, ~0ull, false},
      {"not in use, forced", carved(41, 3, "n", 5, 0), true, 1, false},
      {"sequence 0, number known", carved(40, 0, "z", 9), false, 0, true},
      {"sequence 0, new number", carved(50, 0, "s", 5), false, 2, false},
      {"sequence 0 again", carved(50, 0, "t", 6), false, 2, true},
      {"another sequence of a known number", carved(50, 4, "s", 5), false, 3, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a path that does not set it fails.
    bool duplicate = !c.duplicate;
    EXPECT_EQ(add_carved_record(store, c.r, duplicate, c.force), c.result) << c.what;
    EXPECT_EQ(duplicate, c.duplicate) << c.what;
  }
  ASSERT_EQ(store.m_records.size(), 4u);
  const carved_record& first = store.m_records[0];
  EXPECT_EQ(first.m_name, "a");
  // "b" was kept as the second name even though that call reported a duplicate: the flag says that
  // no parent was new, not that nothing changed.
  EXPECT_EQ(first.m_alt_name, "b");
  // 5 and 6 came with "a" and 8 with the wide name. Parent 7 of the rejected third name and 9 of
  // the record without a sequence must not appear.
  EXPECT_EQ(first.m_parents, (std::set<ulong64>{5, 6, 8}));
  EXPECT_EQ(store.m_by_number.count(40), 1u);
  EXPECT_EQ(store.m_by_number.count(50), 2u);
  EXPECT_EQ(store.m_by_ref.count((3ull << 48) | 41), 1u);
  EXPECT_EQ(store.m_by_ref.count(50), 0u);  // sequence 0 stays out of the reference map
  EXPECT_TRUE(store.m_dirs.empty());

  // Directories: a copy in use takes the directory map's entry over, one not
  // in use (forced in) does not.
  struct {
    unsigned short sequence;
    uint32 flags;
    // The store already holds four records, so these get the indexes 4 to 7. The first copy
    // becomes the directory entry although it is not in use, since there is no other; the second
    // replaces it, the third is stored at 6 but leaves 5 in place, and the fourth takes over at 7.
    ulong64 dir_index;
  } dirs[] = {{1, 2, 4}, {2, 3, 5}, {3, 2, 5}, {4, 3, 7}};
  for (const auto& d : dirs) {
    bool duplicate = true;
    add_carved_record(store, carved(70, d.sequence, "d", 5, d.flags), duplicate, true);
    EXPECT_FALSE(duplicate);
    EXPECT_EQ(store.m_dirs.at(70), d.dir_index) << d.sequence;
  }
  EXPECT_EQ(store.m_by_number.count(70), 4u);
}

TEST(CarvedStore, ValuesOfOneReference) {
  auto ref = [](ulong64 number, ulong64 sequence) { return number | (sequence << 48); };
  // Number 40 has values at sequences 1, 2 and 0xFFFF. A query returns them only when it names the
  // lowest sequence held for the number, and then takes in the later ones too: (40, 1) gives 10,
  // 20 and 21, in ascending order. The 99 at 0xFFFF is left out because the upper end is
  // exclusive.
  const reference_value_set set = {{ref(40, 1), 10},      {ref(40, 2), 21}, {ref(40, 2), 20},
                                   {ref(40, 0xFFFF), 99}, {ref(41, 1), 30}, {ref(0x123456789A, 5), 7}};
  struct {
    ulong64 reference;
    std::vector<uint32> values;
  } cases[] = {
      {ref(40, 1), {10, 20, 21}},  // from the exact match up to (40, 0xFFFF)
      {ref(40, 2), {}},            // the first copy of 40 is sequence 1
      {ref(40, 0xFFFF), {}},      {ref(41, 1), {30}},          {ref(41, 2), {}},
      {ref(42, 1), {}},           {ref(0x123456789A, 5), {7}},  // a number beyond 32 bits
  };
  for (const auto& c : cases) {
    // The stale 1234 must be gone afterwards even when nothing is found, as both collectors empty
    // their output first.
    std::vector<uint32> out = {1234};
    // The reference is passed as two halves. For number 0x123456789A with sequence 5 the low half
    // is 0x3456789A and the high half 0x00050012, so the high half carries the upper number bits
    // as well as the sequence.
    EXPECT_EQ(collect_reference_values(out, uint32(c.reference), uint32(c.reference >> 32), set), !c.values.empty())
        << std::hex << c.reference;
    EXPECT_EQ(out, c.values) << std::hex << c.reference;
    // The same values as a set, emptied first.
    std::set<uint32> values = {1234};
    EXPECT_EQ(collect_reference_set(values, uint32(c.reference), uint32(c.reference >> 32), set), !c.values.empty());
    EXPECT_EQ(values, std::set<uint32>(c.values.begin(), c.values.end())) << std::hex << c.reference;
  }
  std::vector<uint32> out = {1};
  EXPECT_FALSE(collect_reference_values(out, 40, 1 << 16, reference_value_set()));
  EXPECT_TRUE(out.empty());
}

journal_entry jentry(ulong64 ref, ulong64 parent, const wchar_t* name, uint32 reason = 0x100, uint32 attrs = 0x21) {
  journal_entry e;
  e.m_valid = 1;
  e.m_reference = ref;
  e.m_parent_reference = parent;
  e.m_usn = 88;
  e.m_timestamp = 132000000000000000ull;
  e.m_reason = reason;
  e.m_attributes = attrs;
  e.m_name = name;
  return e;
}

TEST(CarvedStore, JournalEntries) {
  _inode_collection store;
  const ulong64 ref = (3ull << 48) | 40;
  struct {
    journal_entry e;
    ulong64 result;
    bool skipped;
  } cases[] = {
      {jentry(ref, 5, L"first"), 0, false},
      {jentry(ref, 5, L"first"), 0, true},                      // parent already there
      {jentry(ref, 6, L"second"), 0, false},                    // second name, new parent
      {jentry(ref, 7, L"third"), 0x8000000000000000ull, true},  // a third name
      {jentry(ref, 7, L"second"), 0, false},                    // the second name again
      {jentry(ref + 1, 5, L"x", 0x100, 0x20), ~0ull, false},
  };
  for (auto& c : cases) {
    bool skipped = !c.skipped;
    EXPECT_EQ(store.add_journal_entry(c.e, skipped), c.result);
    // For an entry refused with ~0 the skipped flag is not part of what is checked.
    if (c.result != ~0ull) {
      EXPECT_EQ(skipped, c.skipped);
    }
  }
  journal_entry invalid = jentry(ref, 5, L"first");
  invalid.m_valid = 0;
  bool skipped = false;
  // An invalid entry yields the record count, here 1, which is one past the last valid index.
  // Callers have to look at skipped before using the result as an index.
  EXPECT_EQ(store.add_journal_entry(invalid, skipped), store.m_records.size());
  EXPECT_TRUE(skipped);
  ASSERT_EQ(store.m_records.size(), 1u);
  const carved_record& r = store.m_records[0];
  EXPECT_EQ(r.m_alt_name, "second");
  // Parent 7 came with the repeated second name. The earlier try with "third" left nothing behind,
  // or the later entry would have been reported as skipped.
  EXPECT_EQ(r.m_parents, (std::set<ulong64>{5, 6, 7}));
  EXPECT_EQ(r.m_flags & 1u, 1u);

  carved_record deleted;
  // Reason 0x200 is a file deletion and attribute bit 0x10 a directory. The deletion shows only in
  // bit 0 of m_flags being clear; m_in_use stays true for a record made from the journal, so the
  // two are not interchangeable here.
  carved_record_from_journal(deleted, jentry(ref, 5, L"gone", 0x200, 0x15));
  EXPECT_TRUE(deleted.m_in_use);
  EXPECT_EQ(deleted.m_flags, 0x0006u);
  EXPECT_TRUE(deleted.m_is_dir);
  EXPECT_EQ(deleted.m_si_times.m_modified, 132000000000000000ull);
  EXPECT_EQ(deleted.m_number, 40u);
  EXPECT_EQ(deleted.m_sequence, 3u);

  std::map<ulong64, carved_node> nodes;
  nodes[ref] = carved_node(40, 3, {5}, std::string("n"), 2);
  carved_node out;
  EXPECT_TRUE(carved_node_lookup(out, ref, nodes));
  EXPECT_EQ(out.m_name, "n");
  EXPECT_TRUE(out.m_is_dir);
  EXPECT_FALSE(carved_node_lookup(out, ref + 1, nodes));
  // A failed lookup clears the output, which still held the node found before.
  EXPECT_TRUE(out.m_name.empty());
}

TEST(CarvedQuickInfo, NameParentAndResidentData) {
  std::string name;
  ulong64 parent = 0;
  const byte* data = nullptr;
  uint32 len = 0;
  byte si[72];
  // Name first, then data.
  std::vector<byte> rec = named_record(68, "hello.txt", 0x0001000000000042ull);
  add_attribute(rec, resident(0x80, {'h', 'i'}));
  crafted::heap_copy h(rec);
  EXPECT_TRUE(record_quick_info(name, parent, data, len, si, h.m_bytes.get(), RS, true));
  EXPECT_EQ(name, "hello.txt");
  // Only the record number is reported: the sequence 1 in the top 16 bits is cut off, unlike in
  // m_parents, which keeps the whole reference.
  EXPECT_EQ(parent, 0x42u);
  ASSERT_EQ(len, 2u);
  EXPECT_EQ(data[0], 'h');
  // Resident $DATA before the $FILE_NAME: the walk stops there.
  std::vector<byte> early = crafted::file_record(RS);
  add_attribute(early, resident(0x80, {'x'}));
  std::vector<byte> fn = file_name_bytes("late", 0);
  add_attribute(early, resident(0x30, fn));
  crafted::heap_copy h2(early);
  EXPECT_FALSE(record_quick_info(name, parent, data, len, si, h2.m_bytes.get(), RS, false));
  EXPECT_TRUE(name.empty());
  // The name length reaching past the value (inside the attribute): no name.
  std::vector<byte> attr = resident(0x30, file_name_bytes("ab", 0));
  attr.resize(attr.size() + 16, 0);
  // The attribute grows by 16 bytes while its value length stays the same. A name length of 6
  // claims 12 bytes where "ab" has 4, and the extra 8 fall into the added space. A check against
  // the attribute's end alone would accept the name, so the value's end must be the limit.
  put_le32(&attr[4], uint32(attr.size()));
  attr[24 + 64] = 6;
  std::vector<byte> past = crafted::file_record(RS);
  add_attribute(past, attr);
  crafted::heap_copy h3(past);
  EXPECT_FALSE(record_quick_info(name, parent, data, len, si, h3.m_bytes.get(), RS, false));
  EXPECT_TRUE(name.empty());
  // Not a FILE record.
  std::vector<byte> bad = rec;
  std::memcpy(bad.data(), "INDX", 4);
  crafted::heap_copy h4(bad);
  EXPECT_FALSE(record_quick_info(name, parent, data, len, si, h4.m_bytes.get(), RS, false));
}

// Builds one 32-byte short-name directory entry. The name must be exactly 11 characters, padded
// with blanks and without a dot. Only the low 16 bits of the start cluster are written, so a
// larger cluster number can't be expressed. The date 0x52C1 is (2021 - 1980) << 9 | 6 << 5 | 1,
// and the time 0x6000 is 12 << 11.
std::vector<byte> fat_entry(const char* name11, uint32 cluster, uint32 size, byte attr = 0x20) {
  std::vector<byte> e(32, 0);
  std::memcpy(e.data(), name11, 11);
  e[11] = attr;
  put_le16(&e[14], 0x6000);  // 12:00:00
  put_le16(&e[16], 0x52C1);  // 2021-06-01
  put_le16(&e[22], 0x6000);
  put_le16(&e[24], 0x52C1);
  put_le16(&e[18], 0x52C1);
  put_le16(&e[26], cluster);
  put_le32(&e[28], size);
  return e;
}

TEST(CarvedFat, EntriesOfABuffer) {
  // Describes a tiny volume: 512-byte sectors, one sector per cluster, 32 reserved sectors and two
  // FATs of one sector. Of 1000 sectors 966 are left for data, so valid clusters run from 2 to
  // 967. That makes 3 and 4 plausible starts and 60000 impossible.
  FAT32_BOOT boot;
  put_le16(&boot.m_bytes[11], 512);
  boot.m_bytes[13] = 1;
  put_le16(&boot.m_bytes[14], 32);
  boot.m_bytes[16] = 2;
  put_le32(&boot.m_bytes[32], 1000);
  put_le32(&boot.m_bytes[36], 1);
  std::vector<byte> buf;
  for (auto e : {fat_entry("FILE    TXT", 3, 10), fat_entry("LABEL      ", 0, 0, 0x08),
                 fat_entry("BIG     BIN", 60000, 5), fat_entry("OTHER   TXT", 4, 20)})
    buf.insert(buf.end(), e.begin(), e.end());
  std::vector<fat_dir_entry> entries;
  std::vector<ulong64> offsets;
  crafted::heap_copy h(buf);
  EXPECT_EQ(carve_fat_dir_entries(entries, offsets, boot, h.m_bytes.get(), uint32(buf.size()), false, 0, ~0ull, false,
                                  0x1000),
            2u);
  // The reported offsets are the given base plus the slot position. The label and the entry with
  // the impossible cluster are dropped but still count as slots, so the fourth entry is at 0x1000
  // + 3 * 32 = 0x1060.
  EXPECT_EQ(offsets, (std::vector<ulong64>{0x1000, 0x1060}));
  // 100 bytes: three slots; without append the earlier entries go.
  EXPECT_EQ(carve_fat_dir_entries(entries, offsets, boot, h.m_bytes.get(), 100, false, 0, ~0ull, false, 0), 1u);
  EXPECT_EQ(entries.size(), 1u);
  // 31 bytes hold no whole slot. With append set, the earlier entry survives, and the result
  // counts only what this call added.
  EXPECT_EQ(carve_fat_dir_entries(entries, offsets, boot, h.m_bytes.get(), 31, false, 0, ~0ull, true, 0), 0u);
  EXPECT_EQ(entries.size(), 1u);
}

TEST(CarvedFat, FileEntryPaths) {
  struct {
    const char* path;
    byte attributes;
    bool parent;
    const char* folder;
    const char* name;
  } cases[] = {
      {"dir/sub/", 0x10, false, "dir/sub", "."},
      {"dir/sub/file.txt", 0x20, false, "dir/sub", "file.txt"},
      {"", 0x20, false, "", ""},
  };
  for (const auto& c : cases) {
    fat_file_entry e;
    e.m_name = c.path;
    e.m_attributes = c.attributes;
    // Both outputs start non-empty, so the case with an empty path proves that they are cleared. A
    // directory path ending in a slash is all folder, and its name becomes ".".
    std::string folder = "x", name = "y";
    file_entry_split_path(e, folder, name, c.parent);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
  fat_file_entry none;
  std::vector<uint32> clusters{1};
  std::vector<uint32> counts{1};
  EXPECT_FALSE(file_entry_clusters(none, clusters));
  EXPECT_TRUE(clusters.empty());
  EXPECT_FALSE(file_entry_runs(none, clusters, counts));
}

TEST(MountTable, TranslatesDevicePathsOnlyThroughItsEntries) {
  volume_mount_table t;
  EXPECT_FALSE(t.load());
  EXPECT_FALSE(t.m_loaded);
  std::string out = "x";
  EXPECT_FALSE(t.translate_path(out, "\\partuuid{4e45534c-0000abcd-01}/docs/a.txt"));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(t.mount_path_to_device(out, "/mnt/a"));
  EXPECT_TRUE(out.empty());
  // Entries are put in by hand so that the result does not depend on the machine's own mounts. The
  // number key is the hexadecimal field after the first dash of the partition id; what precedes it
  // and any partition suffix play no part, and letter case is ignored, as it is for names.
  t.m_by_number[0xabcd].m_mount_path = "/mnt/vol";
  t.m_by_name["data"].m_mount_path = "/srv/data";
  struct {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"\\partuuid{4e45534c-0000ABCD-01}/docs/a.txt", true, "/mnt/vol/docs/a.txt"},
      {"\\PARTUUID{x-0000abcd}/a.txt", true, "/mnt/vol/a.txt"},
      {"\\partuuid{4e45534c-0000abce-01}/docs/a.txt", false, ""},
      {"\\dev\\mapper\\DATA/logs/b.log", true, "/srv/data/logs/b.log"},
      {"\\dev\\mapper\\other/b.log", false, ""},
      {"/plain/path", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // On success the device prefix is replaced by the mount path and the rest is kept as it is. On
    // failure the output must be empty, not the path left by the previous case.
    EXPECT_EQ(t.translate_path(out, c.in), c.ok) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  // An empty first string hashes to 0 whatever the second one is. Otherwise letter case does not
  // matter, and the second string takes part in the hash.
  EXPECT_EQ(t.path_hash("", "x"), 0u);
  EXPECT_EQ(t.path_hash("a", ""), t.path_hash("A", ""));
  EXPECT_NE(t.path_hash("a", "b"), t.path_hash("a", ""));
}

}  // namespace
