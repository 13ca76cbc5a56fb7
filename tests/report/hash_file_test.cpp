// The hash file writer over entries built by hand, with digests set here.
#include "report/hash_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report/table_writers_support.h"

namespace {

using namespace table_test;

// The text of the bytes hashed_entry fills in: k * 0x11 for k from 0 to 15 gives 00, 11, 22 up to
// ff. A change to that loop must change this string too.
const char k_md5[] = "00112233445566778899aabbccddeeff";
// The same for SHA-1: 0xA0 + k for k from 0 to 19 runs from a0 to b3, twenty bytes and so forty
// digits.
const char k_sha1[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3";

// Sets the hash file options on top of table_context. The three flags choose the digest columns,
// and with all of them false nothing is written. Tests that want decimal numbers or paired date
// and time cells change the context after this call and before the first write.
void hash_context(mft_entries_ctx& ctx, bool md5, bool sha1, bool sha256) {
  table_context(ctx);
  ctx.m_out_hashfile = true;
  ctx.m_no_whitespace = true;
  ctx.m_hash_md5 = md5;
  ctx.m_hash_sha1 = sha1;
  ctx.m_hash_sha256 = sha256;
}

// A file in directory 40 with digests filled in.
mft_entry_info hashed_entry(ulong64 n, const std::wstring& name) {
  // The $STANDARD_INFORMATION times come from k_t0 (2021-06-01) and the name's own times from k_t1
  // (2022-06-02), so a cell filled from the wrong set shows in its date.
  mft_entry_info e = entry_of(n, k_t0);
  e.m_file_names["a"] = name_of(k_dir_ref, name, n, k_t1);
  for (int k = 0; k < 16; ++k) e.m_md5[k] = byte(k * 0x11);
  // The vectors get their full digest length first, since the loops below write by index and do
  // not grow them.
  e.m_sha1.assign(20, 0);
  e.m_sha256.assign(32, 0);
  for (int k = 0; k < 20; ++k) e.m_sha1[size_t(k)] = byte(0xA0 + k);
  for (int k = 0; k < 32; ++k) e.m_sha256[size_t(k)] = byte(k);
  return e;
}

// Writes the entries one after another through one context, all with the same data attribute, and
// parses the text back. The context carries the pending header and the columns, so each call in
// these tests gets a fresh one; the parsed titles come from the header that context writes.
table write_entries(mft_entries_ctx& ctx, const std::vector<mft_entry_info>& entries, const data_attr_rec& data) {
  std::ostringstream out;
  for (const mft_entry_info& e : entries) write_hashfile_record(e, out, ctx, &data);
  return read_table(out.str());
}

TEST(HashFile, HeaderTitlesInOrder) {
  const data_attr_rec data = stream_of(resident_header(10), L"");
  mft_entries_ctx ctx;
  hash_context(ctx, true, true, false);
  table t = write_entries(ctx, {hashed_entry(41, L"a.txt")}, data);
  // Date and time are separate cells here, and the time titles repeat: "mtime-utc" stands after
  // both "mdate (SI)" and "mdate (FN)". A title alone therefore does not identify a time cell;
  // later checks find the date column and add one.
  const std::vector<std::string> split = {
      "md5 hash",   "sha1 hash",  "inode",      "file size",    "mdate (SI)",   "mtime-utc",  "adate (SI)",
      "atime-utc",  "cdate (SI)", "ctime-utc",  "mftdate (SI)", "time-utc",     "mdate (FN)", "mtime-utc",
      "adate (FN)", "atime-utc",  "cdate (FN)", "ctime-utc",    "mftdate (FN)", "time-utc",   "filename",
      "path",       "hostname",   "valid",      "filter",       "comment"};
  EXPECT_EQ(t.titles, split);
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].size(), t.titles.size());
  for (const jx_variant_lite& def : ctx.m_columns) EXPECT_EQ(def.m_number, 0u) << def.m_text;

  // With pairing on, each date and time share one cell, so the sixteen time columns above become
  // eight, and the columns now carry a number where the split form leaves 0.
  mft_entries_ctx paired;
  hash_context(paired, false, false, true);
  paired.m_pair_datetime = true;
  paired.m_no_whitespace = false;
  t = write_entries(paired, {hashed_entry(41, L"a.txt")}, data);
  const std::vector<std::string> combined = {"sha256 hash",
                                             "inode",
                                             "file size",
                                             "Modify UTC [SI]",
                                             "Access UTC [SI]",
                                             "Create UTC [SI]",
                                             "MFT Change UTC [SI]",
                                             "Modify UTC [FN]",
                                             "Access UTC [FN]",
                                             "Create UTC [FN]",
                                             "MFT Change UTC {FN]",
                                             "filename",
                                             "path",
                                             "hostname",
                                             "valid",
                                             "filter",
                                             "comment"};
  EXPECT_EQ(t.titles, combined);
  // 64 equals the hex digits of a 32-byte SHA-256, and 23 the length of "2021-06-01 08:00:00.001".
  // Column 3 is the first time column, after the digest, inode and file size.
  EXPECT_EQ(paired.m_columns[0].m_number, 64u);
  EXPECT_EQ(paired.m_columns[3].m_number, 23u);
  EXPECT_EQ(paired.m_columns[3].m_type, 13);
  // The milliseconds tell the four times apart: create .000, modify .001, MFT change .002, access
  // .003. The columns stand in another order, so two swapped sources would fail here.
  EXPECT_EQ(t.cell(0, "Modify UTC [SI]"), "2021-06-01 08:00:00.001");
  EXPECT_EQ(t.cell(0, "Access UTC [SI]"), "2021-06-01 08:00:00.003");
  EXPECT_EQ(t.cell(0, "Create UTC [SI]"), "2021-06-01 08:00:00.000");
  EXPECT_EQ(t.cell(0, "MFT Change UTC [SI]"), "2021-06-01 08:00:00.002");
  EXPECT_EQ(t.cell(0, "Access UTC [FN]"), "2022-06-02 08:00:00.003");
  EXPECT_EQ(t.cell(0, "MFT Change UTC {FN]"), "2022-06-02 08:00:00.002");

  // "sha1" alone: the first column.
  mft_entries_ctx sha1;
  hash_context(sha1, false, true, false);
  t = write_entries(sha1, {hashed_entry(41, L"a.txt")}, data);
  ASSERT_FALSE(t.titles.empty());
  EXPECT_EQ(t.titles[0], "sha1 hash");
  EXPECT_FALSE(t.has("md5 hash"));
  EXPECT_FALSE(t.has("sha256 hash"));
  EXPECT_EQ(t.cell(0, "sha1 hash"), k_sha1);
}

// Two hash files written in one process, their rows interleaved: each keeps
// the columns of its own header (md5 alone; md5 and SHA-1), so the first's
// later rows equal its first.
TEST(HashFile, TwoWritersInOneProcessKeepTheirColumns) {
  // Each round writes to both files before the next begins, so the first file's second row comes
  // after the second file's header. Columns shared between the contexts would give that row a
  // SHA-1 cell its own header lacks.
  const data_attr_rec data = stream_of(resident_header(10), L"");
  mft_entries_ctx first, second;
  hash_context(first, true, false, false);
  hash_context(second, true, true, false);
  std::ostringstream one, two;
  for (int round = 0; round < 2; ++round) {
    write_hashfile_record(hashed_entry(41, L"a.txt"), one, first, &data);
    write_hashfile_record(hashed_entry(42, L"b.txt"), two, second, &data);
  }
  const table a = read_table(one.str()), b = read_table(two.str());
  ASSERT_EQ(a.rows.size(), 2u);
  ASSERT_EQ(b.rows.size(), 2u);
  EXPECT_FALSE(a.has("sha1 hash"));
  // Whole rows are compared, so an added, missing or shifted cell fails as well as a wrong value.
  EXPECT_EQ(a.rows[1], a.rows[0]);
  EXPECT_EQ(b.rows[1], b.rows[0]);
  // 41 is 2 * 16 + 9, hence 0x29, padded to eight digits.
  EXPECT_EQ(a.cell(1, "inode"), "0x00000029");
  EXPECT_EQ(b.cell(1, "sha1 hash"), k_sha1);
}

TEST(HashFile, DigestsNoDataAndUnreadable) {
  // Each case pairs a data attribute header with the cells it must give. The three sizes of the
  // nonresident header differ, so "5000" shows that the second one is reported. Size 0 gives "no
  // data" even though the entry's digests are filled in; zero digests with a size above 0 give
  // "unreadable".
  const struct {
    std::vector<byte> raw;
    bool zero_slots;
    const char *size, *md5, *sha1;
  } cases[] = {
      {resident_header(10), false, "10", k_md5, k_sha1},
      {nonresident_header(8192, 5000, 4096), false, "5000", k_md5, k_sha1},
      {resident_header(0), false, "0", "no data", "no data"},
      // Bytes the reader could not read: the digests were left zero.
      {resident_header(10), true, "10", "unreadable", "unreadable"},
      {nonresident_header(8192, 5000, 4096), true, "5000", "unreadable", "unreadable"},
  };
  for (const auto& c : cases) {
    mft_entries_ctx ctx;
    hash_context(ctx, true, true, false);
    ctx.m_hex_numbers = false;
    mft_entry_info e = hashed_entry(41, L"a.txt");
    if (c.zero_slots) {
      std::memset(e.m_md5, 0, sizeof e.m_md5);
      // The vector keeps its twenty bytes and is only zeroed: the unreadable case is a digest of
      // full length with no bit set, not an empty one.
      e.m_sha1.assign(20, 0);
    }
    const table t = write_entries(ctx, {e}, stream_of(c.raw, L""));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.cell(0, "file size"), c.size);
    EXPECT_EQ(t.cell(0, "md5 hash"), c.md5) << c.size;
    EXPECT_EQ(t.cell(0, "sha1 hash"), c.sha1) << c.size;
    EXPECT_EQ(t.cell(0, "inode"), "41");
  }
}

TEST(HashFile, OneRowPerLongNameWithAParentPath) {
  const data_attr_rec data = stream_of(resident_header(10), L"");
  mft_entries_ctx ctx;
  hash_context(ctx, true, false, false);
  ctx.m_hostname = "examiner-pc";
  mft_entry_info e = hashed_entry(41, L"long name.txt");
  // Gives the second parent a path. Without this entry "second.txt" would be in the same position
  // as "orphan.txt" below and lose its row.
  e.m_parent_names[k_other_dir_ref] = name_path_rec(k_other_dir_ref, L"[root]\\other\\", L"other");
  e.m_file_names["b"] = name_of(k_other_dir_ref, L"second.txt", 41, k_t0);
  e.m_file_names["c"] = name_of(k_dir_ref, L"LONGNA~1.TXT", 41, k_t0, true);
  // A file reference holds the sequence number in its top 16 bits and the record number in the
  // lower 48, here 9 and 77. No parent path is stored under it, so of the four names only "a" and
  // "b" give rows.
  e.m_file_names["d"] = name_of((ulong64(9) << 48) | 77, L"orphan.txt", 41, k_t0);  // parent without a path
  e.m_time_anomaly_text = "si:time future";
  const table t = write_entries(ctx, {e}, data);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.cell(0, "filename"), "long name.txt");
  EXPECT_EQ(t.cell(0, "path"), "[root]\\docs\\");
  EXPECT_EQ(t.cell(1, "filename"), "second.txt");
  EXPECT_EQ(t.cell(1, "path"), "[root]\\other\\");
  // What belongs to the entry and not to a name is repeated on both rows.
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(t.cell(r, "md5 hash"), k_md5);
    EXPECT_EQ(t.cell(r, "hostname"), "examiner-pc");
    EXPECT_EQ(t.cell(r, "valid"), "yes");
    EXPECT_EQ(t.cell(r, "comment"), "si:time future");
    EXPECT_EQ(t.rows[r].size(), t.titles.size());
  }
  // The FN times follow the name of the row: the first name was built with k_t1, the second with
  // k_t0.
  EXPECT_EQ(t.cell(0, "mdate (FN)"), "2022-06-02");
  EXPECT_EQ(t.cell(1, "mdate (FN)"), "2021-06-01");
  // The time cell is reached as the one after its date, because its own title also occurs among
  // the SI columns.
  EXPECT_EQ(t.rows[1][t.column("mdate (FN)") + 1], "08:00:00.001");
  EXPECT_EQ(t.rows[1][t.column("adate (FN)") + 1], "08:00:00.003");
  EXPECT_EQ(t.rows[1][t.column("cdate (FN)") + 1], "08:00:00.000");
  EXPECT_EQ(t.rows[1][t.column("mftdate (FN)") + 1], "08:00:00.002");

  // Without any $FILE_NAME: one row with no name, no path, no FN times.
  mft_entry_info bare = hashed_entry(42, L"x");
  bare.m_file_names.clear();
  mft_entries_ctx ctx2;
  hash_context(ctx2, true, false, false);
  const table b = write_entries(ctx2, {bare}, data);
  ASSERT_EQ(b.rows.size(), 1u);
  EXPECT_EQ(b.cell(0, "filename"), "");
  EXPECT_EQ(b.cell(0, "path"), "");
  EXPECT_EQ(b.cell(0, "mdate (FN)"), "");
  EXPECT_EQ(b.cell(0, "mdate (SI)"), "2021-06-01");
}

TEST(HashFile, NameOfAnExtensionRecordNamesTheBaseEntry) {
  const data_attr_rec data = stream_of(resident_header(10), L"");
  for (bool hex : {true, false}) {
    mft_entries_ctx ctx;
    hash_context(ctx, true, false, false);
    ctx.m_hex_numbers = hex;
    mft_entry_info e = hashed_entry(91, L"a.txt");
    // This name is held by record 104 while the entry is 91. Its row shows 104 (0x68) as inode,
    // and the comment leads back to 91 (0x5b). The first name lies in record 91 itself, so its
    // comment stays empty.
    e.m_file_names["b"] = name_of(k_dir_ref, L"b.txt", 104, k_t0);
    const table t = write_entries(ctx, {e}, data);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.cell(0, "comment"), "");
    EXPECT_EQ(t.cell(1, "inode"), hex ? "0x00000068" : "104");
    EXPECT_EQ(t.cell(1, "comment"), hex ? "refinode=[0x0000005b]" : "refinode=[91]");
  }
}

TEST(HashFile, ValidAndFilterTexts) {
  const data_attr_rec data = stream_of(resident_header(10), L"");
  // In the record header's flags bit 0 means in use and bit 1 directory, so 1 and 3 are both "yes"
  // and 0 is "deleted". The last state shows that the unallocated clusters option decides before
  // the flags: the record is marked in use and still reads "unalloc-deleted".
  const struct {
    uint16_t flags;
    bool unalloc;
    const char* valid;
  } states[] = {{1, false, "yes"}, {3, false, "yes"}, {0, false, "deleted"}, {1, true, "unalloc-deleted"}};
  for (const auto& s : states) {
    mft_entries_ctx ctx;
    hash_context(ctx, true, false, false);
    ctx.m_filter_unalloc_clusters = s.unalloc;
    mft_entry_info e = hashed_entry(41, L"a.txt");
    put_le16(e.m_header + 0x16, s.flags);
    EXPECT_EQ(write_entries(ctx, {e}, data).cell(0, "valid"), s.valid);
  }
  // The word and item that took the entry, the first by precedence: each
  // taker added makes its mark the cell's.
  mft_entry_info e = hashed_entry(41, L"a.txt");
  const struct {
    filter_taker* taker;
    const char* word;
    const wchar_t* item;
    const char* cell;
  } takers[] = {{&e.m_taken_by_content, "-filter_sig", L"mz", "-filter_sig(mz)"},
                {&e.m_taken_by_name, "-filter_name", L"A.t", "-filter_name(A.t)"},
                {&e.m_taken_by_ext, "-filter_ext", L"txt", "-filter_ext(txt)"},
                {&e.m_taken_by_inode, "-filter_file", L"\\docs\\a.txt", "-filter_file(\\docs\\a.txt)"},
                {&e.m_taken_by_dir, "-filter_dir", L"\\Docs", "-filter_dir(\\Docs)"},
                {&e.m_taken_by_wildcard, "-filter_wildcard", L"*.t?t", "-filter_wildcard(*.t?t)"}};
  for (const auto& t : takers) {
    t.taker->set(t.word, t.item);
    mft_entries_ctx ctx;
    hash_context(ctx, true, false, false);
    EXPECT_EQ(write_entries(ctx, {e}, data).cell(0, "filter"), t.cell);
  }
  // A mark its list made once is shown as made, before those after it.
  mft_entry_info made = hashed_entry(41, L"a.txt");
  // set_mark takes the finished text, while set builds it from word and item. The name mark added
  // next ranks below the extension mark and must not replace it.
  made.m_taken_by_ext.set_mark("-filter_ext", "-filter_ext(.TXT)");
  made.m_taken_by_name.set("-filter_name", L"A.t");
  {
    mft_entries_ctx ctx;
    hash_context(ctx, true, false, false);
    EXPECT_EQ(write_entries(ctx, {made}, data).cell(0, "filter"), "-filter_ext(.TXT)");
  }
  // A match without a word's item gives no mark.
  mft_entry_info bare = hashed_entry(41, L"a.txt");
  bare.m_match_inode = {true, L"41"};
  mft_entries_ctx ctx;
  hash_context(ctx, true, false, false);
  EXPECT_EQ(write_entries(ctx, {bare}, data).cell(0, "filter"), "");
}

// Calls the writer directly, since write_entries cannot pass a null attribute. All three attempts
// share one stream, so the single check at the end covers each of them.
TEST(HashFile, NothingWithoutDigestAttributeOrStandardInformation) {
  const data_attr_rec data = stream_of(resident_header(10), L"");
  mft_entries_ctx none;
  hash_context(none, false, false, false);
  std::ostringstream out;
  write_hashfile_record(hashed_entry(41, L"a.txt"), out, none, &data);
  mft_entries_ctx ctx;
  hash_context(ctx, true, false, false);
  write_hashfile_record(hashed_entry(41, L"a.txt"), out, ctx, nullptr);
  mft_entry_info bare = hashed_entry(41, L"a.txt");
  bare.m_std_infos.clear();
  write_hashfile_record(bare, out, ctx, &data);
  EXPECT_EQ(out.str(), "");
  // An entry that is passed over must not use up the header, or the first row written later would
  // stand without titles.
  EXPECT_TRUE(ctx.m_header_pending);
}

// Hostile input: a data attribute header cut before its size fields
// (exact size) reads as size 0 and "no data".
TEST(HashFile, ShortAttributeHeaderIsSizeZero) {
  // All three sizes are 0x9000, so a size taken from any of them would not read as 0. In a
  // nonresident header the allocated size lies at 0x28 and the exact size at 0x30; the cut to 0x30
  // bytes keeps the first and drops the second, so the "0" below also shows that the allocated
  // size is not used instead.
  std::vector<byte> raw = nonresident_header(0x9000, 0x9000, 0x9000);
  raw.resize(0x30);
  const data_attr_rec data = stream_of(raw, L"");
  // Makes sure the helper kept the header at its cut length; a padded copy would not test the
  // short case.
  ASSERT_EQ(data.raw.size(), 0x30u);
  mft_entries_ctx ctx;
  hash_context(ctx, true, false, false);
  ctx.m_hex_numbers = false;
  const table t = write_entries(ctx, {hashed_entry(41, L"a.txt")}, data);
  EXPECT_EQ(t.cell(0, "file size"), "0");
  EXPECT_EQ(t.cell(0, "md5 hash"), "no data");
}

}  // namespace
