// The default record writer over entries built by hand; names held in
// extension records are read from an exported $MFT file of crafted records.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "report/default_record.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

// FILETIME counts 100 ns ticks since 1601, so adding 10000 moves a time by one millisecond, the
// smallest step the time column shows.
const ulong64 k_t0 = 132670080000000000ull;  // 2021-06-01 08:00:00
// A file reference keeps the entry number in its low 48 bits and the sequence number in the top
// 16: this is entry 40, sequence 1.
const ulong64 k_dir_ref = (ulong64(1) << 48) | 40;

// Splits at every comma and knows nothing of quotes, so values used in these tests must not hold a
// comma. Empty cells are kept: "a,,b" gives three fields. Each line starts with one empty field,
// which keeps f.back() valid from the first character on.
std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) {
    std::vector<std::string> f(1);
    for (char c : line) {
      if (c == ',')
        f.emplace_back();
      else
        f.back() += c;
    }
    out.push_back(f);
  }
  return out;
}

// The separator must stay a comma in both forms, since rows_of splits on nothing else. The pending
// flag asks for a header before the first row.
void context_for_csv(mft_entries_ctx& ctx) {
  ctx.m_separator = ",";
  ctx.m_sep_char = ',';
  ctx.m_sep_replacement = ' ';
  ctx.m_no_whitespace = true;
  ctx.m_hex_numbers = true;
  ctx.m_csv = true;
  ctx.m_header_pending = true;
}

// Builds the raw attribute and its decoded fields side by side. The parent reference lies at
// offset 0 and the four times at 0x08 to 0x20; all four get t here. The owner is the number of the
// MFT record that holds the name, which may differ from the entry's own.
filename_info name_of(ulong64 parent, const std::wstring& name, ulong64 owner, ulong64 t, bool dos = false) {
  filename_info fn;
  put_le64(fn.m_file_name, parent);
  for (uint32 off : {0x08u, 0x10u, 0x18u, 0x20u}) put_le64(fn.m_file_name + off, t);
  fn.m_wname = name;
  fn.m_owner = owner;
  fn.m_is_dos = dos ? 1 : 0;
  return fn;
}

// An in-use entry in directory 40 whose $SI times are all t.
mft_entry_info entry_of(ulong64 n, ulong64 t, uint16_t flags = 1) {
  mft_entry_info e;
  e.m_entry = n;
  e.m_sequence = 1;
  // Header fields by offset: sequence number at 0x10, link count at 0x12, flags at 0x16. Flag bit
  // 1 means in use and bit 2 directory, so a caller passes 3 for a folder.
  put_le16(e.m_header + 0x10, 1);
  put_le16(e.m_header + 0x12, 1);
  put_le16(e.m_header + 0x16, flags);
  si_attr_rec si;
  for (uint32 off : {0u, 8u, 16u, 24u}) put_le64(si.m_raw + off, t);
  e.m_std_infos[0] = si;
  // Keyed by the full reference, sequence included, so a name finds this path only when its parent
  // is exactly k_dir_ref.
  e.m_parent_names[k_dir_ref] = name_path_rec(k_dir_ref, L"[root]\\docs\\", L"docs");
  return e;
}

// Returns header.size() for a missing title, which is past the end: compare the result with the
// size before indexing when the column may be absent. Titles must match exactly, blanks included.
size_t column(const std::vector<std::string>& header, const std::string& title) {
  for (size_t k = 0; k < header.size(); ++k)
    if (header[k] == title) return k;
  return header.size();
}

TEST(DefaultRecord, HashColumnsComeFromTheOptionsNotTheFirstEntry) {
  mft_entries_ctx ctx;
  context_for_csv(ctx);
  ctx.m_hash_md5 = true;
  // The folder goes first on purpose: it has no digest, so a header derived from the first entry
  // would lack the MD5 column and the file's row would then be one cell longer.
  mft_entry_info dir = entry_of(40, k_t0, 3);
  dir.m_file_names["a"] = name_of(k_dir_ref, L"sub", 40, k_t0);
  mft_entry_info file = entry_of(41, k_t0);
  file.m_file_names["a"] = name_of(k_dir_ref, L"a.TXT", 41, k_t0);
  for (int k = 0; k < 16; ++k) file.m_md5[k] = byte(0xA0 + k);
  std::ostringstream out;
  write_default_record(dir, out, ctx);
  write_default_record(file, out, ctx);
  const auto rows = rows_of(out.str());
  // Two calls give one header and two rows, so the first call must have used up the pending flag.
  ASSERT_EQ(rows.size(), 3u);
  const size_t md5 = column(rows[0], "MD5 hash");
  ASSERT_LT(md5, rows[0].size());
  for (const auto& r : rows) ASSERT_EQ(r.size(), rows[0].size());
  EXPECT_EQ(rows[1][md5], "");
  EXPECT_EQ(rows[1][column(rows[0], "type")], "dir");
  EXPECT_EQ(rows[1][column(rows[0], "ext")], "none");
  EXPECT_EQ(rows[2][md5], "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  // The extension is lowered, while the name column keeps the case of a.TXT.
  EXPECT_EQ(rows[2][column(rows[0], "ext")], "txt");
  EXPECT_EQ(rows[2][column(rows[0], "name")], "a.TXT");
  EXPECT_EQ(rows[2][column(rows[0], "path")], "[root]\\docs\\");
  // The $SI and $FILE_NAME times are all k_t0, so they fall together on one row, with all four
  // roles set for both.
  EXPECT_EQ(rows[2][column(rows[0], "MACB")], "si:[macb]; fn:[macb]");

  // A second run with the digest column off writes its own header.
  ctx.m_hash_md5 = false;
  // The first run has consumed the flag; without setting it again, no header would be written and
  // rows2 would hold one row.
  ctx.m_header_pending = true;
  std::ostringstream again;
  write_default_record(file, again, ctx);
  const auto rows2 = rows_of(again.str());
  ASSERT_EQ(rows2.size(), 2u);
  // A result equal to the header's size is how column reports that the title is absent.
  EXPECT_EQ(column(rows2[0], "MD5 hash"), rows2[0].size());
  EXPECT_EQ(rows2[1].size(), rows2[0].size());
  EXPECT_EQ(rows2[1][column(rows2[0], "name")], "a.TXT");
}

TEST(DefaultRecord, TwoNamesInOneRecordAndZoneInfo) {
  mft_entries_ctx ctx;
  context_for_csv(ctx);
  mft_entry_info e = entry_of(118, k_t0);
  e.m_file_names["a"] = name_of(k_dir_ref, L"host.txt", 118, k_t0);
  e.m_file_names["b"] = name_of(k_dir_ref, L"other.txt", 118, k_t0);
  e.m_names_lower[L"host.txt"] = "host.txt";
  e.m_names_lower[L"other.txt"] = "other.txt";
  e.m_zone_info["ZoneId"] = "3";
  std::ostringstream out;
  write_default_record(e, out, ctx);
  const auto rows = rows_of(out.str());
  // Both names carry the same times as $SI, so each name needs just one row under the header.
  ASSERT_EQ(rows.size(), 3u);
  const size_t other = column(rows[0], "other info");
  // The zone number 3 is written with its meaning, and the name count comes before the zone text,
  // parted by a semicolon.
  EXPECT_EQ(rows[1][other], "multinames [2]; ZoneInfo {'ZoneId':'3 [internet]'}");
  EXPECT_EQ(rows[1][column(rows[0], "name")], "host.txt");
  EXPECT_EQ(rows[2][column(rows[0], "name")], "other.txt");
}

TEST(DefaultRecord, NothingForExtensionsOrWithoutStandardInformation) {
  mft_entries_ctx ctx;
  context_for_csv(ctx);
  mft_entry_info ext = entry_of(50, k_t0);
  ext.m_is_extension = true;
  ext.m_file_names["a"] = name_of(k_dir_ref, L"x", 50, k_t0);
  mft_entry_info bare = entry_of(51, k_t0);
  // entry_of always fills slot 0, so it has to be emptied to get an entry without
  // $STANDARD_INFORMATION.
  bare.m_std_infos.clear();
  bare.m_file_names["a"] = name_of(k_dir_ref, L"y", 51, k_t0);
  std::ostringstream out;
  write_default_record(ext, out, ctx);
  write_default_record(bare, out, ctx);
  EXPECT_EQ(out.str(), "");
  // Skipped entries must leave the flag set, or the first entry really written would come out
  // without a header.
  EXPECT_TRUE(ctx.m_header_pending);
}

TEST(DefaultRecord, DosOnlyNamesAreWrittenOnceUnderAPlaceholder) {
  mft_entries_ctx ctx;
  context_for_csv(ctx);
  mft_entry_info e = entry_of(60, k_t0);
  // The name's times are one tick later than $SI's. The single row below shows only the si roles,
  // so these times add no row of their own.
  e.m_file_names["a"] = name_of(k_dir_ref, L"LONGNA~1.TXT", 60, k_t0 + 1, true);
  std::ostringstream out;
  write_default_record(e, out, ctx);
  const auto rows = rows_of(out.str());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][column(rows[0], "name")], "<no filename attribute>");
  EXPECT_EQ(rows[1][column(rows[0], "path")], "<no path>");
  EXPECT_EQ(rows[1][column(rows[0], "MACB")], "si:[macb]");
}

// Names of one record in one folder, each with its own $FILE_NAME times
// (two DOS names: a damaged record). Each line shows the roles of its own
// name at its time, and a name has lines only at its own times and the
// $STANDARD_INFORMATION ones; the lines keep their order: by time, then
// the long names, then the 8.3 names.
TEST(DefaultRecord, EachLineShowsItsOwnNamesRoles) {
  mft_entries_ctx ctx;
  context_for_csv(ctx);
  // The steps are 1, 2 and 3 ms after k_t0, which keeps $FILE_NAME rows apart from the $SI row and
  // from each other.
  const ulong64 t1 = k_t0 + 10000, t2 = k_t0 + 20000, t3 = k_t0 + 30000;
  mft_entry_info e = entry_of(70, k_t0);
  const struct {
    const char* key;
    const wchar_t* name;
    bool dos;
    ulong64 m, a, c, b;
  } names[] = {{"a", L"alpha.txt", false, t1, t2, t2, t1},
               {"b", L"beta.txt", false, t2, t1, t3, t1},
               {"c", L"ALPHA~1.TXT", true, t1, t1, t3, t1},
               {"d", L"BETA~1.TXT", true, t3, t2, t3, t2}};
  for (const auto& n : names) {
    filename_info fn = name_of(k_dir_ref, n.name, 70, 0, n.dos);
    // Replaces the zero times from name_of. On disk the order is created, modified, record
    // changed, accessed, while the table above lists them as m, a, c, b.
    put_le64(fn.m_file_name + 0x10, n.m);
    put_le64(fn.m_file_name + 0x20, n.a);
    put_le64(fn.m_file_name + 0x18, n.c);
    put_le64(fn.m_file_name + 0x08, n.b);
    e.m_file_names[n.key] = fn;
    if (!n.dos) e.m_names_lower[n.name] = n.key;
  }
  std::ostringstream out;
  write_default_record(e, out, ctx);
  const auto rows = rows_of(out.str());
  ASSERT_GT(rows.size(), 1u);
  const auto& h = rows[0];
  const size_t cols[] = {column(h, " time-utc"), column(h, "name"), column(h, "type"), column(h, "MACB")};
  for (size_t c : cols) ASSERT_LT(c, h.size());
  std::vector<std::string> ours;
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), h.size());
    std::string line;
    for (size_t c : cols) {
      // Cells may be padded with blanks, so the padding is cut. An all-blank cell becomes an empty
      // string, because substr would throw when given npos.
      const size_t from = rows[i][c].find_first_not_of(' ');
      line += (line.empty() ? "" : " ") + (from == std::string::npos ? std::string() : rows[i][c].substr(from));
    }
    ours.push_back(line);
  }
  // Four $SI rows, one for each name, then one row for each distinct time of a name. For alpha.txt
  // m and b are t1 while a and c are t2, giving [m..b] at .001 and [.ac.] at .002.
  const std::vector<std::string> expected = {
      "08:00:00.000 alpha.txt file si:[macb]",
      "08:00:00.000 beta.txt file si:[macb]",
      "08:00:00.000 ALPHA~1.TXT file (FN 8.3) si:[macb]",
      "08:00:00.000 BETA~1.TXT file (FN 8.3) si:[macb]",
      "08:00:00.001 alpha.txt file fn:[m..b]",
      "08:00:00.001 beta.txt file fn:[.a.b]",
      "08:00:00.001 ALPHA~1.TXT file (FN 8.3) fn8.3[ma.b]",
      "08:00:00.002 alpha.txt file fn:[.ac.]",
      "08:00:00.002 beta.txt file fn:[m...]",
      "08:00:00.002 BETA~1.TXT file (FN 8.3) fn8.3[.a.b]",
      "08:00:00.003 beta.txt file fn:[..c.]",
      "08:00:00.003 ALPHA~1.TXT file (FN 8.3) fn8.3[..c.]",
      "08:00:00.003 BETA~1.TXT file (FN 8.3) fn8.3[m.c.]",
  };
  EXPECT_EQ(ours, expected);
}

// Entry 91 owns a name in its own record; its second name is held in
// extension record 92 (base 0x5b).
TEST(DefaultRecord, NamesInExtensionRecordsGroupByOwningRecord) {
  const std::string dir = nesk_test::make_temp_dir("nesk_defrec");
  const std::string path = dir + "/mft.bin";
  {
    std::vector<byte> image;
    // Records lie back to back, so the position of each in the file is its entry number; the 92
    // before the extension record must be there.
    for (ulong64 n = 0; n < 93; ++n) {
      std::vector<byte> r = crafted::file_record();
      if (n == 92) {
        // Offset 0x10 is the sequence number and 0x20 the reference to the base record, here entry
        // 91 with sequence 1.
        put_le16(&r[0x10], 7);
        put_le64(&r[0x20], (ulong64(1) << 48) | 91);
      }
      image.insert(image.end(), r.begin(), r.end());
    }
    // The unnamed stream is closed at the end of this statement, so the bytes are on file before
    // open reads them.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  }
  mft_entries_ctx ctx;
  ctx.m_mft_fileio = new uni::fileio();
  ASSERT_TRUE(ctx.m_mft_fileio->open(path, false));
  context_for_csv(ctx);
  mft_entry_info e = entry_of(91, k_t0);
  e.m_file_names["a"] = name_of(k_dir_ref, L"first.txt", 91, k_t0);
  e.m_file_names["b"] = name_of(k_dir_ref, L"second.txt", 92, k_t0);
  e.m_file_names["c"] = name_of(k_dir_ref, L"lost.txt", 200, k_t0);  // unreadable: skipped
  std::ostringstream out;
  write_default_record(e, out, ctx);
  const auto rows = rows_of(out.str());
  // The header, first.txt and second.txt. The owner 200 of lost.txt lies beyond the 93 records in
  // the file.
  ASSERT_EQ(rows.size(), 3u);
  const auto& h = rows[0];
  EXPECT_EQ(rows[1][column(h, "name")], "first.txt");
  EXPECT_EQ(rows[1][column(h, "mft entry")], "0x0000005b");
  EXPECT_EQ(rows[2][column(h, "name")], "second.txt");
  EXPECT_EQ(rows[2][column(h, "mft entry")], "0x0000005c");
  // The 7 can only come from the file: the entry built by hand has sequence 1.
  EXPECT_EQ(rows[2][column(h, "mft seqnum")], "7");
  EXPECT_EQ(rows[2][column(h, "other info")], "refinode [0x5b]");
}

}  // namespace
