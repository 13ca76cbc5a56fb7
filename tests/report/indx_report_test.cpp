// The INDX report forms over hand-made entries, the kind and de-duplication
// choices, escaping of carved names, and files of INDX blocks built by hand
// (exact-size heap buffers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/index_entries.h"
#include "report/indx_report.h"
#include "tests/report/indx_maps_report.h"
#include "tests/support/test_support.h"
#include "util/engine_options.h"
#include "util/le_bytes.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"

namespace {

const ulong64 T0 = 132670080000000000ull;  // 2021-06-01 08:00:00 UTC
// An NTFS file reference: the entry number in the low 48 bits and the sequence number in the top
// 16. This one is entry 121 (0x79) with sequence 1, the numbers the expected reports give for the
// parent.
const ulong64 DIR = 121 | (1ull << 48);

// Builds an entry in memory without any block behind it. The four times lie one second apart
// (10000000 units of 100 ns) in stored order: created at T0, modified at +1 s, MFT changed at +2
// s, accessed at +3 s. A form that swaps two of them therefore fails its expected text. With used
// left at 0 both sizes are 0.
indx_entry make(ulong64 ref, const std::string& name, bool valid, ulong64 used = 0, bool dir = false) {
  indx_entry e;
  put_le64(e.m_header, ref);
  put_le64(e.m_key + FN_PARENT, DIR);
  for (uint32 t = 0; t < 4; ++t) put_le64(e.m_key + FN_CREATE_TIME + 8 * t, T0 + t * 10000000ull);
  put_le64(e.m_key + FN_ALLOCATED_SIZE, used ? 4096 : 0);
  put_le64(e.m_key + FN_DATA_SIZE, used);
  put_le32(e.m_key + FN_FLAGS, dir ? 0x10000000 : 0x20);
  e.m_name = name;
  e.m_valid = valid;
  e.m_is_dir = dir;
  // 16 bytes of entry header, 66 of fixed key fields and two for each character of an ASCII name,
  // not rounded up to 8. For "r" that is 84, and the hex dump test sizes its root buffer from this
  // value.
  e.m_size = uint32(82 + 2 * name.size());
  e.m_position = 0x58;
  return e;
}

// A context with the options given (engine syntax).
void configure(mft_entries_ctx& ctx, std::vector<std::string> options) {
  // The options go behind a first word, as in a command line where the program's name comes first.
  // This helper has to return void, because ASSERT_TRUE leaves it with a plain return; a failure
  // here ends the helper but not the test that called it.
  options.insert(options.begin(), "nesk");
  ASSERT_TRUE(parse_common_options(ctx, options));
  ctx.m_progress = false;
  ctx.m_indx_path = "C:\\big dir\\";
}

// Takes a fresh context on each call, so the forms that have a header write it again every time,
// and the tests count it among the lines. The byte array is empty, so there is nothing to dump. An
// empty indx_file makes the forms leave out the entry's offset; a name such as "blocks.bin" brings
// it in.
std::string write_one(const indx_entry& e, const std::vector<std::string>& options, const std::string& indx_file = "") {
  mft_entries_ctx ctx;
  configure(ctx, options);
  ctx.m_indx_file = indx_file;
  std::ostringstream out;
  write_indx_entry(out, e, byte_array(), ctx);
  return out.str();
}

TEST(IndxEntryText, ValidFileEntryBlock) {
  const std::string expected =
      "Name:                 C:\\big dir\\file_0001\n"
      "MFT Entry:            0x00000000007c [124]\n"
      "MFT Sequence:         0x0001 [1]\n"
      "Parent Entry:         0x000000000079 [121]\n"
      "Parent Sequence:      0x0001 [1]\n"
      "Entry:                valid\n"
      "Modify time:          2021-06-01 08:00:01.000 [UTC]\n"
      "Access time:          2021-06-01 08:00:03.000 [UTC]\n"
      "MFTChanged time:      2021-06-01 08:00:02.000 [UTC]\n"
      "Create time:          2021-06-01 08:00:00.000 [UTC]\n"
      "Size allocated:       0x00001000 [4096]\n"
      "Size used:            0x0000000a [10]\n"
      "Relative Offset:      0x00000058 [88]\n"
      "Type entry:           0x00000020 [ARCHIVE]\n"
      "Source type:          indx alloc\n"
      "\n";
  // The shift binds tighter than the bar, so the reference is 124 | (1 << 48): entry 124, sequence
  // 1. The block prints the times as modify, access, MFT change, create, which is not their stored
  // order; hence the seconds run 01, 03, 02, 00.
  EXPECT_EQ(write_one(make(124 | 1ull << 48, "file_0001", true, 10), {}, "blocks.bin"), expected);
}

TEST(IndxEntryText, NumbersCommentsAndKinds) {
  // Entry number 0 is believed for the name $MFT alone, since that file does hold entry 0; under
  // the name "x" it is shown as corrupted. A number without a sequence, such as 77, is shown as
  // corrupted too. A directory gets no size lines, and without a file name no row gets an offset.
  struct row {
    const char* what;
    indx_entry e;
    std::vector<std::string> expected_lines;  // each must be present
    std::vector<std::string> absent;
  } rows[] = {
      {"slack with comment",
       make(0, "$MFT", false),
       {"MFT Entry:            0x000000000000 [0]\n", "MFT Sequence:         <corrupted>\n",
        "Entry:                slack, deleted\n"},
       {"Relative Offset"}},
      {"number 0, other name", make(0, "x", false), {"MFT Entry:            <corrupted>\n"}, {}},
      {"number without sequence", make(77, "x", false), {"MFT Entry:            <corrupted>\n"}, {}},
      {"directory: no sizes",
       make(78 | 1ull << 48, "sub", true, 0, true),
       {"Type entry:           0x10000000 [", "Entry:                valid\n"},
       {"Size allocated", "Size used"}},
  };
  // make() has no parameter for the comment, so the first row gets it here; the text form then
  // joins it to the kind as "slack, deleted".
  rows[0].e.m_comment = "deleted";
  for (const row& r : rows) {
    const std::string text = write_one(r.e, {});
    for (const std::string& line : r.expected_lines)
      EXPECT_NE(text.find(line), std::string::npos) << r.what << "\n" << text;
    for (const std::string& word : r.absent) EXPECT_EQ(text.find(word), std::string::npos) << r.what;
  }
  // The source type is the attribute the entry came from: 0x90 is $INDEX_ROOT. 0x30 is an
  // attribute that holds no index, so it stands for any value the report does not know. An entry
  // as make() leaves it reports "indx alloc", as the first test shows.
  indx_entry root = make(5 | 5ull << 48, "r", true);
  root.m_source_type = 0x90;
  EXPECT_NE(write_one(root, {}).find("Source type:          indx root\n"), std::string::npos);
  root.m_source_type = 0x30;
  EXPECT_NE(write_one(root, {}).find("Source type:          unk\n"), std::string::npos);
}

TEST(IndxEntryText, UserAndHostLines) {
  const std::string text = write_one(make(124 | 1ull << 48, "f", true), {"-username", "ann", "-hostname", "box"});
  EXPECT_NE(text.find("Username:             ann\nHostname:             box\n"), std::string::npos) << text;
}

std::vector<std::string> fields_of(const std::string& line, char sep) { return nesk_test::split_fields(line, sep); }

// A final line end adds no element, while a blank line within or at the end of a block counts as
// one. The line counts in the tests rest on this: a text block counts its closing blank line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) out.push_back(line);
  return out;
}

struct column {
  std::string title;
  ulong64 width;
};

TEST(IndxEntryCsv, ColumnsByOptions) {
  // With dates and times split there are 19 columns, and CellsOfValidAndSlackEntries picks its
  // cells by their positions here: 0 the number, 4 the kind, 13 dir/file, 17 the name, 18 the
  // comment.
  const std::vector<column> split = {{"mft entry", 10}, {"mft seqnum", 10}, {"parent mft", 10},   {"par seqnum", 10},
                                     {"type", 5},       {"file mdate", 10}, {"time-UTC", 12},     {"file adate", 10},
                                     {"time-UTC", 12},  {"mftdate", 10},    {"time-UTC", 12},     {"file cdate", 10},
                                     {"time-UTC", 12},  {"dir/file", 8},    {"size resv", 10},    {"size used", 10},
                                     {"flags", 10},     {"name", 30},       {"slack comment", 15}};
  // Pairing turns each date and time into one column of 23: 10 for the date, 12 for the time and
  // one between them. The offset column comes first because this row names a file. The last two
  // widths follow the values given, 3 for "ann" and 7 for "station".
  std::vector<column> paired = {{"offset", 10},
                                {"mft entry", 10},
                                {"mft seqnum", 10},
                                {"parent mft", 10},
                                {"par seqnum", 10},
                                {"type", 5},
                                {"file modify date [UTC]", 23},
                                {"file access date [UTC]", 23},
                                {"file mft date [UTC]", 23},
                                {"file create date [UTC]", 23},
                                {"dir/file", 8},
                                {"size resv", 10},
                                {"size used", 10},
                                {"flags", 10},
                                {"name", 30},
                                {"slack comment", 15},
                                {"username", 3},
                                {"hostname", 7}};
  // Without padding the titles and their order stay as they are, and just the widths drop to 0.
  std::vector<column> bare = split;
  for (column& c : bare) c.width = 0;
  struct row {
    const char* what;
    std::vector<std::string> options;
    std::string indx_file;
    std::vector<column> columns;
  } rows[] = {
      {"split", {"-csv"}, "", split},
      {"paired, offsets, user and host",
       {"-csv", "-pair_datetime", "-username", "ann", "-hostname", "station"},
       "blocks.bin",
       paired},
      {"no whitespace", {"-csv", "-no_whitespace"}, "", bare},
  };
  for (const row& r : rows) {
    mft_entries_ctx ctx;
    configure(ctx, r.options);
    // "-csv" alone turns padding off; the widths are what is checked here.
    ctx.m_no_whitespace = std::find(r.options.begin(), r.options.end(), "-no_whitespace") != r.options.end();
    ctx.m_indx_file = r.indx_file;
    // The run text makes a line of its own ahead of the header, so one entry gives three lines:
    // run text, header, row.
    ctx.m_run_text = L"nesk -csv";
    std::ostringstream out;
    write_indx_entry(out, make(124 | 1ull << 48, "file_0001", true, 10), byte_array(), ctx);
    ASSERT_EQ(ctx.m_columns.size(), r.columns.size()) << r.what;
    for (size_t i = 0; i < r.columns.size(); ++i) {
      EXPECT_EQ(ctx.m_columns[i].m_text, r.columns[i].title) << r.what << " " << i;
      EXPECT_EQ(ctx.m_columns[i].m_number, r.columns[i].width) << r.what << " " << i;
    }
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), 3u) << r.what;
    EXPECT_EQ(lines[0], "nesk -csv");
    // Writing the header clears the flag, which keeps later entries of the same context from
    // repeating it.
    EXPECT_FALSE(ctx.m_header_pending);
  }
}

// Both entries go through one context, so a single header is followed by two rows. The slack entry
// has number 77 but no sequence, and its number and sequence cells stay empty instead of showing a
// value that can't be relied on.
TEST(IndxEntryCsv, CellsOfValidAndSlackEntries) {
  mft_entries_ctx ctx;
  configure(ctx, {"-csv", "-no_whitespace"});
  std::ostringstream out;
  indx_entry slack = make(77, "file_0003", false, 10);  // no sequence: no number
  slack.m_comment = "deleted";
  write_indx_entry(out, make(124 | 1ull << 48, "file_0001", true, 10), byte_array(), ctx);
  write_indx_entry(out, slack, byte_array(), ctx);
  // Without a run text the header comes first.
  const auto lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].compare(0, 10, "mft entry,"), 0) << lines[0];
  const auto valid = fields_of(lines[1], ',');
  const auto carved = fields_of(lines[2], ',');
  ASSERT_EQ(valid.size(), 19u);
  ASSERT_EQ(carved.size(), 19u);
  EXPECT_EQ(valid[0], "0x0000007c");
  EXPECT_EQ(valid[4], "valid");
  EXPECT_EQ(valid[5], "2021-06-01");
  EXPECT_EQ(valid[13], "file");
  EXPECT_EQ(valid[17], "C:\\big dir\\file_0001");
  EXPECT_EQ(valid[18], "");
  EXPECT_EQ(carved[0], "");
  EXPECT_EQ(carved[1], "");
  EXPECT_EQ(carved[4], "slack");
  EXPECT_EQ(carved[18], "deleted");
}

TEST(IndxEntryTimeline, Rows) {
  indx_entry e = make(124 | 1ull << 48, "file_0001", false, 10);
  const auto lines = lines_of(write_one(e, {"-csvl2t"}, "blocks.bin"));
  ASSERT_EQ(lines.size(), 5u);  // header and one row per distinct time
  // The creation row comes first, marked "...B". Field 15 is copied from the output itself, so its
  // text is not checked here, while the fields around it are.
  EXPECT_EQ(lines[1],
            "2021-06-01, 08:00:00.000,UTC,...B,INDX,INDX-slack,Created,,,C:\\big dir\\file_0001,C:\\big dir\\file_0001 "
            "(file size: 0x0000000a) (parent inode 0x00000079),2,blocks.bin,0x0000007c,slack file entry," +
                fields_of(lines[1], ',')[15] + ",indx offset: 0x00000058");
  // A directory without sizes, in decimal and without a file name: the description drops the file
  // size and gives the parent as 121 instead of 0x00000079, and the last field, which holds the
  // offset, is empty.
  const auto decimal = lines_of(write_one(make(78 | 1ull << 48, "sub", true, 0, true), {"-csvl2t", "-base10"}));
  ASSERT_EQ(decimal.size(), 5u);
  const auto f = fields_of(decimal[1], ',');
  EXPECT_EQ(f[5], "INDX-valid");
  EXPECT_EQ(f[10], "C:\\big dir\\sub (parent inode 121)");
  EXPECT_EQ(f[13], "78");
  EXPECT_EQ(f[14], "valid dir entry");
  EXPECT_EQ(f[16], "");
  // Number 0 under a name other than $MFT leaves the inode field empty, matching the "<corrupted>"
  // of the text form.
  EXPECT_EQ(fields_of(lines_of(write_one(make(0, "x", false), {"-csvl2t"}))[1], ',')[13], "");
}

// The time columns run access, modify, MFT, create, so the Unix seconds end in 403, 401, 402, 400
// for the offsets +3, +1, +2 and 0 that make() sets. A bar in a name becomes a semicolon, since a
// bar separates the fields. The offset 0x58 is written as 0x0058, or as 88 with -base10.
TEST(IndxEntryBodyfile, Lines) {
  struct row {
    indx_entry e;
    std::vector<std::string> options;
    std::string indx_file;
    std::string line;
  } rows[] = {
      {make(124 | 1ull << 48, "file_0001", false, 10),
       {"-bodyfile"},
       "blocks.bin",
       "0|C:\\big dir\\file_0001; indx offset: 0x0058 (slack)|124||0|0|10|1622534403|1622534401|1622534402|1622534400"},
      {make(124 | 1ull << 48, "file_0001", true, 10),
       {"-bodyfile", "-base10"},
       "blocks.bin",
       "0|C:\\big dir\\file_0001; indx offset: 88|124||0|0|10|1622534403|1622534401|1622534402|1622534400"},
      {make(124 | 1ull << 48, "a|b", true, 10),
       {"-bodyfile"},
       "",
       "0|C:\\big dir\\a;b|124||0|0|10|1622534403|1622534401|1622534402|1622534400"},
  };
  for (const row& r : rows) {
    const auto lines = lines_of(write_one(r.e, r.options, r.indx_file));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time");
    EXPECT_EQ(lines[1], r.line);
  }
}

// A carved name with a line end, a carriage return and an escape sequence
// stays on one line in every form, and the CSV and timeline rows keep their
// field count.
TEST(IndxEntryForms, ControlsInNamesAreEscaped) {
  // The last two bytes are the UTF-8 form of U+009B, a control that terminals may take for the
  // start of an escape sequence, so escaping bytes below 0x20 would not be enough. The comma is
  // there to try the field count of the comma-separated forms.
  indx_entry e = make(124 | 1ull << 48, "evil\r\n\x1b[2J,x\xc2\x9b", false, 10);
  e.m_comment = "deleted";
  struct row {
    std::vector<std::string> options;
    // The text block has 16 lines with its offset line and closing blank line; no file is named
    // here, so 15 remain. The timeline gives a header and four rows, the other two forms a header
    // and one row.
    size_t lines;
  } rows[] = {{{}, 15}, {{"-csv"}, 2}, {{"-csvl2t"}, 5}, {{"-bodyfile"}, 2}};
  for (const row& r : rows) {
    const std::string text = write_one(e, r.options);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(text.find("evil\\x0d\\x0a\\x1b[2J"), std::string::npos) << text;
    EXPECT_EQ(lines_of(text).size(), r.lines) << text;
  }
  const auto csv = lines_of(write_one(e, {"-csv", "-no_whitespace"}));
  ASSERT_EQ(csv.size(), 2u);
  EXPECT_EQ(fields_of(csv[1], ',').size(), 19u);
  const auto l2t = lines_of(write_one(e, {"-csvl2t"}));
  EXPECT_EQ(fields_of(l2t[1], ',').size(), fields_of(l2t[0], ',').size());
}

TEST(IndxEntryList, KindAndDedupChoices) {
  indx_time_map times;
  indx_unique_map unique;
  const indx_entry valid = make(124 | 1ull << 48, "a", true), slack = make(124 | 1ull << 48, "a", false),
                   other = make(0, "b", false);
  // The full list holds two entries under one time, valid before slack, and both must survive. The
  // de-duplicated list is a separate map that keeps one entry for "a", the valid one, so its
  // result differs from the full list by one slack entry.
  times.emplace(1, valid);
  times.emplace(1, slack);
  times.emplace(2, other);
  unique.emplace("a", valid);
  unique.emplace("b", other);
  // Without de-duplication the lists give v, s, s; with it v, s. Valid-only keeps "v" and
  // slack-only drops it. When both are set slack-only wins, as the fourth row expects "ss".
  struct row {
    bool slack_only, valid_only, dedup;
    std::string names;  // "v" valid, "s" slack, in the order written
  } rows[] = {
      {false, true, false, "v"}, {false, false, false, "vss"}, {true, false, false, "ss"}, {true, true, false, "ss"},
      {false, true, true, "v"},  {false, false, true, "vs"},   {true, false, true, "s"},
  };
  for (const row& r : rows) {
    mft_entries_ctx ctx;
    configure(ctx, {"-bodyfile"});
    ctx.m_indx_slack_only = r.slack_only;
    ctx.m_indx_valid_only = r.valid_only;
    ctx.m_indx_dedup = r.dedup;
    std::ostringstream out;
    write_indx_report(out, times, unique, byte_array(), byte_array(), ctx);
    std::string kinds;
    const auto lines = lines_of(out.str());
    // Starts at 1 to pass over the body file's header line.
    for (size_t i = 1; i < lines.size(); ++i) kinds += lines[i].find("(slack)") != std::string::npos ? "s" : "v";
    EXPECT_EQ(kinds, r.names) << r.slack_only << r.valid_only << r.dedup;
    // The second writer takes lists keyed by strings, so the entries are numbered in the order of
    // the time map to keep that order. This holds for up to ten entries, because "10" would sort
    // before "2".
    std::map<std::string, indx_entry> full_list, dedup_list;
    int k = 0;
    for (const auto& kv : times) full_list.emplace(std::to_string(k++), kv.second);
    for (const auto& kv : unique) dedup_list.emplace(kv.first, kv.second);
    std::ostringstream again;
    // The first report has used up the header. Unless the flag is set again the second output
    // lacks that line and cannot equal the first. The value returned counts the entries written,
    // without the header.
    ctx.m_header_pending = true;
    EXPECT_EQ(write_indx_entries(again, full_list, dedup_list, byte_array(), byte_array(), ctx), int(r.names.size()));
    EXPECT_EQ(again.str(), out.str());
  }
}

TEST(IndxEntryText, HexDumpFromTheEntrysBuffer) {
  indx_entry root = make(5 | 5ull << 48, "r", true), alloc = make(6 | 5ull << 48, "a", true);
  root.m_source_type = 0x90;
  root.m_position = 0x10;
  alloc.m_position = 0x20;
  // The root buffer ends exactly where its entry does: 0x10 + 84 = 100 bytes. The other one ends
  // early: its entry starts at 0x20 and claims 84 bytes, but 16 remain, so the dump has to stop at
  // the end of the buffer. The different fill bytes show which buffer each entry was read from;
  // source type 0x90 selects the first.
  const byte_array root_bytes(0x10 + root.m_size, 0xAB), alloc_bytes(0x30, 0xCD);
  indx_time_map times;
  indx_unique_map unique;
  times.emplace(1, root);
  times.emplace(2, alloc);
  mft_entries_ctx ctx;
  configure(ctx, {});
  ctx.m_hexdump = true;
  std::ostringstream out;
  write_indx_report(out, times, unique, root_bytes, alloc_bytes, ctx);
  const std::string text = out.str();
  EXPECT_NE(text.find("ab ab"), std::string::npos);
  EXPECT_NE(text.find("cd cd"), std::string::npos);
  EXPECT_EQ(text.find("ab cd"), std::string::npos);
  // No buffer, no dump.
  std::ostringstream none;
  write_indx_report(none, times, unique, byte_array(), byte_array(), ctx);
  EXPECT_EQ(none.str().find("ab ab"), std::string::npos);
  EXPECT_LT(none.str().size(), text.size());
}

// ---- files of INDX blocks ----

// One INDX block: update-sequence array at 40 (count 9), node header at
// 24, the entries at 64, an end marker, then slack bytes.
std::vector<byte> make_block(const std::vector<std::vector<byte>>& live, const std::vector<byte>& slack) {
  // The array takes 9 × 2 = 18 bytes from 40 to 57, and the first multiple of 8 behind it is 64,
  // where the entries start.
  std::vector<byte> b(INDX_BLOCK_SIZE, 0);
  std::memcpy(b.data(), "INDX", 4);
  put_le16(b.data() + INDX_USA_OFFSET, 40);
  put_le16(b.data() + INDX_USA_COUNT, 9);
  put_le16(b.data() + 40, 0x0101);
  size_t at = 64;
  for (const auto& e : live) {
    std::memcpy(b.data() + at, e.data(), e.size());
    at += e.size();
  }
  // The end marker is an entry of just its 16-byte header, with the last flag set and no key.
  put_le16(b.data() + at + IE_LENGTH, 16);
  put_le16(b.data() + at + IE_FLAGS, IE_FLAG_LAST);
  at += 16;
  // Node offsets count from the node header at 24, so 40 points at byte 64. The total size takes
  // in the end marker but not the slack bytes, which is what makes them slack: they lie past the
  // used part and still within the allocated part.
  put_le32(b.data() + INDX_NODE_HEADER + NODE_FIRST_ENTRY, 40);
  put_le32(b.data() + INDX_NODE_HEADER + NODE_TOTAL_SIZE, uint32(at - INDX_NODE_HEADER));
  put_le32(b.data() + INDX_NODE_HEADER + NODE_ALLOCATED, INDX_BLOCK_SIZE - INDX_NODE_HEADER);
  if (!slack.empty()) std::memcpy(b.data() + at, slack.data(), slack.size());
  // Sector tails hold the sequence number; the array holds the true bytes.
  for (uint32 i = 1; i < 9; ++i) {
    std::memcpy(b.data() + 40 + 2 * i, b.data() + i * 512 - 2, 2);
    put_le16(b.data() + i * 512 - 2, 0x0101);
  }
  return b;
}

std::vector<byte> entry_bytes(ulong64 ref, const std::u16string& name) {
  // The length is rounded up to a multiple of 8, the key length is not. For "kept.txt" the key is
  // 66 + 16 = 82 and the entry (16 + 82 + 7) / 8 * 8 = 104 bytes. As the lengths are multiples of
  // 8, entries can be laid end to end and stay aligned.
  const uint32 key = 66 + 2 * uint32(name.size()), length = (16 + key + 7) / 8 * 8;
  std::vector<byte> e(length, 0);
  put_le64(e.data() + IE_REFERENCE, ref);
  put_le16(e.data() + IE_LENGTH, ushort16(length));
  put_le16(e.data() + IE_KEY_LENGTH, ushort16(key));
  put_le64(e.data() + IE_PARENT, DIR);
  for (uint32 t = 0; t < 4; ++t) put_le64(e.data() + IE_CREATE + 8 * t, T0);
  put_le32(e.data() + IE_FILE_FLAGS, 0x20);
  // One byte holds the count of UTF-16 units, so a name can have at most 255.
  e[IE_NAME_LENGTH] = byte(name.size());
  e[IE_NAMESPACE] = 1;
  for (size_t i = 0; i < name.size(); ++i) put_le16(e.data() + IE_NAME + 2 * i, ushort16(name[i]));
  return e;
}

std::string parse_blocks(const std::vector<byte>& bytes, bool& ok) {
  byte_array data(bytes.begin(), bytes.end());
  mft_entries_ctx ctx;
  configure(ctx, {"-bodyfile"});
  // Undoes part of configure() so that names appear without a folder. Slack entries are let in as
  // well, and the record count is set well above the entry numbers used, because a number past the
  // records may be dropped from a slack entry.
  ctx.m_indx_path.clear();
  ctx.m_indx_valid_only = false;
  ctx.m_record_count = 10000;
  std::ostringstream out;
  ok = parse_indx_blocks(out, 0, ctx, data, true);
  return out.str();
}

TEST(IndxBlocksFile, ValidAndSlackEntriesOfTwoBlocks) {
  std::vector<byte> file =
      make_block({entry_bytes(124 | 1ull << 48, u"kept.txt")}, entry_bytes(125 | 1ull << 48, u"gone.txt"));
  const std::vector<byte> second = make_block({entry_bytes(126 | 1ull << 48, u"more.txt")}, {});
  file.insert(file.end(), second.begin(), second.end());
  bool ok = false;
  const auto lines = lines_of(parse_blocks(file, ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(lines.size(), 4u);
  // Valid entries of both blocks come before the slack one, although gone.txt lies in the first
  // block. The header makes the fourth line.
  EXPECT_EQ(lines[1].substr(0, 13), "0|kept.txt|12");
  EXPECT_EQ(lines[2].substr(0, 11), "0|more.txt|");
  EXPECT_EQ(lines[3].substr(0, 19), "0|gone.txt (slack)|");
}

// A block whose update-sequence array does not lie inside it is skipped:
// the fix-up would otherwise write past the block.
TEST(IndxBlocksFile, BlockWithArrayOutsideIsSkipped) {
  // Each pair runs past the 4096 bytes in its own way: 4090 + 18 = 4108, an offset beyond the
  // block, 4080 + 18 = 4098 (two bytes too many), a sound offset with a huge count, and a short
  // array with 4094 + 4 = 4098.
  struct row {
    ushort16 offset, count;
  } rows[] = {{4090, 9}, {0xFFFF, 9}, {4080, 9}, {40, 0xFFFF}, {4094, 2}};
  for (const row& r : rows) {
    std::vector<byte> bad = make_block({entry_bytes(124 | 1ull << 48, u"bad.txt")}, {});
    put_le16(bad.data() + INDX_USA_OFFSET, r.offset);
    put_le16(bad.data() + INDX_USA_COUNT, r.count);
    const std::vector<byte> good = make_block({entry_bytes(126 | 1ull << 48, u"good.txt")}, {});
    std::vector<byte> file = bad;
    file.insert(file.end(), good.begin(), good.end());
    bool ok = false;
    const std::string text = parse_blocks(file, ok);
    EXPECT_TRUE(ok) << r.offset;
    EXPECT_EQ(text.find("bad.txt"), std::string::npos) << r.offset;
    EXPECT_NE(text.find("good.txt"), std::string::npos) << r.offset;
    // Alone, the bad block gives nothing at all.
    parse_blocks(bad, ok);
    EXPECT_FALSE(ok) << r.offset;
  }
}

TEST(IndxBlocksFile, ShortOrForeignDataIsRefused) {
  struct row {
    const char* what;
    std::vector<byte> bytes;
  } rows[] = {
      {"below 16 bytes", std::vector<byte>(15, 0)},
      {"below a block", std::vector<byte>(4095, 0)},
      {"no signature", std::vector<byte>(4096, 0)},
  };
  for (const row& r : rows) {
    // Starts out true, so the false expected below has to come from the parser.
    bool ok = true;
    EXPECT_EQ(parse_blocks(r.bytes, ok), "") << r.what;
    EXPECT_FALSE(ok) << r.what;
  }
  // Blocks after a foreign one are not read.
  std::vector<byte> file(4096, 0);
  const std::vector<byte> good = make_block({entry_bytes(126 | 1ull << 48, u"good.txt")}, {});
  file.insert(file.end(), good.begin(), good.end());
  bool ok = true;
  parse_blocks(file, ok);
  EXPECT_FALSE(ok);
}

// ---- the report of a file held to the maps' ----

struct entry_spec {
  ulong64 ref;
  std::u16string name;
  // The defaults let a row name just what differs from a plain entry of the common folder. The
  // reference carries its own sequence number, and leaving that out gives an entry whose number
  // may be doubted.
  ulong64 parent = DIR;
  ulong64 modified = T0;
  ulong64 used = 0;
  ulong64 created = T0;
};

// Changes the fields in place, so the length stays that of entry_bytes(). Access and MFT change
// time remain at T0 whatever the spec says.
std::vector<byte> spec_bytes(const entry_spec& s) {
  std::vector<byte> e = entry_bytes(s.ref, s.name);
  put_le64(e.data() + IE_PARENT, s.parent);
  put_le64(e.data() + IE_MODIFY, s.modified);
  put_le64(e.data() + IE_CREATE, s.created);
  put_le64(e.data() + IE_ALLOCATED, s.used ? 4096 : 0);
  put_le64(e.data() + IE_DATA_SIZE, s.used);
  return e;
}

// A block of the live entries, the slack ones side by side behind them.
std::vector<byte> block_of(const std::vector<entry_spec>& live, const std::vector<entry_spec>& slack) {
  std::vector<std::vector<byte>> entries;
  for (const entry_spec& e : live) entries.push_back(spec_bytes(e));
  std::vector<byte> behind;
  for (const entry_spec& e : slack) {
    const std::vector<byte> bytes = spec_bytes(e);
    behind.insert(behind.end(), bytes.begin(), bytes.end());
  }
  return make_block(entries, behind);
}

std::vector<byte> joined(const std::vector<std::vector<byte>>& blocks) {
  // Blocks are 4096 bytes, so block k starts at k * 0x1000 in the file. The offsets expected below
  // follow from that: 0x10b0 is block 1, 64 bytes up to the entries, 96 for a.txt and 16 for the
  // end marker.
  std::vector<byte> out;
  for (const std::vector<byte>& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Files of blocks whose entries meet every rule of the labelling and of the
// two orders, each reported as the maps report it in every mode; and in the
// mode named, what shows the rule was met.
TEST(IndxBlocksFile, EachEntryHeldOnceAsTheMapsGiveIt) {
  using indx_maps_test::report_mode;
  // OTHER is a second folder, entry 50 (0x32). gone_elsewhere has a number but no sequence, so an
  // entry of the same name that has one can take its place. The rows for that expect the offset
  // and number (0x12d = 301) of the later entry, next to parent 0x32.
  const ulong64 SEQ = 1ull << 48, OTHER = 50 | SEQ;
  const entry_spec a{200 | SEQ, u"a.txt"}, gone_elsewhere{300, u"gone.txt", OTHER};
  const std::vector<byte> bad_array = [] {
    std::vector<byte> b = block_of({{400 | (1ull << 48), u"unread.txt"}}, {});
    put_le16(b.data() + INDX_USA_OFFSET, 4090);
    return b;
  }();
  report_mode body;
  body.options = {"-bodyfile"};
  report_mode csv;
  csv.options = {"-csv"};
  report_mode dedup_csv = csv;
  dedup_csv.dedup = true;
  report_mode few_records = body;
  // Puts 900 past the records while the numbers near 200 stay within them; the stray entry is then
  // expected with inode 0.
  few_records.record_count = 500;
  struct row {
    const char* what;
    std::vector<byte> bytes;
    report_mode mode;
    // Passages that span a line end check the order as well as the contents. In the row of long
    // parents, the entry of parent 12345678901 follows directly on that of parent 5, ahead of the
    // smaller 2000000000, so the order is not by numeric value.
    std::string shown, absent;
  } rows[] = {
      {"slack copies against the valid entries: the same, modified, deleted, twice",
       joined({block_of(
                   {a, {201 | SEQ, u"b.txt", DIR, T0, 10}},
                   {a, {200 | SEQ, u"a.txt", DIR, T0 + 5}, {202 | SEQ, u"c.txt"}, {201 | SEQ, u"b.txt", DIR, T0, 11}}),
               block_of({a}, {a, {202 | SEQ, u"c.txt"}})}),
       csv, "\\c.txt,deleted\n", ""},
      {"a slack entry of a folder without valid entries gives its place to one of the directory",
       joined({block_of({}, {gone_elsewhere}), block_of({a}, {{301 | SEQ, u"gone.txt"}})}), dedup_csv,
       "0x000010b0,0x0000012d,0x0001,0x00000032,0x0001,slack,", ""},
      {"without a directory, to one that has a sequence number",
       joined({block_of({}, {gone_elsewhere}), block_of({}, {{301 | SEQ, u"gone.txt"}})}), dedup_csv,
       "0x00001050,0x0000012d,0x0001,0x00000032,0x0001,slack,", ""},
      {"names of one folder that differ by case, of one entry and of several",
       joined({block_of({{200 | SEQ, u"Case.txt"}, {203 | SEQ, u"CASE.TXT", DIR, T0 + 9}}, {{200 | SEQ, u"case.TXT"}}),
               block_of({{200 | SEQ, u"case.txt"}}, {{203 | SEQ, u"cAse.txt", DIR, T0 + 9}})}),
       csv, "\\cAse.txt,exists [modified [name]]\n", ""},
      {"parents of more than ten digits",
       joined({block_of({{210 | SEQ, u"x", 12345678901 | SEQ},
                         {211 | SEQ, u"x", 2000000000 | SEQ},
                         {212 | SEQ, u"x", 99999999999 | SEQ},
                         {213 | SEQ, u"x", 5 | SEQ}},
                        {{214 | SEQ, u"x", 2000000000 | SEQ}})}),
       body, "|213||0|0|0|1622534400|1622534400|1622534400|1622534400\n0|C:\\dir\\x; indx offset: 0x0040|210|", ""},
      {"a valid entry of parent 0 first, and one without a name",
       joined({block_of({{220 | SEQ, u"zero.txt", 0}}, {}), block_of({{221 | SEQ, u""}, a}, {{222 | SEQ, u"late.txt"}}),
               block_of({a}, {})}),
       body, "\\<name not present>; indx offset: 0x1040|221|", ""},
      {"a stray number: past the records, without a sequence number", joined({block_of({a}, {{900, u"stray.txt"}})}),
       few_records, "\\stray.txt; indx offset: 0x00b0 (slack)|0|", ""},
      {"names one of which begins another, times of 10 and of 11 digits",
       joined({block_of({{240 | SEQ, u"a"},
                         {241 | SEQ, u"a_1"},
                         {242 | SEQ, u"a.txt", DIR, T0, 0, 9999999999},
                         {243 | SEQ, u"A.TXT", DIR, T0, 0, 10000000000}},
                        {{240 | SEQ, u"a", DIR, 200000000000000000},
                         {241 | SEQ, u"A_1", DIR, 9999999999},
                         {241 | SEQ, u"a_1", DIR, 10000000000}})}),
       dedup_csv, "\\A_1,modified [m...] [name]\n0x000001c0,0x000000f0,0x0001,0x00000079,0x0001,slack,2234-10-11", ""},
      {"a block whose update-sequence array does not fit, then a foreign one",
       joined({block_of({a}, {}), bad_array, block_of({{230 | SEQ, u"kept.txt"}}, {}),
               std::vector<byte>(INDX_BLOCK_SIZE, 0), block_of({{231 | SEQ, u"after.txt"}}, {})}),
       body, "\\kept.txt; indx offset: 0x2040|230|", "after.txt"},
  };
  // Each row is first compared with the maps' report, then run once more in its own mode to look
  // for its passage. In the last row kept.txt stands at 0x2040, so the skipped block still counts
  // towards offsets, and reading ends at the block of zeros, which has no signature; the blocks
  // read before it make the run a success.
  for (const row& r : rows) {
    EXPECT_GT(indx_maps_test::expect_same_reports(r.bytes, r.what), 0u) << r.what;
    bool ok = false;
    const std::string text = indx_maps_test::through_file(r.bytes, r.mode, ok);
    EXPECT_TRUE(ok) << r.what;
    EXPECT_NE(text.find(r.shown), std::string::npos) << r.what << "\n" << text;
    // Searching for an empty string finds it at position 0, so rows that name nothing to be absent
    // have to pass this check by.
    if (!r.absent.empty()) {
      EXPECT_EQ(text.find(r.absent), std::string::npos) << r.what;
    }
  }
}

}  // namespace
