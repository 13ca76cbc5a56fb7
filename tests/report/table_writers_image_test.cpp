// The per-path CSV and the hash file of nesk_probe's "entries" on the kit's
// images, compared with fls, istat and ils; the walker's padded tables read
// by python's csv reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/report/standard_csv_reader.h"
#include "tests/report/table_writers_support.h"
#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"
#include "util/digests.h"
#include "util/hex_text.h"

namespace {

using nesk_test::image_path;
using nesk_test::probe_path;
using nesk_test::run_capture;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;
using table_test::read_table;
using table_test::table;

// Each test turns program output into sets keyed by base record number and name, then compares
// them in both directions. probe_table runs the probe and parses its text. The fixture does this
// once per image, and its tests share the two per-path tables without changing them, while the
// hash file tests start runs of their own. Names held in extension records are mapped to their
// base record first, since the other tools list them there. The last test needs no fixture: it
// writes twenty walker tables to a temporary folder and reads them back in one go, matching
// results to runs by index.
table probe_table(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {probe_path(), "entries"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string text;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
  // that returns a table. After a failed run the text that did arrive is still parsed.
  EXPECT_EQ(run_capture(argv, text), 0);
  return read_table(text);
}

// An empty cell counts as 0. The parse takes an optional "0x" and stops at the first character
// that is no hex digit, so "0x5b]; more" gives 91. Text that starts with no digit at all, such as
// the "<absent>" of a missing cell, throws.
ulong64 hex_value(const std::string& text) { return text.empty() ? 0 : std::stoull(text, nullptr, 16); }

// The base entry of a row: the number in "refinode: [0x..]" of a name held
// in an extension record, else the row's own entry.
ulong64 base_entry(const std::string& entry, const std::string& note, const char* marker) {
  const size_t at = note.find(marker);
  if (at == std::string::npos) return hex_value(entry);
  // The marker has to include the opening bracket, so that the digits come straight after it; the
  // closing one ends the number. The per-path table writes "refinode: [" and the hash file
  // "refinode=[", hence the parameter.
  return hex_value(note.substr(at + std::string(marker).size()));
}

// "dir/name" of a row (the "[root]\" prefix dropped, "\" as "/").
std::string full_name(const table& t, size_t r) {
  std::string path = t.cell(r, "path");
  // 7 is the length of "[root]\". "[root]\ads\" with the name "host.txt" becomes "ads/host.txt",
  // the form fls -p prints, and a file in the root is left with its name alone.
  if (path.rfind("[root]\\", 0) == 0) path = path.substr(7);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path + t.cell(r, "name");
}

// Holds the parsed tables as statics, so the probe runs once per image for the whole suite and not
// before each test. A test must not alter them, as the others read the same objects.
class TableWritersImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // "--pair" puts the date and time of a stamp in one cell; the corner.img table below is made
    // without it and has them in two. Code that finds a time by column must know which table it
    // reads.
    s_feature = probe_table({image_path("feature.img"), "perpath", "--pair"});
    s_corner = probe_table({image_path("corner.img"), "perpath"});
  }
  static table s_feature, s_corner;
};
table TableWritersImage::s_feature;
table TableWritersImage::s_corner;

TEST_F(TableWritersImage, EveryRowHasTheHeaderColumns) {
  for (const table* t : {&s_feature, &s_corner}) {
    ASSERT_FALSE(t->titles.empty());
    EXPECT_EQ(t->titles.back(), "summary stats");
    EXPECT_GT(t->rows.size(), 10u);
    // read_table splits at every line feed, so a raw one inside a name would show here as two rows
    // with too few cells.
    for (size_t r = 0; r < t->rows.size(); ++r) ASSERT_EQ(t->rows[r].size(), t->titles.size()) << r;
  }
  // Four cells and eight time stamps come before "type": 4 + 8 = 12 with paired stamps, 4 + 16 =
  // 20 when date and time are separate cells.
  EXPECT_EQ(s_feature.column("type"), 12u);
  EXPECT_EQ(s_corner.column("type"), 20u);
  size_t odd = 0;
  for (size_t r = 0; r < s_corner.rows.size(); ++r) odd += s_corner.cell(r, "path") == "[root]\\odd\\";
  EXPECT_EQ(odd, 7u);
}

TEST_F(TableWritersImage, InUseNamesMatchFls) {
  const table& t = s_feature;
  std::set<std::string> ours, theirs, freed;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    const std::string type = t.cell(r, "type"), name = full_name(t, r);
    // The keys use the base record in decimal, as fls prints it, while the table's own numbers are
    // hex.
    const ulong64 base = base_entry(t.cell(r, "MFT entry"), t.cell(r, "sym link"), "refinode: [");
    if ((type == "file" || type == "dir") && !t.cell(r, "name").empty() && name != ".")
      ours.insert(std::to_string(base) + " " + name);
    // Entries with a "del" row are remembered, because `ours` leaves such rows out; the fls names
    // of the same entries must then be left out too, even those fls does not mark with " * ".
    if (type == "del") freed.insert(std::to_string(base));
  }
  std::string fls;
  ASSERT_EQ(run_oracle_cached({"fls", "-r", "-p", image_path("feature.img")}, fls), 0);
  for (const std::string& line : split_lines(fls)) {
    const size_t tab = line.find('\t'), colon = line.find(':');
    if (tab == std::string::npos || line.find(" * ") != std::string::npos) continue;
    std::string name = line.substr(tab + 1);
    // fls gives a named stream as "file:stream". Cut at the colon, it falls together with the
    // file's own line in the set.
    if (name.find(':') != std::string::npos) name.resize(name.find(':'));
    // Drops the "." entries, alone or at the end of a path such as "docs/.". The size check keeps
    // size() - 2 from wrapping on names shorter than two characters.
    const bool dot = name == "." || (name.size() > 1 && name.compare(name.size() - 2, 2, "/.") == 0);
    if (dot || name.rfind("$OrphanFiles", 0) == 0) continue;
    // For "r/r 64-128-2:" the colon is at 12 and the last space before it at 3, so meta is
    // "64-128-2" and the entry is "64"; the attribute type and id after the dash are not compared.
    const size_t sp = line.rfind(' ', colon);
    const std::string meta = line.substr(sp + 1, colon - sp - 1);
    const std::string entry = meta.substr(0, meta.find('-'));
    if (!freed.count(entry)) theirs.insert(entry + " " + name);
  }
  std::vector<std::string> missing, extra;
  for (const auto& s : theirs)
    if (!ours.count(s)) missing.push_back(s);
  for (const auto& s : ours)
    if (!theirs.count(s)) extra.push_back(s);
  // front() is only evaluated when the expectation fails, that is when the vector has an element;
  // gtest skips the streamed message on success.
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front();
  EXPECT_TRUE(extra.empty()) << extra.size() << " extra, first " << extra.front();
}

// The value after label in the section of istat's text.
std::string istat_field(const std::string& istat, const std::string& section, const std::string& label, size_t n) {
  // The section is found first because labels such as "Accessed:" occur under both
  // $STANDARD_INFORMATION and $FILE_NAME. A miss returns a text that equals no time, so the
  // comparison fails and shows what was not found.
  const size_t from = istat.find(section);
  if (from == std::string::npos) return "<no section>";
  const size_t at = istat.find(label, from);
  if (at == std::string::npos) return "<no " + label + ">";
  return istat.substr(at + label.size(), n);
}

// The size istat gives the unnamed $DATA attribute.
ulong64 istat_data_size(const std::string& istat) {
  for (const std::string& line : split_lines(istat)) {
    if (line.rfind("Type: $DATA", 0) != 0 || line.find("Name: N/A") == std::string::npos) continue;
    const size_t at = line.find("size: ");
    if (at != std::string::npos) return std::stoull(line.substr(at + 6));
  }
  // No unnamed $DATA line gives the largest 64-bit value, which cannot be mistaken for an empty
  // file's size of 0.
  return ~0ull;
}

TEST_F(TableWritersImage, TimesAndSizesMatchIstat) {
  const table& t = s_feature;
  std::set<ulong64> sampled;
  for (size_t r = 0; r < t.rows.size() && sampled.size() < 10; ++r) {
    const std::string path = t.cell(r, "path");
    // A row with a note in "sym link" is passed over: that column carries the marks for several
    // names, DOS names and extension records, where istat could show more than one $FILE_NAME to
    // compare with.
    if (t.cell(r, "type") != "file" || t.cell(r, "size").empty() || !t.cell(r, "sym link").empty()) continue;
    // Rows from bigdir count only while at most two entries are sampled, so at most three of the
    // ten come from that folder.
    if (path == "[root]\\bigdir\\" && sampled.size() > 2) continue;
    if (path == "[root]\\") continue;  // the system files: one sample of them is enough elsewhere
    const ulong64 n = hex_value(t.cell(r, "MFT entry"));
    // An entry already sampled is not checked twice when it has further rows.
    if (!sampled.insert(n).second) continue;
    std::string istat;
    // istat prints times in the local zone, so it is run with TZ=UTC to agree with the table's UTC
    // columns.
    ASSERT_EQ(run_oracle_cached({"env", "TZ=UTC", "istat", image_path("feature.img"), std::to_string(n)}, istat), 0);
    const struct {
      const char* ours;
      const char* section;
      const char* label;
    } times[] = {{"SI modify-UTC", "$STANDARD_INFORMATION", "File Modified:\t"},
                 {"SI access-UTC", "$STANDARD_INFORMATION", "Accessed:\t"},
                 {"SI MFTchanged-UTC", "$STANDARD_INFORMATION", "MFT Modified:\t"},
                 {"SI created-UTC", "$STANDARD_INFORMATION", "Created:\t"},
                 {"FN modify-UTC", "$FILE_NAME", "File Modified:\t"},
                 {"FN access-UTC", "$FILE_NAME", "Accessed:\t"},
                 {"FN MFTchanged-UTC", "$FILE_NAME", "MFT Modified:\t"},
                 {"FN created-UTC", "$FILE_NAME", "Created:\t"}};
    // 23 characters are the date, a blank and the time to the millisecond: 10 + 1 + 12, as in
    // "2021-06-01 08:00:00.000". The finer digits istat prints after them are cut off.
    for (const auto& tm : times)
      EXPECT_EQ(t.cell(r, tm.ours), istat_field(istat, tm.section, tm.label, 23)) << n << " " << tm.ours;
    EXPECT_EQ(hex_value(t.cell(r, "size")), istat_data_size(istat)) << n;
  }
  // Without a lower bound the test would pass when the filters above let no row through.
  EXPECT_GE(sampled.size(), 6u);
}

TEST_F(TableWritersImage, StreamsObjectIdsLinksAndExtensionRecords) {
  const table& t = s_feature;
  size_t host = 0, objid = 0, hardlink = 0, link_rows = 0;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    const std::string name = full_name(t, r), link = t.cell(r, "sym link");
    const ulong64 entry = hex_value(t.cell(r, "MFT entry"));
    if (name == "ads/host.txt") {
      ++host;
      // The sizes are hex: 0x1a is 26 bytes and 0x2710 is 10000.
      EXPECT_EQ(t.cell(r, "ADS metadata"), "Zone.Identifier [sz:0x0000001a]; big [sz:0x00002710]");
    }
    if (name == "objid/with_objid.txt") {
      ++objid;
      // The first three groups of a GUID are stored little-endian, so the bytes 00 11 22 33 44 55
      // 66 77 read as 33221100-5544-7766; the last eight bytes keep their order.
      EXPECT_EQ(t.cell(r, "object ID"), "33221100-5544-7766-8899-aabbccddeeff");
    }
    if (entry == 89) {
      ++hardlink;
      EXPECT_NE(link.find("multiroots [2]"), std::string::npos) << link;
      EXPECT_NE(link.find("multinames [3]"), std::string::npos) << link;
    }
    // links/: 201 names, most held by extension records 92-116; every row
    // is the base record's.
    if (name.rfind("links/", 0) == 0 && t.cell(r, "type") == "file") {
      ++link_rows;
      EXPECT_EQ(entry, 91u) << name;
      EXPECT_EQ(link.find("refinode"), std::string::npos) << link;
    }
  }
  // The checks in the loop only run on rows that match, so these counts prove that the rows were
  // there. Entry 89 gives one row for each of its three names.
  EXPECT_EQ(host, 1u);
  EXPECT_EQ(objid, 1u);
  EXPECT_EQ(hardlink, 3u);
  EXPECT_EQ(link_rows, 201u);
}

TEST_F(TableWritersImage, DosNameGivesOneRowWithItsTimes) {
  const table& t = s_corner;
  size_t rows = 0;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    EXPECT_NE(t.cell(r, "name"), "LONGFI~1.TXT");
    if (full_name(t, r) != "dosname/LongFileName.txt") continue;
    ++rows;
    const std::string link = t.cell(r, "sym link"), end = "DOS_name [LONGFI~1.TXT]";
    // Must stop the test when the note is too short, as the subtraction in the next line is
    // unsigned and would wrap.
    ASSERT_GE(link.size(), end.size());
    EXPECT_EQ(link.substr(link.size() - end.size()), end);
    for (const char* title : {"8.3 mdate", "8.3 adate", "8.3 cdate", "8.3 bdate"}) {
      EXPECT_EQ(t.cell(r, title).size(), 10u) << title;
      // This table is made without "--pair", so the column after each 8.3 date holds its time: 10
      // characters for the date, 12 for a time like "08:00:00.000".
      EXPECT_EQ(t.rows[r][t.column(title) + 1].size(), 12u) << title;
    }
  }
  EXPECT_EQ(rows, 1u);
}

// The hash file: its titles, one row per long name of every entry with a
// data stream (the per-path rows of the same entries), "valid" as ils says.
// The digests come from the stream reader of the walk (not here).
TEST_F(TableWritersImage, HashFileRowsAndStates) {
  const table h = probe_table({image_path("feature.img"), "hashfile", "--md5", "--sha1", "--no-ws"});
  const std::vector<std::string> head = {"md5 hash", "sha1 hash", "inode", "file size", "mdate (SI)", "mtime-utc"};
  // Needed before the next line, which takes six titles by iterator and would run past the end of
  // a shorter header.
  ASSERT_GE(h.titles.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(h.titles.begin(), h.titles.begin() + 6), head);
  EXPECT_EQ(h.titles.back(), "comment");

  std::string ils;
  ASSERT_EQ(run_oracle_cached({"ils", "-e", image_path("feature.img")}, ils), 0);
  std::map<ulong64, std::string> state;
  for (const std::string& line : split_lines(ils)) {
    const size_t bar = line.find('|');
    // Only lines that begin with a digit are records; the header lines of ils are skipped. The
    // size check makes sure that a character follows the bar: "64|a|..." sets state[64] to "yes".
    if (bar == std::string::npos || line.size() < bar + 2 || !std::isdigit(static_cast<unsigned char>(line[0])))
      continue;
    state[std::stoull(line.substr(0, bar))] = line[bar + 1] == 'a' ? "yes" : "deleted";
  }
  std::multiset<std::string> hashed, per_path;
  for (size_t r = 0; r < h.rows.size(); ++r) {
    ASSERT_EQ(h.rows[r].size(), h.titles.size()) << r;
    const ulong64 base = base_entry(h.cell(r, "inode"), h.cell(r, "comment"), "refinode=[");
    // Records without a $FILE_NAME (12 to 15 on this image) give a row
    // without a name, the per-path writer a placeholder row.
    if (!h.cell(r, "filename").empty()) hashed.insert(std::to_string(base) + " " + h.cell(r, "filename"));
    // Checked before state[base] is read, because operator[] would add an empty state for an
    // unknown record.
    ASSERT_TRUE(state.count(base)) << base;
    EXPECT_EQ(h.cell(r, "valid"), state[base]) << base;
  }
  const table& t = s_feature;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    if (t.cell(r, "size").empty() || t.cell(r, "path").empty() || t.cell(r, "name").empty()) continue;
    const ulong64 base = base_entry(t.cell(r, "MFT entry"), t.cell(r, "sym link"), "refinode: [");
    per_path.insert(std::to_string(base) + " " + t.cell(r, "name"));
  }
  EXPECT_EQ(hashed.count("89 first.txt") + hashed.count("89 second.txt") + hashed.count("89 third.txt"), 3u);
  size_t links = 0;
  // The blank after 91 is part of the prefix, so records such as 910 are not counted.
  for (const std::string& s : hashed) links += s.rfind("91 ", 0) == 0;
  EXPECT_EQ(links, 201u);
  std::vector<std::string> only_hashed, only_per_path;
  for (const auto& s : hashed)
    if (!per_path.count(s)) only_hashed.push_back(s);
  for (const auto& s : per_path)
    if (!hashed.count(s)) only_per_path.push_back(s);
  EXPECT_TRUE(only_hashed.empty()) << only_hashed.size() << " first " << only_hashed.front();
  EXPECT_TRUE(only_per_path.empty()) << only_per_path.size() << " first " << only_per_path.front();
}

}  // namespace

// The hash file's digests are those of the unnamed data stream as icat gives
// it: compressed, sparse, attribute-list and fragmented files included.
TEST_F(TableWritersImage, HashFileDigestsEqualIcat) {
  const table h = probe_table({image_path("feature.img"), "hashfile", "--md5", "--sha1", "--no-ws"});
  const std::set<std::string> wanted = {"hello.txt", "text.txt", "random.bin", "mixed.bin", "hole_only.bin",
                                        "runs.bin",  "frag.bin", "host.txt",   "first.txt"};
  std::set<std::string> seen;
  for (size_t r = 0; r < h.rows.size(); ++r) {
    const std::string name = h.cell(r, "filename");
    // Only the first row of each wanted name is hashed; later rows with the same name are skipped.
    if (!wanted.count(name) || seen.count(name)) continue;
    seen.insert(name);
    const ulong64 inode = base_entry(h.cell(r, "inode"), h.cell(r, "comment"), "refinode=[");
    std::string bytes;
    ASSERT_EQ(run_oracle_cached({"icat", image_path("feature.img"), std::to_string(inode)}, bytes), 0) << name;
    byte md5[16], sha1[20];
    ASSERT_TRUE(md5_buffer(bytes.data(), uint32(bytes.size()), md5));
    ASSERT_TRUE(sha1_buffer(bytes.data(), int32(bytes.size()), sha1));
    std::string md5_hex, sha1_hex;
    bytes_to_hex(md5_hex, md5, sizeof md5, false);
    bytes_to_hex(sha1_hex, sha1, sizeof sha1, false);
    // The table's digests are compared in lower case, so the computed hex is lowered first.
    for (std::string* s : {&md5_hex, &sha1_hex})
      for (char& c : *s) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(h.cell(r, "md5 hash"), md5_hex) << name;
    EXPECT_EQ(h.cell(r, "sha1 hash"), sha1_hex) << name;
  }
  // A wanted file with no row at all would otherwise go unnoticed, since the loop just never meets
  // it.
  EXPECT_EQ(seen, wanted);
}

// Names holding the separator, a double quote or a line break are one cell
// in every padded table of the walker (and in its unpadded hash file), to
// a reader splitting at the table's own separator character without
// skipping blanks: every row has the header's cells and the names come
// back whole. A quoted cell fills its column from one separator character
// to the next.
TEST(WalkerTables, QuotedNamesAreOneCellToAStandardReader) {
  // Ten outputs per image. The checks at the end find the output and image of a run with n % 10
  // and n / 10, so adding or removing an entry here means changing both of those numbers.
  const struct {
    std::vector<std::string> option;
    std::string delimiter, name_title;
  } outputs[] = {
      {{"-csvperpath"}, "|", "name"},
      {{}, "|", "name"},
      {{"-csv", "-pair_datetime"}, ",", "name"},
      {{"-csvperpath", "-csv_separator", "tab"}, "\t", "name"},
      {{"-csv_separator", "tab"}, "\t", "name"},
      {{"-csvperpath", "-csv_separator", ";"}, ";", "name"},
      {{"-csvperpath", "-no_whitespace"}, "|", "name"},
      {{"-csvperpath", "-enable_quoted_csv_fields"}, "|", "name"},
      {{"-enable_quoted_csv_fields"}, "|", "name"},
      {{"-hashfile", "md5"}, "|", "filename"},
  };
  const struct {
    const char* image;
    std::vector<std::string> odd;
  } images[] = {
      {"names.img", {"a,b.txt", "a b.txt", "p|q.txt", "p;q.txt", "line[LF]break.txt", "cr[CR]name.txt"}},
      {"corner.img",
       {"comma,name.txt", "quote\"name.txt", "\"lead.txt", "line[LF]break.txt", "cr[CR]name.txt", "pipe|name.txt"}},
  };
  const std::string dir = nesk_test::make_temp_dir("nesk_quoted");
  std::vector<std::string> runs;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& img : images) {
    for (const auto& o : outputs) {
      // The number is taken before the run is added to `runs`, so files count from 0 and out0.txt
      // is names.img with "-csvperpath", the table whose row is spelled out below.
      const std::string out = dir + "/out" + std::to_string(runs.size()) + ".txt";
      std::vector<std::string> args = {"-image", image_path(img.image)};
      args.insert(args.end(), o.option.begin(), o.option.end());
      args.insert(args.end(), {"-outfile", out, "-quiet"});
      runs.push_back(std::string(img.image) + " " + (o.option.empty() ? "default" : o.option[0]) +
                     (o.option.size() > 1 ? " " + o.option.back() : ""));
      EXPECT_EQ(walker_test::walker(args, dir).status, 0) << runs.back();
      files.emplace_back(out, o.delimiter);
    }
  }
  // The fault as seen: the per-path row of "p|q.txt".
  const std::string per_path = nesk_test::file_contents(dir + "/out0.txt");
  // Two stamps of two cells each; repeated four times they give the 16 time cells between the four
  // leading numbers and "file".
  const std::string times = "2021-06-01 |  08:00:00.000 | 2021-06-01 |  08:00:00.000 | ";
  std::string row = "0x0000006a | 0x00000001 | 0x00000066 | 0x00000001 | ";
  for (int k = 0; k < 4; ++k) row += times;
  // The name is 7 characters padded by 23 to 30, and its quotes make 32 between the separators.
  // The quotes sit where other cells have a blank, so the columns stay aligned and the quote
  // directly follows the separator.
  row += "file                | txt     | 0x0000000c |\"p|q.txt" + std::string(23, ' ') + "\"| [root]\\odd\\" +
         std::string(70, ' ') + "|" + std::string(17, ' ') + "|" + std::string(38, ' ') + "|" + std::string(17, ' ') +
         "|" + std::string(17, ' ') + "|";
  for (int k = 0; k < 4; ++k) row += "            |               |";
  row += " [security descr : sz: 0x0050]; [unnamed data : sz: 0x000c]" + std::string(42, ' ') + "\n";
  // The line breaks at both ends make this match a whole line and not part of a longer one.
  EXPECT_NE(per_path.find("\n" + row), std::string::npos) << per_path;

  std::string got;
  std::vector<csv_test::read_rows> tables;
  // Reads all the files in one call, and must come before the folder is removed.
  ASSERT_TRUE(csv_test::read_with_standard_reader(files, tables, got)) << got;
  std::filesystem::remove_all(dir);
  ASSERT_EQ(tables.size(), runs.size());
  for (size_t n = 0; n < runs.size(); ++n) {
    SCOPED_TRACE(runs[n]);
    const auto& rows = tables[n];
    const std::string last = rows.empty() || rows.back().empty() ? std::string() : rows.back()[0];
    // Too few rows, or a last row starting with "!", is taken as a failed read of this table; the
    // loop reports it and goes on to the other runs.
    if (rows.size() < 10 || last.rfind("!", 0) == 0) {
      ADD_FAILURE() << rows.size() << " rows read, the last: " << last;
      continue;
    }
    const auto& titles = rows[0];
    // A title that is not found gives titles.size(), which the next check turns into a failure
    // before it is used as an index.
    const size_t name = size_t(std::find(titles.begin(), titles.end(), outputs[n % 10].name_title) - titles.begin());
    ASSERT_LT(name, titles.size());
    std::set<std::string> names;
    size_t uneven = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
      // Every uneven row is counted, but only the first is reported in full, since uneven++ is 0
      // just once.
      if (rows[r].size() != titles.size() && uneven++ == 0)
        ADD_FAILURE() << "row " << r << " has " << rows[r].size() << " cells: " << rows[r][0];
      if (rows[r].size() > name) names.insert(rows[r][name]);
    }
    EXPECT_EQ(uneven, 0u);
    // Runs were added image by image, so run 13 is image 1, corner.img, with output 3, the
    // tab-separated per-path table.
    for (const std::string& odd : images[n / 10].odd) EXPECT_EQ(names.count(odd), 1u) << odd;
  }
}
