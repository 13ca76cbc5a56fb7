// The per-path CSV writer over entries built by hand; names held in
// extension records are read from an exported $MFT file of crafted records.
#include "report/csv_per_path.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report/table_writers_support.h"

namespace {

using namespace table_test;

// Sets the per-path flag after table_context has filled in the shared settings. A test changes its
// own options after this call, so that they stand on top of both.
void per_path_context(mft_entries_ctx& ctx) {
  table_context(ctx);
  ctx.m_out_csv_per_path = true;
}

// Sends the entries through one stream and one context, so the header is written once, ahead of
// the first row. The context is taken by non-const reference because the writer leaves
// m_header_pending and m_columns in it, and tests read them afterwards. Row k belongs to entry k
// only while each entry gives exactly one row: an entry can give none, and one with hard links
// gives several.
table write_entries(mft_entries_ctx& ctx, const std::vector<mft_entry_info>& entries) {
  std::ostringstream out;
  for (const mft_entry_info& e : entries) write_csv_per_path(e, out, ctx);
  return read_table(out.str());
}

// Builds an entry with one long name. The standard information times start from k_t0 (2021-06-01)
// and the name's times from k_t1 (2022-06-02), so a cell filled from the wrong attribute shows a
// wrong date.
mft_entry_info file_entry(ulong64 n, const std::wstring& name) {
  mft_entry_info e = entry_of(n, k_t0);
  e.m_file_names["a"] = name_of(k_dir_ref, name, n, k_t1);
  e.m_names_lower[name] = "";
  return e;
}

// The time titles repeat: "mtime-UTC" stands once in each of the SI, FN and 8.3 blocks. A lookup
// by that title can't tell the blocks apart, so tests find the date column by its unique title and
// add 1 to reach the time.
const std::vector<std::string> k_default_titles = {
    "MFT entry", "mft seqnum", "parent MFT", "par seqnum",   "SI mdate",     "mtime-UTC",    "SI adate",  "atime-UTC",
    "SI cdate",  "ctime-UTC",  "SI bdate",   "btime-UTC",    "FN mdate",     "mtime-UTC",    "FN adate",  "atime-UTC",
    "FN cdate",  "ctime-UTC",  "FN bdate",   "btime-UTC",    "type",         "ext",          "size",      "name",
    "path",      "sym link",   "object ID",  "ADS metadata", "Time warning", "8.3 mdate",    "mtime-UTC", "8.3 adate",
    "atime-UTC", "8.3 cdate",  "ctime-UTC",  "8.3 bdate",    "btime-UTC",    "summary stats"};

TEST(CsvPerPath, HeaderTitlesWithAndWithoutPairedTimes) {
  mft_entries_ctx ctx;
  per_path_context(ctx);
  table t = write_entries(ctx, {file_entry(41, L"a.txt")});
  EXPECT_EQ(t.titles, k_default_titles);
  // Four number columns come first, then eight times of two columns each: 4 + 8 * 2 = 20.
  EXPECT_EQ(t.column("type"), 20u);
  // The first row written clears the flag, which is what keeps later rows from repeating the
  // header.
  EXPECT_FALSE(ctx.m_header_pending);
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0].size(), t.titles.size());

  mft_entries_ctx paired;
  per_path_context(paired);
  paired.m_pair_datetime = true;
  t = write_entries(paired, {file_entry(41, L"a.txt")});
  // Pairing joins each date with its time in one column, so the twelve times take 12 columns
  // instead of 24 and the header shrinks from 38 titles to 26.
  const std::vector<std::string> expected = {"MFT entry",
                                             "mft seqnum",
                                             "parent MFT",
                                             "par seqnum",
                                             "SI modify-UTC",
                                             "SI access-UTC",
                                             "SI MFTchanged-UTC",
                                             "SI created-UTC",
                                             "FN modify-UTC",
                                             "FN access-UTC",
                                             "FN MFTchanged-UTC",
                                             "FN created-UTC",
                                             "type",
                                             "ext",
                                             "size",
                                             "name",
                                             "path",
                                             "sym link",
                                             "object ID",
                                             "ADS metadata",
                                             "Time warning",
                                             "FN8.3 modify-UTC",
                                             "FN8.3 access-UTC",
                                             "FN8.3 MFTchanged-UTC",
                                             "FN8.3 created-UTC",
                                             "summary stats"};
  EXPECT_EQ(t.titles, expected);
  // With one column for each of the eight times ahead of it, "type" moves from 20 to 4 + 8 = 12.
  EXPECT_EQ(t.column("type"), 12u);
  EXPECT_EQ(t.cell(0, "SI modify-UTC"), "2021-06-01 08:00:00.001");
  EXPECT_EQ(t.cell(0, "SI created-UTC"), "2021-06-01 08:00:00.000");
  // The date comes from k_t1 and the 3 ms from the offset that marks an access time, so this cell
  // proves both the attribute and the role.
  EXPECT_EQ(t.cell(0, "FN access-UTC"), "2022-06-02 08:00:00.003");
  // Widths: 10 for the numbers, date + time + 1 for a combined time.
  EXPECT_EQ(paired.m_columns[0].m_number, 10u);
  // Column 4 is the first time: 10 characters of date, 12 of time such as 08:00:00.001, and 1
  // between them give 23.
  EXPECT_EQ(paired.m_columns[4].m_number, 23u);
  EXPECT_EQ(paired.m_columns[4].m_type, 13);
}

// Each option is switched on alone, so a column that lands in the wrong place or brings another
// one with it can be traced to that option.
TEST(CsvPerPath, EachConditionalColumnComesWithItsOption) {
  struct option_case {
    const char* title;
    const char* before;  // the title it follows
    std::function<void(mft_entries_ctx&)> set;
  };
  const option_case cases[] = {
      {"MFT Offset", "size", [](mft_entries_ctx& c) { c.m_filerecord_offset = true; }},
      {"ZoneInfo", "ADS metadata", [](mft_entries_ctx& c) { c.m_include_zone_info = true; }},
      {"hostname", "Time warning", [](mft_entries_ctx& c) { c.m_hostname = "examiner-pc"; }},
      {"comment", "btime-UTC", [](mft_entries_ctx& c) { c.m_comment_column = true; }},
      {"extracted file path", "btime-UTC", [](mft_entries_ctx& c) { c.m_copy_files = true; }},
      {"header data", "summary stats", [](mft_entries_ctx& c) { c.m_read_header = true; }},
  };
  for (const option_case& oc : cases) {
    // A new context for each case is needed because the context keeps the columns of the header it
    // has written; a reused one would not take up the next option.
    mft_entries_ctx ctx;
    per_path_context(ctx);
    oc.set(ctx);
    const table t = write_entries(ctx, {file_entry(41, L"a.txt")});
    // This has to stop the test on failure, as the position found for the title is used as an
    // index below.
    ASSERT_TRUE(t.has(oc.title)) << oc.title;
    EXPECT_EQ(t.titles.size(), k_default_titles.size() + 1) << oc.title;
    // The neighbour is found from the new column's own position, not by looking up the title
    // before it, since "btime-UTC" occurs more than once.
    EXPECT_EQ(t.titles[t.column(oc.title) - 1], oc.before) << oc.title;
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0].size(), t.titles.size()) << oc.title;
  }
  mft_entries_ctx host;
  per_path_context(host);
  host.m_hostname = "examiner-pc";
  const table t = write_entries(host, {file_entry(41, L"a.txt")});
  EXPECT_EQ(t.cell(0, "hostname"), "examiner-pc");
  // The width follows the value: "examiner-pc" has 11 characters, more than the 8 of the title.
  EXPECT_EQ(host.m_columns[t.column("hostname")].m_number, 11u);

  // Without DOS names the 8.3 columns go.
  mft_entries_ctx no_dos;
  per_path_context(no_dos);
  no_dos.m_hide_dos_fn_times = true;
  const table d = write_entries(no_dos, {file_entry(41, L"a.txt")});
  EXPECT_FALSE(d.has("8.3 mdate"));
  // Four 8.3 times with a date and a time column each make the 8 columns that go, leaving 30.
  EXPECT_EQ(d.titles.size(), k_default_titles.size() - 8);
}

TEST(CsvPerPath, NoWhitespaceMakesEveryWidthZero) {
  mft_entries_ctx ctx;
  per_path_context(ctx);
  ctx.m_no_whitespace = true;
  // The hostname column takes its width from the value, so it is added here to show that this
  // width becomes zero as well.
  ctx.m_hostname = "h";
  std::ostringstream out;
  write_csv_per_path(file_entry(41, L"a.txt"), out, ctx);
  // On an empty column list the loop below would pass without checking anything.
  ASSERT_FALSE(ctx.m_columns.empty());
  for (const jx_variant_lite& def : ctx.m_columns) EXPECT_EQ(def.m_number, 0u) << def.m_text;
  // Compared on the raw text, because padding has to be seen as written. The four titles have 9 +
  // 10 + 10 + 10 characters and three separators, 42 in all, so any fill would shift the text.
  EXPECT_EQ(out.str().substr(0, 42), "MFT entry|mft seqnum|parent MFT|par seqnum");
}

// A header built after a run with more columns: the cells of the columns
// the new header lacks are not set anywhere.
TEST(CsvPerPath, ColumnsOfAnEarlierHeaderDoNotLeakIntoALaterOne) {
  // The entry carries a zone and a record offset in both runs; only the first context asks for
  // them, so the second run must ignore data that is really there.
  mft_entry_info e = file_entry(41, L"a.txt");
  e.m_zone_info["ZoneId"] = "3";
  e.m_record_offset = 0x1234000;
  {
    // This context ends with the block. A host name that turned up in the later table could then
    // only come from state kept outside the context.
    mft_entries_ctx wide;
    per_path_context(wide);
    wide.m_include_zone_info = true;
    wide.m_filerecord_offset = true;
    wide.m_hostname = "host-a";
    wide.m_comment_column = true;
    const table t = write_entries(wide, {e});
    EXPECT_EQ(t.cell(0, "ZoneInfo"), "{zone_info={\"ZoneId\":\"3 [internet]\"}}");
    // The offset 0x1234000 has seven hex digits and is zero-filled to eight.
    EXPECT_EQ(t.cell(0, "MFT Offset"), "0x01234000");
  }
  // An entry without names: its name cell is set by no later step.
  mft_entry_info bare = entry_of(42, k_t0);
  bare.m_record_offset = 0x1234000;
  bare.m_zone_info["ZoneId"] = "3";
  mft_entries_ctx narrow;
  per_path_context(narrow);
  // Dropping the 8.3 columns makes this header shorter than the default one too, so the column
  // positions differ from the first run at the end as well as in the middle.
  narrow.m_hide_dos_fn_times = true;
  const table t = write_entries(narrow, {e, bare});
  ASSERT_EQ(t.rows.size(), 2u);
  for (size_t r = 0; r < 2; ++r) {
    ASSERT_EQ(t.rows[r].size(), t.titles.size());
    // Every cell is searched, not just the columns where the values stood before, since a stale
    // value could land under any title.
    for (size_t k = 0; k < t.titles.size(); ++k) {
      EXPECT_EQ(t.rows[r][k].find("zone_info"), std::string::npos) << t.titles[k];
      EXPECT_EQ(t.rows[r][k].find("host-a"), std::string::npos) << t.titles[k];
      EXPECT_NE(t.rows[r][k], "0x01234000") << t.titles[k];
    }
  }
  EXPECT_EQ(t.cell(0, "name"), "a.txt");
  EXPECT_EQ(t.cell(1, "name"), "");
}

// Two per-path CSVs written in one process, rows interleaved: each keeps
// the columns of its own header, so the first's later rows equal its first.
TEST(CsvPerPath, TwoWritersInOneProcessKeepTheirColumns) {
  // Each context holds its own columns and its own pending header, so the two writers share
  // nothing that the calls below pass in.
  mft_entries_ctx plain, wide;
  per_path_context(plain);
  per_path_context(wide);
  wide.m_filerecord_offset = true;
  wide.m_hostname = "host-a";
  std::ostringstream one, two;
  // The calls alternate plain, wide, plain, wide. Thus the second plain row is written after the
  // wide header was built, which is when shared columns would show.
  for (int round = 0; round < 2; ++round) {
    write_csv_per_path(file_entry(41, L"a.txt"), one, plain);
    write_csv_per_path(file_entry(42, L"b.txt"), two, wide);
  }
  const table a = read_table(one.str()), b = read_table(two.str());
  ASSERT_EQ(a.rows.size(), 2u);
  ASSERT_EQ(b.rows.size(), 2u);
  EXPECT_EQ(a.titles, k_default_titles);
  // Both rounds write the same entry, so whole rows can be compared, cell by cell.
  EXPECT_EQ(a.rows[1], a.rows[0]);
  EXPECT_EQ(b.rows[1], b.rows[0]);
  EXPECT_EQ(a.cell(1, "name"), "a.txt");
  EXPECT_EQ(b.cell(1, "hostname"), "host-a");
}

// The text after the last dot, when that dot has text before it and after
// it: a name that starts with its only dot has none, as in every table.
TEST(CsvPerPath, ExtensionIsTheTextAfterTheLastDot) {
  // In "a.b." the last dot ends the name, and the search does not fall back to the earlier dot to
  // give "b.". In "report.final.docx" only the part after the second dot counts.
  const struct {
    const wchar_t* name;
    const char* ext;
  } cases[] = {{L"report.final.docx", "docx"},
               {L"trailing.", ""},
               {L".bashrc", ""},
               {L"README", ""},
               {L"a.b.", ""},
               {L"x|y.t|t", "t|t"}};
  mft_entries_ctx ctx;
  per_path_context(ctx);
  std::vector<mft_entry_info> entries;
  for (const auto& c : cases) entries.push_back(file_entry(41, c.name));
  const table t = write_entries(ctx, entries);
  // Checked first because row k is matched with case k below.
  ASSERT_EQ(t.rows.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(t.cell(k, "ext"), cases[k].ext) << k;
  // Cells holding the separator are quoted (the table reader takes the
  // quotes off), never changed.
  EXPECT_EQ(t.cell(5, "name"), "x|y.t|t");
}

// Both entries still get a row, with the standard information times and the entry number filled in
// and the name's cells empty. A DOS name alone does not count as a name here.
TEST(CsvPerPath, PlaceholderRowForAnEntryWithoutLongNames) {
  mft_entries_ctx ctx;
  per_path_context(ctx);
  mft_entry_info none = entry_of(60, k_t0);
  none.m_parent_names.clear();
  mft_entry_info dos_only = entry_of(61, k_t0);
  // The last argument marks the name as a DOS one. Its parent is k_dir_ref, entry 40, yet the row
  // must show the placeholder parent.
  dos_only.m_file_names["a"] = name_of(k_dir_ref, L"LONGNA~1.TXT", 61, k_t1, true);
  const table t = write_entries(ctx, {none, dos_only});
  ASSERT_EQ(t.rows.size(), 2u);
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(t.cell(r, "MFT entry"), r == 0 ? "0x0000003c" : "0x0000003d");
    // Entry 5 is the root directory of an NTFS volume; it stands in as the parent, with sequence
    // number 0.
    EXPECT_EQ(t.cell(r, "parent MFT"), "0x00000005");
    EXPECT_EQ(t.cell(r, "par seqnum"), "0x00000000");
    for (const char* empty : {"name", "path", "type", "ext", "size"}) EXPECT_EQ(t.cell(r, empty), "") << empty;
    EXPECT_EQ(t.cell(r, "SI mdate"), "2021-06-01");
    EXPECT_EQ(t.rows[r].size(), t.titles.size());
  }
}

// For a resident stream the size is its value length. For a non-resident one it is the larger of
// the data size and the initialized size: 5000 against 4096 gives 5000, and 4096 against 6000
// gives 6000. The allocated 8192 is not used.
TEST(CsvPerPath, SizeOfTheUnnamedStreamAndAlternateStreams) {
  const struct {
    std::vector<byte> raw;
    const char* size;
  } cases[] = {
      {resident_header(300), "300"},
      {nonresident_header(8192, 5000, 4096), "5000"},
      {nonresident_header(8192, 4096, 6000), "6000"},
      {resident_header(0), "0"},
  };
  mft_entries_ctx ctx;
  per_path_context(ctx);
  ctx.m_hex_numbers = false;
  std::vector<mft_entry_info> entries;
  for (const auto& c : cases) {
    entries.push_back(file_entry(41, L"a.txt"));
    // 0x80 is the NTFS type of the $DATA attribute.
    entries.back().m_streams[0x80] = stream_of(c.raw, L"");
  }
  entries.push_back(file_entry(42, L"nodata.txt"));
  const table t = write_entries(ctx, entries);
  ASSERT_EQ(t.rows.size(), std::size(cases) + 1);
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(t.cell(k, "size"), cases[k].size) << k;
  // An entry without a data stream has an empty size cell, distinct from the "0" of an empty
  // stream.
  EXPECT_EQ(t.cell(std::size(cases), "size"), "");

  // Alternate streams: the data size of each, resident or not (as the
  // summary gives it, never a non-resident one's allocated size); hex
  // zero-filled to 8 unless no-whitespace.
  mft_entry_info e = file_entry(43, L"host.txt");
  // This unnamed stream is the file's own data, so the expected texts below don't list it.
  e.m_streams[make_stream_key(0x80, 1)] = stream_of(resident_header(5), L"");
  e.m_streams[make_stream_key(0x80, 2)] = stream_of(resident_header(26), L"Zone.Identifier");
  // The allocated size is 0x3000, or 12288, and the data size 10000, or 0x2710, so the text shows
  // which was taken.
  e.m_streams[make_stream_key(0x80, 3)] = stream_of(nonresident_header(0x3000, 10000, 10000), L"big");
  const struct {
    bool hex, no_ws;
    const char* text;
  } forms[] = {{true, false, "Zone.Identifier [sz:0x0000001a]; big [sz:0x00002710]"},
               {false, false, "Zone.Identifier [sz:26]; big [sz:10000]"},
               {true, true, "Zone.Identifier [sz:0x1a]; big [sz:0x2710]"}};
  for (const auto& f : forms) {
    mft_entries_ctx c;
    per_path_context(c);
    c.m_hex_numbers = f.hex;
    c.m_no_whitespace = f.no_ws;
    const table a = write_entries(c, {e});
    EXPECT_EQ(a.cell(0, "ADS metadata"), f.text);
  }
}

// Three names give two rows: the DOS name gets none of its own, but appears in the "sym link" note
// and the 8.3 columns of both rows. Parent, path, extension and FN times belong to each name,
// while the other cells checked are those of the entry and repeat.
TEST(CsvPerPath, HardLinksGiveOneRowPerLongName) {
  mft_entries_ctx ctx;
  per_path_context(ctx);
  ctx.m_hex_numbers = false;
  mft_entry_info e = entry_of(89, k_t0);
  e.m_parent_names[k_other_dir_ref] = name_path_rec(k_other_dir_ref, L"[root]\\other\\", L"other");
  e.m_file_names["a"] = name_of(k_dir_ref, L"first.txt", 89, k_t1);
  // The two long names differ in parent and in base time, so a row that took either from the other
  // name would fail.
  e.m_file_names["b"] = name_of(k_other_dir_ref, L"second.log", 89, k_t0);
  e.m_file_names["c"] = name_of(k_dir_ref, L"FIRST~1.TXT", 89, k_t0, true);
  e.m_names_lower[L"first.txt"] = "";
  e.m_names_lower[L"second.log"] = "";
  e.m_reparse_targets[0] = L"C:\\target";
  e.m_object_ids[0] = objid_rec();
  // The first three fields of a GUID are stored little-endian and the last eight bytes in order:
  // 00 11 22 33 prints as 33221100, 44 55 as 5544, and 88 99 stays 8899.
  const byte guid[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  std::memcpy(e.m_object_ids[0].m_raw, guid, 16);
  e.m_object_ids[1] = objid_rec();  // all zero: left out
  const table t = write_entries(ctx, {e});
  ASSERT_EQ(t.rows.size(), 2u);
  const struct {
    const char *name, *ext, *parent, *seq, *path, *fn_mdate, *fn_mtime;
  } rows[] = {{"first.txt", "txt", "40", "1", "[root]\\docs\\", "2022-06-02", "08:00:00.001"},
              {"second.log", "log", "70", "3", "[root]\\other\\", "2021-06-01", "08:00:00.001"}};
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(t.cell(r, "name"), rows[r].name);
    EXPECT_EQ(t.cell(r, "ext"), rows[r].ext);
    EXPECT_EQ(t.cell(r, "parent MFT"), rows[r].parent);
    EXPECT_EQ(t.cell(r, "par seqnum"), rows[r].seq);
    EXPECT_EQ(t.cell(r, "path"), rows[r].path);
    EXPECT_EQ(t.rows[r][t.column("FN mdate")], rows[r].fn_mdate);
    EXPECT_EQ(t.rows[r][t.column("FN mdate") + 1], rows[r].fn_mtime);
    // "multinames" counts the long names only and "multiroots" their different parents, so both
    // are 2 here although the entry has three names.
    EXPECT_EQ(t.cell(r, "sym link"), "C:\\target; multinames [2]; multiroots [2]; DOS_name [FIRST~1.TXT]");
    EXPECT_EQ(t.cell(r, "object ID"), "33221100-5544-7766-8899-aabbccddeeff");
    EXPECT_EQ(t.cell(r, "type"), "file");
    EXPECT_EQ(t.cell(r, "MFT entry"), "89");
    EXPECT_EQ(t.cell(r, "mft seqnum"), "3");
    // $SI: modified t0 + 1 ms, accessed + 3, MFT modified + 2, created + 0.
    EXPECT_EQ(t.rows[r][t.column("SI mdate") + 1], "08:00:00.001");
    EXPECT_EQ(t.rows[r][t.column("SI adate") + 1], "08:00:00.003");
    EXPECT_EQ(t.rows[r][t.column("SI cdate") + 1], "08:00:00.002");
    EXPECT_EQ(t.rows[r][t.column("SI bdate") + 1], "08:00:00.000");
    // The DOS name's times in the 8.3 columns.
    EXPECT_EQ(t.cell(r, "8.3 adate"), "2021-06-01");
    EXPECT_EQ(t.rows[r][t.column("8.3 adate") + 1], "08:00:00.003");
  }

  // Hidden DOS names: no note and no 8.3 columns; the comment column.
  mft_entries_ctx hidden;
  per_path_context(hidden);
  hidden.m_hide_dos_fn_times = true;
  hidden.m_comment_column = true;
  const table h = write_entries(hidden, {e});
  ASSERT_EQ(h.rows.size(), 2u);
  EXPECT_EQ(h.cell(0, "sym link"), "C:\\target; multinames [2]; multiroots [2]");
  // The comment column holds the same facts as the "sym link" cell, but in its own form and with
  // multiroots ahead of multinames.
  EXPECT_EQ(h.cell(0, "comment"), "symlink: [C:\\target]; multiroots [2]; multinames [2]");
}

// In the record flags bit 0 means in use and bit 1 directory. Without bit 0 the type is "del" even
// when the directory bit is set (flags 2), and the unallocated-clusters option overrides an in-use
// record.
TEST(CsvPerPath, TypeAndStreamName) {
  const struct {
    uint16_t flags;
    bool unalloc;
    const char* type;
  } cases[] = {{1, false, "file"}, {3, false, "dir"}, {0, false, "del"}, {2, false, "del"}, {1, true, "unalloc"}};
  for (const auto& c : cases) {
    mft_entries_ctx ctx;
    per_path_context(ctx);
    ctx.m_filter_unalloc_clusters = c.unalloc;
    mft_entry_info e = file_entry(41, L"a.txt");
    // The flags are the 16-bit little-endian field at offset 0x16 of an NTFS record header.
    put_le16(e.m_header + 0x16, c.flags);
    const table t = write_entries(ctx, {e});
    EXPECT_EQ(t.cell(0, "type"), c.type) << c.flags;
  }
  mft_entries_ctx ctx;
  per_path_context(ctx);
  std::ostringstream out;
  const std::wstring stream = L"Zone.Identifier";
  // Called directly because write_entries passes no stream name. The name is joined to the file's
  // with a colon.
  write_csv_per_path(file_entry(41, L"a.txt"), out, ctx, &stream);
  EXPECT_EQ(read_table(out.str()).cell(0, "name"), "a.txt:Zone.Identifier");
}

// Each entry lacks just one condition and has a name otherwise fit for a row. The header must stay
// pending, so that it is still written with the first entry that does give a row.
TEST(CsvPerPath, NothingForExtensionRecordsOrWithoutStandardInformation) {
  mft_entries_ctx ctx;
  per_path_context(ctx);
  mft_entry_info ext = file_entry(50, L"x");
  ext.m_is_extension = true;
  mft_entry_info bare = file_entry(51, L"y");
  bare.m_std_infos.clear();
  std::ostringstream out;
  write_csv_per_path(ext, out, ctx);
  write_csv_per_path(bare, out, ctx);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(ctx.m_header_pending);
}

// Entry 91 owns a name in its own record; its second name is held in
// extension record 92 (base 0x5b, sequence 7); a third names record 200,
// which the source does not hold.
TEST(CsvPerPath, NamesHeldInExtensionRecords) {
  const std::string dir = nesk_test::make_temp_dir("nesk_perpath");
  for (bool hex : {true, false}) {
    mft_entries_ctx ctx;
    attach_extension_mft(ctx, dir);
    per_path_context(ctx);
    ctx.m_hex_numbers = hex;
    ctx.m_filerecord_offset = true;
    mft_entry_info e = entry_of(91, k_t0);
    // Records are 1024 bytes here, which puts entry 91 at 93184.
    e.m_record_offset = 91 * 1024;
    e.m_file_names["a"] = name_of(k_dir_ref, L"first.txt", 91, k_t0);
    // The number after the name is the record that holds it, here 92 instead of the entry's own
    // 91.
    e.m_file_names["b"] = name_of(k_dir_ref, L"second.txt", 92, k_t0);
    e.m_file_names["c"] = name_of(k_dir_ref, L"lost.txt", 200, k_t0);
    const table t = write_entries(ctx, {e});
    // The name in record 200 gives no row, though it is still counted in the note below.
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.cell(0, "name"), "first.txt");
    // The entry's three names, one folder each, wherever they are held.
    EXPECT_EQ(t.cell(0, "sym link"), "multinames [3]");
    EXPECT_EQ(t.cell(1, "name"), "second.txt");
    EXPECT_EQ(t.cell(0, "MFT entry"), hex ? "0x0000005b" : "91");
    EXPECT_EQ(t.cell(1, "MFT entry"), hex ? "0x0000005c" : "92");
    EXPECT_EQ(t.cell(1, "mft seqnum"), hex ? "0x00000007" : "7");
    // The row describes the record that holds the name: 92 * 1024 = 94208, or 0x17000, not the
    // offset set on the entry. Its sequence number 7 comes from there too.
    EXPECT_EQ(t.cell(1, "MFT Offset"), hex ? "0x00017000" : "94208");
    EXPECT_EQ(t.cell(1, "sym link"), hex ? "refinode: [0x5b]" : "refinode: [91]");
  }
}

// Hostile input: an extension record cut short at the end of the source
// (its base reference would lie past the bytes read) is skipped.
TEST(CsvPerPath, ExtensionRecordCutBeforeItsBaseReferenceIsSkipped) {
  const std::string dir = nesk_test::make_temp_dir("nesk_perpath_cut");
  mft_entries_ctx ctx;
  // The base reference takes the eight bytes from 0x20 of a record header, so a cut at 0x24 leaves
  // only half of it.
  attach_extension_mft(ctx, dir, 0x24);
  per_path_context(ctx);
  mft_entry_info e = entry_of(91, k_t0);
  e.m_file_names["a"] = name_of(k_dir_ref, L"first.txt", 91, k_t0);
  e.m_file_names["b"] = name_of(k_dir_ref, L"second.txt", 92, k_t0);
  const table t = write_entries(ctx, {e});
  // Only the name in the cut record is lost; the one in the entry's own record keeps its row.
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.cell(0, "name"), "first.txt");
}

// Hostile input: attribute headers shorter than the fields read (exact
// sizes) give size 0, not bytes from past the header.
TEST(CsvPerPath, ShortAttributeHeadersGiveSizeZero) {
  mft_entries_ctx ctx;
  per_path_context(ctx);
  ctx.m_hex_numbers = false;
  mft_entry_info e = file_entry(41, L"a.txt");
  std::vector<byte> data = nonresident_header(0x9000, 0x9000, 0x9000);
  data.resize(0x30);  // data and initialized sizes cut off
  std::vector<byte> ads = nonresident_header(0x9000, 0x9000, 0x9000);
  ads.resize(0x28);  // allocated size cut off; the value length reads 0 too
  e.m_streams[make_stream_key(0x80, 1)] = stream_of(data, L"");
  e.m_streams[make_stream_key(0x80, 2)] = stream_of(ads, L"s");
  // Makes sure the stream holds exactly the shortened header; with spare bytes behind it the reads
  // under test would stay inside the buffer.
  ASSERT_EQ(e.m_streams[make_stream_key(0x80, 1)].raw.size(), 0x30u);
  const table t = write_entries(ctx, {e});
  // The header still holds the allocated size 0x9000, so "0" also shows that it is not used in
  // place of the missing sizes.
  EXPECT_EQ(t.cell(0, "size"), "0");
  EXPECT_EQ(t.cell(0, "ADS metadata"), "s [sz:0]");
}

}  // namespace
