// The record store on hand-made records: path components (cycles, self and
// missing parents), grouping, the filter stages, the entry-table loader on
// hostile files, and the record table's columns.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/record_store.h"
#include "report/record_table.h"
#include "util/dict_store.h"
#include "util/le_bytes.h"
#include "walk/filter_entry.h"

namespace {

// Only entry, parent, name and flags are set; the remaining fields keep the values of a new
// record, and the components start empty.
dir_rec make_rec(ulong64 entry, ulong64 parent, const std::string& name, byte flags = DIR_REC_ALWAYS) {
  dir_rec r;
  r.set_entry(entry);
  r.set_parent(parent);
  r.m_name = name;
  r.m_flags = flags;
  return r;
}

// Each record is given as entry, parent and name. Entry 5, the root, is not in the map, so a chain
// counts as whole when it reaches number 5, not when a record for it is found.
dir_rec_map path_map() {
  dir_rec_map m;
  for (const dir_rec& r :
       {make_rec(10, 5, "a"), make_rec(11, 10, "b"), make_rec(12, 11, "f.txt"), make_rec(20, 20, "self"),
        make_rec(30, 99, "orphan"), make_rec(31, 32, "lost.txt"), make_rec(32, 98, "x"), make_rec(40, 41, "c40"),
        make_rec(41, 42, "c41"), make_rec(42, 40, "c42"), make_rec(50, 40, "in_cycle.txt"), make_rec(60, 5, "top.txt")})
    m[r.entry()] = r;
  return m;
}

TEST(RecordStorePaths, ComponentsRunFromTheNearestParentToRoot) {
  const dir_rec_map m = path_map();
  const std::vector<std::string> C = {"<path corrupted>"};
  struct row {
    ulong64 entry;
    std::vector<std::string> components;
    // The expected return value, which is false as soon as the marker for a broken path had to be
    // inserted.
    bool whole;
  } rows[] = {
      {12, {"b", "a", "[root]"}, true},
      {60, {"[root]"}, true},
      {20, {"<path corrupted>", "[root]"}, false},                       // its own parent
      {30, {"<path corrupted>", "[root]"}, false},                       // parent missing
      {31, {"x", "<path corrupted>", "[root]"}, false},                  // a grandparent missing: the name so far
      {40, {"c41", "c42", "<path corrupted>", "[root]"}, false},         // back to itself in three steps
      {50, {"c40", "c41", "c42", "<path corrupted>", "[root]"}, false},  // into a cycle
  };
  for (const row& r : rows) {
    // Works on a copy, as the components are written into the record while the map serves only to
    // look up parents.
    dir_rec rec = m.at(r.entry);
    EXPECT_EQ(r.whole, build_parent_path(rec, m)) << r.entry;
    // In row 40 the starting record itself counts as visited, so its own name does not appear
    // after c42. In row 50 the start lies outside the cycle, so c40 is listed once and its second
    // visit ends the walk.
    EXPECT_EQ(r.components, rec.m_components) << r.entry;
  }
}

TEST(RecordStorePaths, MapBuilders) {
  const dir_rec_map m = path_map();
  dir_rec_map other;
  // An empty target map gives false.
  EXPECT_FALSE(build_all_parent_paths(m, other));
  other[12] = m.at(12);
  other[40] = m.at(40);
  // The target decides which records get a path, and the parents come from m: 11 and 10 are not in
  // the target, yet "b" and "a" are found. The result is true even though the path of 40 is
  // broken, so it does not report broken paths.
  EXPECT_TRUE(build_all_parent_paths(m, other));
  EXPECT_EQ((std::vector<std::string>{"b", "a", "[root]"}), other[12].m_components);
  EXPECT_EQ((std::vector<std::string>{"c41", "c42", "<path corrupted>", "[root]"}), other[40].m_components);

  parent_entry_map parents;
  EXPECT_FALSE(build_record_path(m, parents));
  for (const auto& kv : m) {
    // The number, both halves of the parent and the name are copied because
    // build_record_path_from_node below works from this map alone.
    parent_entry& p = parents[kv.first];
    p.m_entry = kv.first;
    p.m_parent_low = kv.second.m_parent_low;
    p.m_parent_high = kv.second.m_parent_high;
    p.m_name = kv.second.m_name;
  }
  EXPECT_TRUE(build_record_path(m, parents));
  EXPECT_EQ((std::vector<std::string>{"b", "a", "[root]"}), parents[12].m_components);
  // Cleared to show that the second builder fills the path in again by itself.
  parents[12].m_components.clear();
  EXPECT_TRUE(build_record_path_from_node(parents));
  EXPECT_EQ((std::vector<std::string>{"b", "a", "[root]"}), parents[12].m_components);
  // Entry 50 still held its components from the first builder, so this exact match also shows that
  // a second build does not append to the old list.
  EXPECT_EQ((std::vector<std::string>{"c40", "c41", "c42", "<path corrupted>", "[root]"}), parents[50].m_components);
  EXPECT_EQ((std::vector<std::string>{"<path corrupted>", "[root]"}), parents[20].m_components);
}

TEST(RecordStorePaths, LongChainsEndAtTheRootOrAtACycle) {
  // Beyond the short list of visited entries the walk keeps a set.
  dir_rec_map m;
  // A chain in which 100 hangs from the root and each later entry from the one before it. From 299
  // the parents are 298 down to 100, 199 names, and the root makes 200 components.
  for (ulong64 e = 100; e < 300; ++e) m[e] = make_rec(e, e == 100 ? 5 : e - 1, "d" + std::to_string(e));
  dir_rec deep = m.at(299);
  EXPECT_TRUE(build_parent_path(deep, m));
  ASSERT_EQ(200u, deep.m_components.size());
  EXPECT_EQ("d298", deep.m_components[0]);
  // Entry 100 now leads back to the start. The same 199 names fill indexes 0 to 198, the marker
  // stands at 199 and the root at 200, which gives 201.
  m[100].set_parent(299);  // now one loop of 200 directories
  deep = m.at(299);
  EXPECT_FALSE(build_parent_path(deep, m));
  EXPECT_EQ(201u, deep.m_components.size());
  EXPECT_EQ("<path corrupted>", deep.m_components[199]);
}

TEST(RecordStore, GroupsByExtensionText) {
  dir_rec_map m;
  const char* names[] = {"a.txt", "b.jpeg", "c.txt", "d"};
  for (int i = 0; i < 4; ++i) {
    dir_rec r = make_rec(ulong64(i), 5, names[i]);
    const std::string ext = std::string(names[i]).find('.') == std::string::npos
                                ? ""
                                : std::string(names[i]).substr(std::string(names[i]).find('.') + 1, 4);
    // No terminator is copied, and "jpeg" fills four bytes. Shorter texts end where the new
    // record's zero bytes begin.
    std::memcpy(r.m_extension, ext.data(), ext.size());
    m[ulong64(i)] = r;
  }
  dir_rec_by_extension g;
  EXPECT_TRUE(group_records_by_extension(m, g));
  // Both .txt records are kept under one key, so this container has to allow duplicates. A record
  // without an extension is grouped under the empty string.
  EXPECT_EQ(2u, g.count("txt"));
  EXPECT_EQ(1u, g.count("jpeg"));
  EXPECT_EQ(1u, g.count(""));
}

// Filter functions whose verdict and last view the tests set and read.
struct seen_call {
  std::vector<byte> bytes;
  int calls = 0;
};
// The filters are plain functions without state of their own, so their verdicts and views live in
// globals, with index 0 for filter_0 and index 1 for filter_1.
seen_call g_seen[2];
bool g_verdict[2];

// Copies the whole view, as the test reads it after the check has returned. The bool verdict
// becomes 1 or 0 in the int32 result.
int32 filter_0(filter_entry*, const void* data, int32 length) {
  g_seen[0].bytes.assign(static_cast<const byte*>(data), static_cast<const byte*>(data) + length);
  ++g_seen[0].calls;
  return g_verdict[0];
}
int32 filter_1(filter_entry*, const void* data, int32 length) {
  g_seen[1].bytes.assign(static_cast<const byte*>(data), static_cast<const byte*>(data) + length);
  ++g_seen[1].calls;
  return g_verdict[1];
}

// Builds both filters with the given ids and resets the recorded calls. The verdicts are not
// reset, so each test has to set them before it runs a check.
std::vector<filter_entry> loaded_filters(int32 id0, int32 id1) {
  std::vector<filter_entry> f;
  f.emplace_back(filter_0, id0);
  f.emplace_back(filter_1, id1);
  for (filter_entry& e : f) e.load();
  for (seen_call& s : g_seen) s = seen_call();
  return f;
}

TEST(RecordStoreFilters, RecordFiltersSeeTheFixedLeadingLayout) {
  // The entry and parent numbers are wider than 32 bits on purpose, so that both of their parts
  // show up in the packed layout.
  dir_rec rec = make_rec(0x123456789Aull, 0xBCDE0000F1ull, "name.txt", DIR_REC_ALWAYS | DIR_REC_DELETED | 0x30);
  rec.m_time_kind = 0x01D75700ABCDEF12ull | DIR_REC_KIND_DELETED;
  rec.m_sequence = 0x0203;
  std::memcpy(rec.m_extension, "txt", 3);
  for (int i = 0; i < 8; ++i) rec.m_hash_first[i] = byte(0xA0 + i);
  for (int i = 0; i < 4; ++i) rec.m_hash_last[i] = byte(0xC0 + i);
  rec.m_flags2 |= DIR_REC2_EXTENSION;
  std::vector<filter_entry> f = loaded_filters(1, 4);
  g_verdict[0] = g_verdict[1] = true;
  // No volume and no data attribute are needed here, since ids 1 and 4 are both record filters and
  // see nothing but the packed record.
  EXPECT_TRUE(check_dir_entry_filters(nullptr, rec, -1, f, true));
  const std::vector<byte>& b = g_seen[0].bytes;
  ASSERT_EQ(104u, b.size());
  EXPECT_EQ(rec.m_time_kind, le64_at(&b[0]));
  EXPECT_EQ(0xA0, b[8]);
  EXPECT_EQ(0xA7, b[15]);
  EXPECT_EQ(0, std::memcmp(&b[16], "txt\0", 4));
  EXPECT_EQ(0xC0, b[20]);
  // The entry number is split: 0x123456789A gives 0x3456789A in the low 32 bits at offset 24 and
  // 0x12 in the 16 bits at offset 28. The parent is split the same way at offsets 32 and 36.
  EXPECT_EQ(0x3456789Au, le32_at(&b[24]));
  EXPECT_EQ(0x12u, le16_at(&b[28]));
  EXPECT_EQ(0x0203u, le16_at(&b[30]));
  EXPECT_EQ(0xDE0000F1u, le32_at(&b[32]));
  EXPECT_EQ(0xBCu, le16_at(&b[36]));
  EXPECT_EQ(DIR_REC_ALWAYS | DIR_REC_DELETED | 0x30, b[38]);
  // The test sets only the extension bit; DIR_REC2_RESET is what m_flags2 already holds in a new
  // record.
  EXPECT_EQ(DIR_REC2_RESET | DIR_REC2_EXTENSION, b[39]);
  // The bytes after the 40 used ones must be zero, so that a filter never sees leftover memory.
  for (size_t i = 40; i < b.size(); ++i) ASSERT_EQ(0, b[i]) << i;
  EXPECT_EQ(b, g_seen[1].bytes);
}

TEST(RecordStoreFilters, StagesInBothModes) {
  struct row {
    // The id decides the stage, not the position in the list. The rows use 1 to 4 as record
    // filters, with 30 and 39 as content filters; 5, 29 and 40 lie outside both ranges.
    int32 id0, id1;
    bool verdict0, verdict1;
    // When true, a single refusal drops the record; when false, the first acceptance keeps it and
    // ends the check.
    bool all_must_pass;
    int data_index;
    // With no filter called, the answer depends on the mode: nothing refused, so ids 5 and 29 pass
    // when all must pass, but nothing accepted, so 5 and 40 fail when one acceptance is needed.
    bool expected;
    // The counts show where the check stopped. For ids 39 and 3 the record filter runs although it
    // is second in the list, and the content filter is not called without data.
    int calls0, calls1;
  } rows[] = {
      // Record filters only.
      {1, 2, true, true, true, -1, true, 1, 1},
      {1, 2, false, true, true, -1, false, 1, 0},  // the first refusal stops stage 1
      {1, 2, true, false, true, -1, false, 1, 1},
      {1, 2, false, true, false, -1, true, 1, 1},  // any passes: the first acceptance returns
      {1, 2, true, false, false, -1, true, 1, 0},
      {1, 2, false, false, false, -1, false, 1, 1},
      // A content filter with no data attribute refuses in either mode.
      {1, 30, true, true, true, -1, false, 1, 0},
      {1, 30, false, true, false, -1, false, 1, 0},
      {39, 3, true, true, true, -1, false, 0, 1},
      // Ids outside both ranges are not called.
      {5, 29, true, true, true, -1, true, 0, 0},
      {5, 40, true, true, false, -1, false, 0, 0},
  };
  for (const row& r : rows) {
    // Has to come first in each round, because it clears the call counts of the row before.
    std::vector<filter_entry> f = loaded_filters(r.id0, r.id1);
    g_verdict[0] = r.verdict0;
    g_verdict[1] = r.verdict1;
    dir_rec rec = make_rec(70, 5, "n");
    EXPECT_EQ(r.expected, check_dir_entry_filters(nullptr, rec, r.data_index, f, r.all_must_pass))
        << r.id0 << " " << r.id1 << " " << r.verdict0 << r.verdict1 << r.all_must_pass;
    EXPECT_EQ(r.calls0, g_seen[0].calls) << r.id0 << " " << r.id1;
    EXPECT_EQ(r.calls1, g_seen[1].calls) << r.id0 << " " << r.id1;
  }
}

// An entry-table file of records made here (the layout the loader reads).
std::vector<byte> table_bytes(const std::vector<ulong64>& times, ulong64 size_word) {
  std::vector<byte> out(times.size() * ENTRY_TABLE_RECORD, 0);
  for (size_t i = 0; i < times.size(); ++i) {
    byte* r = out.data() + i * ENTRY_TABLE_RECORD;
    // One 64-bit write fills the low time word and the high word after it.
    put_le64(r + ENTRY_TABLE_TIME_LOW, times[i]);
    // A different hash for each record, by which the test below tells which records were loaded.
    put_le64(r + ENTRY_TABLE_HASH_FIRST, 0x1000 + i);
    put_le32(r + ENTRY_TABLE_EXTENSION, uint32(0x747874 + i));
    // In record 0 this field holds the size of the table in bytes instead of a part of the hash.
    // The other records get a filler, which must not be taken for a size.
    put_le32(r + ENTRY_TABLE_HASH_LAST, i == 0 ? uint32(size_word) : 0xEEEEu);
  }
  return out;
}

TEST(EntryTable, CountComesFromRecordZeroAndShortReadsStop) {
  struct row {
    const char* what;
    size_t records;
    // Divided by the 28 bytes of a record and rounded down: 2 * 28 + 27 is 83, which still means
    // two records. A value far beyond the file is harmless, since reading stops at the end of the
    // data.
    ulong64 size_word;
    size_t cut;  // bytes taken off the end
    // False only when record 0 cannot be read whole, as the count comes from it. A count of zero
    // or a short later record still loads.
    bool loaded;
    size_t found;
  } rows[] = {
      {"whole", 3, 3 * 28, 0, true, 3},
      {"count below the file", 3, 2 * 28 + 27, 0, true, 2},
      {"count far past the file", 3, 0xFFFFFFF0, 0, true, 3},
      {"zero count", 3, 0, 0, true, 0},
      {"last record short", 3, 3 * 28, 1, true, 2},
      {"record 0 short", 1, 28, 1, false, 0},
      {"empty", 0, 0, 0, false, 0},
  };
  for (const row& r : rows) {
    std::vector<ulong64> times;
    for (size_t i = 0; i < r.records; ++i) times.push_back(132670080000000000ull + i);
    std::vector<byte> bytes = table_bytes(times, r.size_word);
    // Cutting one byte from three records leaves 83, so the third is incomplete and only two are
    // found.
    bytes.resize(bytes.size() - r.cut);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    dict_store store(false);
    EXPECT_EQ(r.loaded, load_entry_table(store, in)) << r.what;
    std::vector<int> hits;
    size_t found = 0;
    for (size_t i = 0; i < r.records; ++i) {
      if (store.lookup_u64_in(0x1000 + i, 1, hits)) {
        // The index in the store has to equal the record's position in the file.
        EXPECT_EQ(std::vector<int>{int(i)}, hits) << r.what;
        ++found;
      }
    }
    EXPECT_EQ(r.found, found) << r.what;
  }
}

// --- the record table --------------------------------------------------

attrib_info header_info(ulong64 entry, ushort16 sequence, byte flags, ulong64 base) {
  attrib_info a;
  a.m_type = 0x110;
  put_le64(a.m_value + AI_HDR_REFERENCE, entry | ulong64(sequence) << 48);
  a.m_value[AI_HDR_FLAGS] = byte(flags | (base ? uint32(AI_HDR_HAS_BASE) : 0u));
  if (base) put_le64(a.m_value + AI_HDR_BASE, base);
  return a;
}

// Type 0x10 is $STANDARD_INFORMATION; any other type gets the file name offsets. Both layouts hold
// the four times eight bytes apart, in the order of the parameters.
attrib_info times_info(uint32 type, ulong64 created, ulong64 modified, ulong64 accessed, ulong64 mft) {
  attrib_info a;
  a.m_type = type;
  const uint32 base = type == 0x10 ? AI_SI_CREATE : AI_FN_CREATE;
  put_le64(a.m_value + base, created);
  put_le64(a.m_value + base + 8, modified);
  put_le64(a.m_value + base + 16, accessed);
  put_le64(a.m_value + base + 24, mft);
  return a;
}

// Non-resident attribute from pairs of first cluster and cluster count. The data size and the
// initialized size are set to the same value, so no part of the data counts as uninitialized.
attrib_info runs_info(uint32 type, const std::string& name, ulong64 size,
                      const std::vector<std::pair<ulong64, uint32>>& runs) {
  attrib_info a;
  a.m_type = type;
  a.m_name = name;
  a.m_non_resident = 1;
  put_le64(a.m_value + AI_NR_DATA_SIZE, size);
  put_le64(a.m_value + AI_NR_INITIALIZED, size);
  for (const auto& r : runs) {
    cluster_run c;
    c.set_with_count(r.first, 0, false, r.second);
    a.m_runs.push_back(c);
  }
  return a;
}

// Sets only the length and no content bytes, which is enough for the size column and the data type
// text.
attrib_info resident_info(uint32 type, const std::string& name, uint32 length) {
  attrib_info a;
  a.m_type = type;
  a.m_name = name;
  put_le32(a.m_value + AI_RESIDENT_LENGTH, length);
  return a;
}

const ulong64 T0 = 132670080000000000ull;  // 2021-06-01 08:00:00
// One day in the 100-nanosecond units of Windows file times: 86400 seconds times 10,000,000.
const ulong64 DAY = 864000000000ull;

// Pads to the 45 characters of the file name column. The size test keeps the unsigned subtraction
// from wrapping for longer names, which are returned whole.
std::string name_column(const std::string& name) {
  return name + std::string(name.size() < 45 ? 45 - name.size() : 0, ' ');
}

TEST(RecordTable, HeaderLines) {
  dir_rec rec = make_rec(1, 5, "x");
  struct row {
    bool si, fn, sample;
    std::string line;
  } rows[] = {
      {false, false, false,
       " mft_entry| seq |parent_mft|type|ext | ref | size_data | mod date |  mod time  |           filename        "
       "                  |  data type |    cluster runs"},
      {true, false, false,
       " mft_entry| seq |parent_mft|type|ext | ref | size_data | si mdate | si mtime   | si crdate| si crtime  | si "
       "adate | si atime   |si mftdate| si mfttime |           filename                          |  data type |    "
       "cluster runs"},
      {true, true, true,
       " mft_entry| seq |parent_mft|type|ext | ref | size_data | si mdate | si mtime   | si crdate| si crtime  | si "
       "adate | si atime   |si mftdate| si mfttime | fn mdate | fn mtime   | fn crdate| fn crtime  | fn adate | fn "
       "atime   |fn mftdate|fn mfttime |warning|           filename                          |  data type |    "
       "cluster runs|sample data"},
  };
  for (const row& r : rows) {
    std::ostringstream out;
    write_record_lines(rec, out, true, "|", r.sample, r.si, r.fn);
    const std::string text = out.str();
    // The header ends with an empty line, so the text is compared up to and including the first
    // double line break; the record's own lines after it are not part of this test.
    EXPECT_EQ(r.line + "\n\n", text.substr(0, text.find("\n\n") + 2));
  }
  // A digest in the record adds the MD5 column in front of the file name; without one the column
  // is left out, as the rows above show.
  rec.m_digest = "00112233445566778899aabbccddeeff";
  std::ostringstream out;
  write_record_lines(rec, out, true, "|", false, false, false);
  EXPECT_NE(std::string::npos, out.str().find("|            md5 hash            |           filename"));
}

TEST(RecordTable, CommonColumnsAndRuns) {
  dir_rec rec = make_rec(0x1F3, 0x20, "frag.bin", DIR_REC_ALWAYS | (3 << DIR_REC_LINKS_SHIFT));
  rec.m_sequence = 2;
  rec.m_time_kind = T0;
  std::memcpy(rec.m_extension, "bin", 3);
  rec.m_components = {"fragmented", "[root]"};
  // 69632 bytes are 0x11000, or 17 clusters of 4096, matching the runs of 1 and 16. The last
  // cluster printed is inclusive, so 16 clusters from 0x40 end at 0x4f, and a run of one cluster
  // has no arrow.
  rec.m_attributes = {header_info(0x1F3, 2, 0, 0), times_info(0x10, T0, T0, T0, T0),
                      runs_info(0x80, "", 69632, {{0x1234, 1}, {0x40, 16}})};
  std::ostringstream out;
  write_record_lines(rec, out, false, " ", false, false, false);
  EXPECT_EQ("0x000001f3 0x002 0x00000020 file bin      3 0x000011000 2021-06-01 08:00:00.000 " +
                name_column("[root]\\fragmented\\frag.bin") + " unnamed data 0x001234; 0x000040 -> 0x00004f\n",
            out.str());
}

TEST(RecordTable, KindsNamesAndTheNoDataLine) {
  struct row {
    const char* what;
    byte flags;
    // Not zero for an extension record. 0x2000000000099 is entry 0x99 with sequence 2, and the
    // whole reference is printed in the column that otherwise holds the link count.
    ulong64 base;
    std::string name;
    // The separator affects the name as well: with a comma, commas in the name are written as
    // underscores so that the columns stay countable.
    std::string sep;
    std::vector<attrib_info> extra;
    // The expected line in three parts. name_col is given without padding, which name_column adds
    // before the comparison.
    std::string head, name_col, tail;
  } rows[] = {
      {"deleted beats directory",
       DIR_REC_ALWAYS | DIR_REC_DELETED | DIR_REC_DIRECTORY,
       0,
       "d",
       " ",
       {},
       "0x00000007 0x000 0x00000005 del  none     0 0x000000000 <no date>  <no time>    ",
       "[root]\\d",
       "              <no data> \n"},
      {"extension record",
       DIR_REC_ALWAYS,
       0x2000000000099ull,
       "base.txt",
       " ",
       {},
       "0x00000007 0x000 0x00000005 base none 0x2000000000099 0x000000000 <no date>  <no time>    ",
       "[root]\\<additional attributes for base mft>",
       "              <no data> \n"},
      {"no name, comma separator",
       DIR_REC_ALWAYS | DIR_REC_DIRECTORY,
       0,
       "",
       ",",
       {},
       "0x00000007,0x000,0x00000005,dir ,none,    0,0x000000000,<no date> ,<no time>   ,",
       "[root]\\<no name>",
       ",            ,<no data> \n"},
      {"commas and line breaks in the name",
       DIR_REC_ALWAYS,
       0,
       "a,b\nc",
       ",",
       {},
       "0x00000007,0x000,0x00000005,file,none,    0,0x000000000,<no date> ,<no time>   ,",
       "[root]\\a_b[LF]c",
       ",            ,<no data> \n"},
      {"empty resident data without sample bytes",
       DIR_REC_ALWAYS,
       0,
       "e",
       " ",
       {resident_info(0x80, "", 0)},
       "0x00000007 0x000 0x00000005 file none     0 0x000000000 <no date>  <no time>    ",
       "[root]\\e",
       "              <no data> \n"},
      {"named resident stream",
       DIR_REC_ALWAYS,
       0,
       "h",
       " ",
       {resident_info(0x80, "ads", 26)},
       "0x00000007 0x000 0x00000005 file none     0 0x00000001a <no date>  <no time>    ",
       "[root]\\h:ads",
       " named data   <data in MFT entry>\n"},
      {"index root skipped, bitmap named",
       DIR_REC_ALWAYS | DIR_REC_DIRECTORY,
       0,
       "dd",
       " ",
       {resident_info(0x90, "$I30", 48), resident_info(0xB0, "$I30", 8)},
       "0x00000007 0x000 0x00000005 dir  none     0 0x000000008 <no date>  <no time>    ",
       "[root]\\dd:$I30",
       " bitmap data  <data in MFT entry>\n"},
  };
  for (const row& r : rows) {
    dir_rec rec = make_rec(7, 5, r.name, r.flags);
    rec.m_components = {"[root]"};
    rec.m_attributes = {header_info(7, 0, 0, r.base)};
    // An extension record is marked twice, by this flag in the record and by the base reference in
    // its header attribute.
    if (r.base) rec.m_flags2 |= DIR_REC2_EXTENSION;
    rec.m_attributes.insert(rec.m_attributes.end(), r.extra.begin(), r.extra.end());
    std::ostringstream out;
    write_record_lines(rec, out, false, r.sep, false, false, false);
    EXPECT_EQ(r.head + name_column(r.name_col) + r.tail, out.str()) << r.what;
  }
}

// The mark "***" needs the creation time and the MFT change time of the file name to be more than
// a day later. Creation alone, or exactly one day, leaves the column blank. A zero time or a
// missing file name attribute gives "unk".
TEST(RecordTable, WarningColumn) {
  struct row {
    const char* what;
    std::vector<attrib_info> times;
    const char* warning;
  } rows[] = {
      {"equal times", {times_info(0x10, T0, T0, T0, T0), times_info(0x30, T0, T0, T0, T0)}, "       "},
      {"file name two days later",
       {times_info(0x10, T0, T0, T0, T0), times_info(0x30, T0 + 2 * DAY, T0, T0, T0 + 2 * DAY)},
       "  ***  "},
      {"created later only", {times_info(0x10, T0, T0, T0, T0), times_info(0x30, T0 + 2 * DAY, T0, T0, T0)}, "       "},
      {"exactly one day later",
       {times_info(0x10, T0, T0, T0, T0), times_info(0x30, T0 + DAY, T0, T0, T0 + DAY)},
       "       "},
      {"zero accessed", {times_info(0x10, T0, T0, 0, T0), times_info(0x30, T0, T0, T0, T0)}, "  unk  "},
      {"zero MFT changed", {times_info(0x10, T0, T0, T0, T0), times_info(0x30, T0, T0, T0, 0)}, "  unk  "},
      {"no file name", {times_info(0x10, T0, T0, T0, T0)}, "  unk  "},
  };
  for (const row& r : rows) {
    dir_rec rec = make_rec(7, 5, "w");
    rec.m_attributes = r.times;
    std::ostringstream out;
    write_dir_table_entry(rec, nullptr, 0, out, "|", true, true);
    std::vector<std::string> cols;
    std::istringstream split(out.str());
    for (std::string c; std::getline(split, c, '|');) cols.push_back(c);
    // Seven leading columns, eight si, eight fn, the warning and the file name make 25; the data
    // type and the cluster runs are not written by this function.
    ASSERT_EQ(25u, cols.size()) << r.what;
    EXPECT_EQ(r.warning, cols[23]) << r.what;
  }
}

TEST(RecordTable, OrdersAndRefusals) {
  dir_rec_map m;
  const ulong64 times[] = {T0 + 3, T0 + 1, T0 + 2};
  // Two records share "zz", so order 3 also shows how ties are settled: 64 comes before 66, in
  // entry order.
  const char* exts[] = {"zz", "aa", "zz"};
  for (ulong64 e = 0; e < 3; ++e) {
    dir_rec r = make_rec(e + 64, 5, "n" + std::to_string(e));
    r.m_time_kind = times[e];
    std::memcpy(r.m_extension, exts[e], 2);
    m[e + 64] = r;
  }
  struct row {
    int order;
    // By time, 65 has T0 + 1, 66 has T0 + 2 and 64 has T0 + 3. Orders 4 and 0 both give plain
    // entry order.
    std::vector<ulong64> entries;
  } rows[] = {{1, {65, 66, 64}}, {3, {65, 64, 66}}, {4, {64, 65, 66}}, {0, {64, 65, 66}}};
  for (const row& r : rows) {
    std::ostringstream out;
    ASSERT_TRUE(write_record_table(out, r.order, m, " "));
    std::vector<ulong64> got;
    std::istringstream lines(out.str());
    for (std::string l; std::getline(lines, l);)
      if (l.rfind("0x", 0) == 0) got.push_back(std::stoull(l.substr(0, 10), nullptr, 16));
    EXPECT_EQ(r.entries, got) << r.order;
  }
  std::ostringstream out;
  // Refused because the map is empty; the stream is still good at this point, so the next check
  // covers a separate cause.
  EXPECT_FALSE(write_record_table(out, 1, dir_rec_map(), " "));
  // Puts the stream into a failed state by hand, to show that a failed write is reported even
  // though the map has records.
  out.setstate(std::ios::failbit);
  EXPECT_FALSE(write_record_table(out, 1, m, " "));
}

}  // namespace
