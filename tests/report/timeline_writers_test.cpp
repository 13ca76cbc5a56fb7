// The timeline CSV, bodyfile and default CSV rows over hand-filled writer
// contexts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report/csv_default.h"
#include "report/result_writer.h"
#include "tests/support/test_support.h"

namespace {

// 2021-06-01 08:00:00 UTC and one second later, as FILETIMEs.
const ulong64 k_t0 = 132670080000000000ull;
const ulong64 k_t1 = k_t0 + 10000000ull;

// getline drops the line feed and gives no empty line after a final one, so the size is the number
// of lines written. A line break left inside a cell would show up as an extra line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields_of(const std::string& line, char sep) { return nesk_test::split_fields(line, sep); }

// Seventeen columns. The tests below address cells by their index here: MACB is 3, type is 6 and
// extra is 16.
const char* const k_l2t_header =
    "date,time,timezone,MACB,source,sourcetype,type,user,host,short,desc,version,filename,inode,notes,format,extra";

TEST(L2tHeader, PlainPairedAndExtended) {
  std::ostringstream a, b, c;
  // The third argument adds the extended columns and the fourth pairs date and time. The text is
  // compared without a line end, so the header function does not write one.
  write_l2t_header(a, ",", false, false);
  EXPECT_EQ(a.str(), k_l2t_header);
  EXPECT_EQ(fields_of(a.str(), ',').size(), 17u);
  write_l2t_header(b, ",", false, true);
  // rfind with position 0 can match only at the start, so this checks the prefix: one date/time
  // column stands in place of two.
  EXPECT_EQ(b.str().rfind("date/time,timezone,", 0), 0u);
  write_l2t_header(c, ",", true, false);
  // Eight more columns follow the plain ones, which makes the 25 cells that the extended row test
  // counts.
  EXPECT_EQ(c.str(), std::string(k_l2t_header) +
                         ",ref count,extension,size data,inode seqnum,parent inode,parent seqnum,clusters,header info");
}

TEST(L2tRow, FourEqualTimesGiveOneMacbRowAndTheHeaderOnce) {
  result_writer w;
  // The writer is never configured here, so the row also pins its defaults: a comma, yyyy-mm-dd,
  // milliseconds and UTC.
  w.m_times.set(k_t0, k_t0, k_t0, k_t0, jx::tt_filetime);
  bool pending = true;
  std::ostringstream out;
  write_l2t_row(pending, out, w);
  write_l2t_row(pending, out, w);
  EXPECT_FALSE(pending);
  const auto lines = lines_of(out.str());
  // One header and one row from each call: the first call lowers the flag, so the second writes
  // its row alone.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], k_l2t_header);
  const auto f = fields_of(lines[1], ',');
  ASSERT_EQ(f.size(), 17u);
  EXPECT_EQ(f[0], "2021-06-01");
  EXPECT_EQ(f[1], "08:00:00.000");
  EXPECT_EQ(f[2], "UTC");
  EXPECT_EQ(f[3], "MACB");
  EXPECT_EQ(lines[1], lines[2]);
}

TEST(L2tRow, WindowAndPairing) {
  struct {
    ulong64 start, end;
    bool paired, no_ws;
    size_t rows;
    const char* first;
  } cases[] = {
      {0, 1, false, false, 2, "2021-06-01"},               // start 0: no window at all
      {k_t1, k_t1, false, false, 1, "2021-06-01"},         // only the later time
      {k_t1 + 1, k_t1 + 5, false, false, 0, ""},           // nothing inside
      {0, 0, true, false, 2, " 2021-06-01 08:00:00.000"},  // paired with a lead blank
      {0, 0, true, true, 2, "2021-06-01 08:00:00.000"},    // paired, no whitespace
  };
  for (const auto& c : cases) {
    result_writer w;
    // Modified and changed fall on k_t0, accessed and created on k_t1, so without a window there
    // are two rows and the k_t0 row comes first. In the first case an end of 1 would shut out both
    // times if a start of 0 counted as a window.
    w.m_times.set(k_t0, k_t1, k_t0, k_t1, jx::tt_filetime);
    w.m_window_start = c.start;
    w.m_window_end = c.end;
    w.m_pair_datetime = c.paired;
    w.m_whitespace_allowed = !c.no_ws;
    w.m_no_whitespace = c.no_ws;
    // With the flag down no header is written, so lines[0] is a data row.
    bool pending = false;
    std::ostringstream out;
    write_l2t_row(pending, out, w);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), c.rows) << c.start;
    // The case with nothing inside its window has no line to index.
    if (c.rows) {
      EXPECT_EQ(fields_of(lines[0], ',')[0], c.first);
      // Pairing folds date and time into one cell, so 17 columns become 16.
      EXPECT_EQ(fields_of(lines[0], ',').size(), c.paired ? 16u : 17u);
    }
  }
}

TEST(L2tRow, TextColumnsKeepTheLineWhole) {
  result_writer w;
  w.m_times.set(k_t0, 0, 0, 0, jx::tt_filetime);
  w.m_desc = "a,b\nc";
  w.m_short = "x\ry";
  w.m_filename = "dir\\na\nme";
  w.m_extra = "say \"hi\"";
  bool pending = false;
  std::ostringstream out;
  write_l2t_row(pending, out, w);
  const auto lines = lines_of(out.str());
  // A single line proves that the line breaks in the short, desc and filename cells were all
  // replaced.
  ASSERT_EQ(lines.size(), 1u);
  // A cell holding the separator or a quote is quoted, line breaks marked.
  EXPECT_NE(lines[0].find(",M...,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(",x[CR]y,\"a,b[LF]c\","), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(",dir\\na[LF]me,"), std::string::npos) << lines[0];
  // The expected tail is 13 characters long and includes the comma before the cell, so this also
  // shows that extra is the last cell and that its inner quotes are doubled.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 13), ",\"say \"\"hi\"\"\"") << lines[0];
}

TEST(L2tRow, EntryDetailsAndExtendedColumns) {
  result_writer w;
  w.m_hex_numbers = true;
  // The second and third arguments are the low 32 and high 16 bits of the parent's entry number.
  // With all bits set there is no parent to name, and the entry becomes 5, the NTFS root
  // directory, with sequence 0 although 7 was passed.
  w.set_entry_details(1, 0xFFFFFFFFu, 0xFFFF, 7, 3, 0x10, 0, nullptr, nullptr);
  EXPECT_EQ(w.m_parent_entry, 5u);
  EXPECT_EQ(w.m_parent_seq, 0u);
  // Hex text is padded to eight digits, so 0x2a gives 0x0000002a; the decimal writer further down
  // gives 42 for the same number without padding.
  w.set_inode_text(0x2a);
  EXPECT_EQ(w.m_inode, "0x0000002a");
  w.m_times.set(k_t0, 0, 0, 0, jx::tt_filetime);
  // Printed as two hex digits and a blank for each byte, which is why the expected cell ends in a
  // blank.
  w.m_header_bytes = {0x4d, 0x05};
  bool pending = false;
  std::ostringstream out;
  write_l2t_row(pending, out, w);
  const auto f = fields_of(lines_of(out.str())[0], ',');
  ASSERT_EQ(f.size(), 25u);
  EXPECT_EQ(f[17], "0x0001");
  EXPECT_EQ(f[19], "0x000010");
  EXPECT_EQ(f[21], "0x00000005");
  EXPECT_EQ(f[22], "0x0000");
  EXPECT_EQ(f[24], "4d 05 ");

  result_writer d;
  d.set_entry_details(1, 9, 1, 7, 3, 0, 0, nullptr, nullptr);
  // The high part 1 and the low part 9 join to 4294967305. A parent that is present keeps the
  // sequence number passed in, 7.
  EXPECT_EQ(d.m_parent_entry, (1ull << 32) | 9);
  EXPECT_EQ(d.m_parent_seq, 7u);
  d.set_inode_text(42);
  EXPECT_EQ(d.m_inode, "42");
}

TEST(L2tStoredRows, ValidRowsWithLabelsAsType) {
  result_writer w;
  l2t_stored_row r;
  r.m_valid = true;
  r.m_time = jx::time(k_t0, jx::tt_filetime);
  r.m_macb = "M..B";
  // One label for each of the four time slots. Empty ones are skipped when the type cell is joined
  // with "; ", so no stray separators stand between the first and the last.
  r.m_labels = {"Last Modified", "", "", "Created"};
  r.m_extra = "own extra";
  // Stored rows are keyed by their time. The second one, at k_t1, differs only in m_valid, so the
  // two lines expected below are the header and the valid row.
  w.m_stored_rows[k_t0] = r;
  l2t_stored_row skipped = r;
  skipped.m_valid = false;
  w.m_stored_rows[k_t1] = skipped;
  bool pending = true;
  std::ostringstream out;
  write_l2t_stored_rows(pending, out, w);
  const auto lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 2u);
  const auto f = fields_of(lines[1], ',');
  EXPECT_EQ(f[3], "M..B");
  EXPECT_EQ(f[6], "Last Modified; Created");
  EXPECT_EQ(f[16], "own extra");
}

TEST(Bodyfile, HeaderRowsAndNames) {
  EXPECT_EQ(
      fields_of("md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time", '|').size(),
      11u);
  bodyfile_row row;
  row.m_name = "/a|b\nc";
  row.m_entry = 64;
  row.m_mode = "r/rrwxrwxrwx";
  row.m_size = 5;
  // Given as modified, accessed, changed, created, but the line prints accessed before modified,
  // hence 100|-86400|200|300. The negative value is a day before 1970; it passes through an
  // unsigned type and must still print as signed.
  row.m_times.set(ulong64(-86400LL), 100, 200, 300, jx::tt_unix);
  bool pending = true;
  std::ostringstream out;
  write_bodyfile_row(pending, out, row);
  const auto lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time");
  EXPECT_EQ(lines[1], "0|/a;b[LF]c|64|r/rrwxrwxrwx|0|0|5|100|-86400|200|300");
}

// Each character the name field cannot hold is found alone, wherever it
// stands; a name without any is left as it is.
TEST(Bodyfile, NameCleaning) {
  // A bar is replaced by one character, while a line break becomes a marker of four and lengthens
  // the name. The cases put them at the start, in the middle, at the end and alone.
  const struct {
    const char* name;
    const char* cleaned;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"|", ";"},
      {"a|b", "a;b"},
      {"tail\r", "tail[CR]"},
      {"\nhead", "[LF]head"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    clean_bodyfile_name(name);
    EXPECT_EQ(name, c.cleaned) << c.name;
  }
}

// The same in names long enough to be searched many bytes at a time: one
// such character at each place of the name is found.
TEST(Bodyfile, NameCleaningAnywhereInLongNames) {
  const struct {
    char c;
    const char* shown;
  } breaks[] = {{'|', ";"}, {'\r', "[CR]"}, {'\n', "[LF]"}};
  // Lengths on both sides of 16 and 32, and one well past 32, so that a character can fall inside
  // a full block or in the leftover tail.
  for (size_t length : {15, 16, 17, 31, 32, 33, 40}) {
    const std::string plain(length, 'n');
    std::string name = plain;
    clean_bodyfile_name(name);
    EXPECT_EQ(name, plain);
    for (const auto& b : breaks) {
      for (size_t at = 0; at < length; ++at) {
        // Cleaning works in place and may lengthen the string, so each position starts again from
        // the plain name.
        name = plain;
        name[at] = b.c;
        clean_bodyfile_name(name);
        EXPECT_EQ(name, plain.substr(0, at) + b.shown + plain.substr(at + 1)) << length << " " << at;
      }
    }
  }
}

// The longest numbers in every slot, a mode and no digest: the line is
// whole, however long each field is.
TEST(Bodyfile, LineOfWidestFields) {
  bodyfile_row row;
  row.m_entry = ~0ull;
  row.m_mode = "r/rrwxrwxrwx";
  row.m_uid = ~0ull;
  row.m_gid = ~0ull;
  row.m_size = ~0ull;
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
  // before the minus sign is applied. As text it is 20 characters, as long as the largest unsigned
  // value.
  const ulong64 min = ulong64(-9223372036854775807LL - 1);
  row.m_times.set(min, min, min, min, jx::tt_unix);
  const std::string name(300, 'n');
  bool pending = false;
  std::ostringstream out;
  // The digest, name and suffix come as arguments, not from the row. An empty digest is written as
  // 0, and the suffix follows the name inside the same field.
  write_bodyfile_line(pending, out, "", name, " (SI times)", row);
  const std::string big = "18446744073709551615", low = "-9223372036854775808";
  EXPECT_EQ(out.str(), "0|" + name + " (SI times)|" + big + "|r/rrwxrwxrwx|" + big + "|" + big + "|" + big + "|" + low +
                           "|" + low + "|" + low + "|" + low + "\n");
}

// Numbers at the digit-count edges, and times that repeat or change from
// one line to the next (the text of the last time is kept between lines).
TEST(Bodyfile, NumbersAndRepeatedTimes) {
  struct line_case {
    ulong64 entry, size;
    long64 accessed, modified, changed, created;
    // The rest of the line from the bar after the name. The mode is left empty, so two bars stand
    // together after the entry number.
    const char* numbers;
  };
  // The third case starts with the time the second ended on, then changes to -1 and back; the
  // fifth starts with the 100 that ended the fourth. Text kept for too long, or not replaced after
  // a change, would give a wrong number.
  const line_case cases[] = {
      {0, 9, 0, 0, 0, 0, "|0||0|0|9|0|0|0|0"},
      {10, 99, 1797317998, 1797317998, 1797317998, 1797317998,
       "|10||0|0|99|1797317998|1797317998|1797317998|1797317998"},
      {100, 101, 1797317998, -1, 1797317998, -9223372036854775807LL - 1,
       "|100||0|0|101|1797317998|-1|1797317998|-9223372036854775808"},
      {~0ull, 1000000, 9, 10, 99, 100, "|18446744073709551615||0|0|1000000|9|10|99|100"},
      {12345, 0, 100, 100, 0, 0, "|12345||0|0|0|100|100|0|0"},
  };
  bodyfile_row row;
  for (const line_case& c : cases) {
    row.m_entry = c.entry;
    row.m_size = c.size;
    // The cases list the times as the line prints them, accessed first, while set() takes modified
    // first, so the first two change places here.
    row.m_times.set(ulong64(c.modified), ulong64(c.accessed), ulong64(c.changed), ulong64(c.created), jx::tt_unix);
    bool pending = false;
    std::ostringstream out;
    write_bodyfile_line(pending, out, "d41d8cd98f00b204e9800998ecf8427e", "n", " (x)", row);
    EXPECT_EQ(out.str(), std::string("d41d8cd98f00b204e9800998ecf8427e|n (x)") + c.numbers + "\n") << c.numbers;
  }
}

// The default CSV.

struct csv_fixture {
  cmd_params params{0, false};
  result_writer w;
  csv_fixture() {
    params.m_separator = ",";
    params.m_sep_char = ',';
    params.m_sep_replacement = ' ';
    params.m_no_whitespace = true;
    params.m_hex_numbers = false;
    params.m_csv = true;
    w.configure(&params);
    w.m_date_pattern = "yyyy-mm-dd";
    w.m_time_pattern = "hh:mm:ss.xxx";
    w.m_notes = "file";
    w.set_inode_text(64);
  }
  std::vector<std::vector<std::string>> write(time_row_map& map) {
    std::ostringstream out;
    // A reference to the flag in params, so it stays lowered between calls. The first write of a
    // fixture returns the header as rows[0]; a later one returns data rows only.
    bool& pending = params.m_header_pending;
    write_csv_default(pending, out, map, w);
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : lines_of(out.str())) rows.push_back(fields_of(line, ','));
    return rows;
  }
};

TEST(CsvDefault, OriginsText) {
  time_origins o;
  o.mark_si_m();
  o.mark_b(ORIGIN_SI);
  o.mark_c(ORIGIN_FN);
  // The origin 9 leaves no trace in the expected text: neither group shows an a.
  o.mark_a(9);
  std::ostringstream a, b;
  write_time_origins(o, a, false, true, true);
  // Each origin has its own group of four letters, with dots for roles it lacks, and groups are
  // joined with "; ".
  EXPECT_EQ(a.str(), "si:[m..b]; fn:[..c.]");
  write_time_origins(time_origins(), b, true, true, true);
  EXPECT_EQ(b.str(), "");
}

TEST(CsvDefault, SiAndFnRowsAndShortNames) {
  csv_fixture f;
  time_row_map map;
  const std::wstring name = L"report.docx", short_name = L"REPORT~1.DOC";
  add_record_time_rows(map, ORIGIN_SI, k_t0, k_t0, k_t0, k_t0, &name, false);
  add_record_time_rows(map, ORIGIN_FN, k_t1, k_t1, k_t1, k_t1, &name, false);
  // Shares k_t1 with the long name. The map then holds two times but three names to show, which
  // makes three rows and the header.
  add_record_time_rows(map, ORIGIN_FN83, k_t1, k_t1, k_t1, k_t1, &short_name, true);
  for (auto& item : map) {
    item.second.m_path = "/docs";
    // The suffix belongs to the time, not to a name, yet only the long name at k_t1 is shown with
    // it; the 8.3 row keeps its bare name.
    item.second.m_suffix = item.first == k_t1 ? "Zone.Identifier" : "";
  }
  const auto rows = f.write(map);
  ASSERT_EQ(rows.size(), 4u);
  const auto& h = rows[0];
  EXPECT_EQ(h.size(), 16u);
  EXPECT_EQ(h[0], "mft entry");
  EXPECT_EQ(h[8], "date");
  EXPECT_EQ(h[9], " time-utc");
  EXPECT_EQ(h[10], "MACB");
  EXPECT_EQ(h[15], "various data types");
  EXPECT_EQ(rows[1][10], "si:[macb]");
  EXPECT_EQ(rows[1][13], "report.docx");
  EXPECT_EQ(rows[1][14], "/docs");
  EXPECT_EQ(rows[1][8], "2021-06-01");
  EXPECT_EQ(rows[2][10], "fn:[macb]");
  EXPECT_EQ(rows[2][13], "report.docx:Zone.Identifier");
  EXPECT_EQ(rows[3][10], "fn8.3[macb]");
  EXPECT_EQ(rows[3][4], "file (FN 8.3)");
  EXPECT_EQ(rows[3][13], "REPORT~1.DOC");
  for (const auto& r : rows) EXPECT_EQ(r.size(), h.size());
}

TEST(CsvDefault, RowsAscendNamesSortedOnceAndNothingKeptAfterClear) {
  time_row_map map;
  const std::wstring b = L"b", a = L"a", empty;
  // Times added out of order; names repeated, empty and out of order. At
  // k_t1 only b's own $FILE_NAME has a role: a's line there shows none.
  add_record_time_rows(map, ORIGIN_FN, k_t1, 0, 0, 0, &b, false);
  // Marks modified at k_t0 and accessed at k_t1. The second mark shows on the lines of both names
  // at k_t1, because an SI role goes with the time, while an FN role shows only for the name that
  // carries it.
  add_record_time_rows(map, ORIGIN_SI, k_t0, k_t1, 0, 0, &a, false);
  add_record_time_rows(map, ORIGIN_SI, k_t0, 0, 0, 0, &b, false);
  add_record_time_rows(map, ORIGIN_SI, k_t0, 0, 0, 0, &empty, false);
  add_record_time_rows(map, ORIGIN_SI, k_t0, 0, 0, 0, nullptr, false);
  for (auto& item : map) item.second.m_path = "/p";
  csv_fixture f;
  auto rows = f.write(map);
  // The header and four rows: the empty name and the null name add no line of their own.
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"si:[m...]", "a"}, {"si:[m...]", "b"}, {"si:[.a..]", "a"}, {"si:[.a..]; fn:[m...]", "b"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows[i + 1][10], expected[i].first) << i;
    EXPECT_EQ(rows[i + 1][13], expected[i].second) << i;
    EXPECT_EQ(rows[i + 1][14], "/p") << i;
  }
  // A cleared map reuses its rows: nothing of the earlier entry shows.
  map.clear();
  const std::wstring c = L"c";
  add_record_time_rows(map, ORIGIN_FN83, k_t1, 0, 0, 0, &c, true);
  rows = f.write(map);
  // One row and no header, since the first write lowered the fixture's flag.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][10], "fn8.3[m...]");
  EXPECT_EQ(rows[0][4], "file (FN 8.3)");
  EXPECT_EQ(rows[0][13], "c");
  EXPECT_EQ(rows[0][14], "");
}

TEST(CsvDefault, GoldenHeaderPairedAndHashColumns) {
  {
    cmd_params params(0, false);
    params.m_separator = ",";
    params.m_hex_numbers = false;
    result_writer w;
    w.configure(&params);
    w.m_date_pattern = "yyyy-mm-dd";
    w.m_time_pattern = "hh:mm:ss.xxx";
    // An empty map still produces the header, so the output is that line alone.
    time_row_map map;
    std::ostringstream out;
    write_csv_default(params.m_header_pending, out, map, w);
    // Without m_no_whitespace the titles are padded to fixed widths. The last one has 18
    // characters and is filled up to 100.
    EXPECT_EQ(
        out.str(),
        std::string(
            "mft entry ,mft seqnum,parent mft,par seqnum,type   ,ext      ,ref,size data ,date      , time-utc    "
            ",MACB                             ,data type     ,other info    ,name           ,path                  "
            "                                      ,various data types") +
            std::string(100 - 18, ' ') + "\n");
  }
  csv_fixture f;
  f.params.m_pair_datetime = true;
  // The fixture's constructor configured the writer before pairing was turned on, so it is
  // configured again.
  f.w.configure(&f.params);
  f.w.m_md5_column = true;
  f.w.m_no_size_and_data_type = true;
  time_row_map map;
  const std::wstring name = L"d";
  add_record_time_rows(map, ORIGIN_SI, k_t0, 0, 0, 0, &name, false);
  const auto rows = f.write(map);
  ASSERT_EQ(rows.size(), 2u);
  // With the size column gone, the paired date and time moves from index 8 to 7.
  EXPECT_EQ(rows[0][7], " date/time-utc");
  EXPECT_EQ(rows[0][10], "MD5 hash");
  ASSERT_EQ(rows[1].size(), rows[0].size());
  EXPECT_EQ(rows[1][7], "2021-06-01 08:00:00.000");
  EXPECT_EQ(rows[1][10], "");  // no digest: an empty cell, not a missing column
}

}  // namespace
