// Rows once, cells equal, names under the folder: the bodyfile line of an
// entry without a name once, the INDX CSV read by a standard CSV reader
// from its header on, a folder target's rows only for the names under the
// folder (against fls); and the year window of the printed times, which
// only the bodyfile leaves open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/report/standard_csv_reader.h"
#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::run_capture;
using nesk_test::run_oracle_cached;
using nesk_test::split_fields;
using nesk_test::split_lines;
using walker_test::run_result;
using walker_test::walker;

class RowsOnce : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("rows_once"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The rows of text as the standard reader reads them at sep.
  csv_test::read_rows read(const std::string& text, char sep) {
    const std::string file = m_dir + "/rows.csv";
    std::ofstream(file, std::ios::binary) << text;
    std::vector<csv_test::read_rows> tables;
    std::string raw;
    EXPECT_TRUE(csv_test::read_with_standard_reader({{file, std::string(1, sep)}}, tables, raw)) << raw;
    return tables.size() == 1 ? tables[0] : csv_test::read_rows();
  }

  std::string m_dir;
};

// The records a fresh volume keeps without a name (istat shows no
// $FILE_NAME) have one bodyfile line each; so has a folder whose names
// could not be read, whatever streams it has.
TEST_F(RowsOnce, AnEntryWithoutANameHasOneBodyfileLine) {
  const std::string img = image_path("c512.img");
  const run_result r = walker({"-image", img, "-bodyfile", "-quiet"}, m_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> lines;
  for (const std::string& l : split_lines(r.out))
    if (l.rfind("0|<no filename attribute> (SI times)|", 0) == 0) ++lines[split_fields(l, '|')[2]];
  for (int n = 12; n <= 15; ++n) {
    std::string istat;
    ASSERT_EQ(run_oracle_cached({"istat", img, std::to_string(n)}, istat), 0);
    EXPECT_EQ(istat.find("$FILE_NAME"), std::string::npos) << n;
    EXPECT_EQ(lines[std::to_string(n)], 1) << n;
  }
  for (const auto& kv : lines) EXPECT_EQ(kv.second, 1) << kv.first;

  // listfolder.img cut before the folder's attribute list: lists/ (record
  // 64) keeps 6 named streams in its record, its name is lost.
  std::string istat;
  ASSERT_EQ(run_oracle_cached({"istat", image_path("listfolder.img"), "64"}, istat), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(\$ATTRIBUTE_LIST \(32-\d+\)[^\n]*\n(\d+))"))) << istat;
  const std::string cut = m_dir + "/cut.img";
  std::ofstream(cut, std::ios::binary)
      << file_contents(image_path("listfolder.img")).substr(0, std::stoull(m[1]) * 4096);
  const run_result folder =
      walker({"-image", cut, "-ignore_image_size", "-bodyfile", "-quiet", "-filter_inode", "64"}, m_dir);
  EXPECT_EQ(folder.status, 2) << folder.err;
  std::vector<std::string> rows = split_lines(folder.out);
  ASSERT_EQ(rows.size(), 2u) << folder.out;
  EXPECT_EQ(rows[1].rfind("0|<no filename attribute> (SI times)|64||0|0|0|", 0), 0u) << rows[1];
}

// "-indxfile ... -csv": the header first, and every row with its cells.
TEST_F(RowsOnce, IndxFileCsvStartsWithItsHeader) {
  const std::string img = image_path("feature.img");
  std::string istat, blocks;
  ASSERT_EQ(run_oracle_cached({"istat", img, "121"}, istat), 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(\$INDEX_ALLOCATION \((160-\d+)\))")));
  ASSERT_EQ(run_capture({"icat", img, "121-" + m[1].str()}, blocks), 0);
  const std::string file = m_dir + "/bigdir.indx";
  std::ofstream(file, std::ios::binary) << blocks;
  const run_result r = walker({"-indxfile", file, "-csv", "-quiet"}, m_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("offset,mft entry,mft seqnum,", 0), 0u) << r.out.substr(0, 80);
  const csv_test::read_rows rows = read(r.out, ',');
  ASSERT_GT(rows.size(), 3000u);
  for (const auto& row : rows) ASSERT_EQ(row.size(), rows[0].size()) << row[0];
}

// A folder target takes the hard-linked file of feature.img (record 89:
// hardlink/first.txt, hardlink/second.txt, Users/bob/third.txt), but its
// rows are those of its names under the folder, in every output; an inode
// target takes every name.
TEST_F(RowsOnce, FolderTargetsGiveRowsForTheNamesUnderTheFolder) {
  const std::string img = image_path("feature.img");
  std::string fls;
  ASSERT_EQ(run_oracle_cached({"fls", "-r", "-p", img}, fls), 0);
  std::set<std::string> names;
  for (const std::string& l : split_lines(fls))
    if (l.find(" 89-128-") != std::string::npos) names.insert(l.substr(l.find('\t') + 1));
  ASSERT_EQ(names, (std::set<std::string>{"hardlink/first.txt", "hardlink/second.txt", "Users/bob/third.txt"}));

  const struct {
    std::vector<std::string> target;
    std::set<std::string> names;
  } cases[] = {
      {{"-filter_dir", "\\hardlink"}, {"first.txt", "second.txt"}},
      {{"-filter_dir", "\\hardlink\\*1"}, {"first.txt", "second.txt"}},
      {{"-filter_dir_recurse", "\\Users\\bob"}, {"third.txt"}},
      {{"-filter_dir_inode", "88"}, {"first.txt", "second.txt"}},
      {{"-filter_inode", "89"}, {"first.txt", "second.txt", "third.txt"}},
  };
  const struct {
    std::vector<std::string> option;
    char sep;
  } outputs[] = {
      {{"-bodyfile"}, '|'}, {{"-csv"}, ','}, {{"-csvl2t"}, ','}, {{"-csvperpath"}, '|'}, {{"-hashfile", "md5"}, '|'}};
  for (const auto& c : cases) {
    for (const auto& o : outputs) {
      SCOPED_TRACE(c.target[0] + " " + c.target[1] + " " + o.option[0]);
      std::vector<std::string> args = {"-image", img, "-quiet"};
      args.insert(args.end(), c.target.begin(), c.target.end());
      args.insert(args.end(), o.option.begin(), o.option.end());
      const run_result r = walker(args, m_dir);
      ASSERT_EQ(r.status, 0) << r.err;
      // The names of record 89's rows (0x00000059 in the tables).
      std::set<std::string> got;
      const csv_test::read_rows rows = read(r.out, o.sep);
      ASSERT_FALSE(rows.empty());
      for (const auto& row : rows) {
        bool mine = false;
        for (const std::string& cell : row) mine = mine || cell == "89" || cell == "0x00000059";
        if (!mine) continue;
        for (const char* name : {"first.txt", "second.txt", "third.txt"})
          for (const std::string& cell : row)
            if (cell.find(name) != std::string::npos) got.insert(name);
        // The file's names and folders are counted whatever rows it gets.
        if (o.option[0] == "-csv") {
          EXPECT_NE(row[10].find("multinames [3]; multiroots [2]"), std::string::npos) << row[10];
        }
      }
      EXPECT_EQ(got, c.names);
    }
  }
}

// FILETIME of the first instant of a year (proleptic Gregorian, UTC).
ulong64 year_start(int year) {
  long64 days = 0;
  for (int y = 1601; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
  return ulong64(days) * 86400 * 10000000;
}

// Times outside the years 1900 to 3000 are left blank in the CSV outputs
// and the record report (the timeline gives no row for them), while the
// bodyfile keeps them: small.txt of a copy of c512.img created in 1850 and
// modified in 3500.
TEST_F(RowsOnce, TimesOutsideTheYearWindowAreBlankButInTheBodyfile) {
  const std::string img = m_dir + "/years.img";
  std::string bytes = file_contents(image_path("c512.img"));
  std::string number;
  ASSERT_EQ(run_oracle_cached({"ifind", "-n", "/small.txt", image_path("c512.img")}, number), 0);
  const ulong64 entry = std::stoull(number);
  byte* b = reinterpret_cast<byte*>(&bytes[0]);
  const ulong64 cluster = ulong64(le16_at(b + 11)) * b[13];
  byte* rec = b + le64_at(b + 0x30) * cluster + entry * 1024;
  ASSERT_EQ(std::string(reinterpret_cast<char*>(rec), 4), "FILE");
  // $STANDARD_INFORMATION is the first attribute; its value lies in the
  // record's first sector, away from the update-sequence tail.
  byte* si = rec + le16_at(rec + 0x14);
  ASSERT_EQ(le32_at(si), 0x10u);
  byte* value = si + le16_at(si + 0x14);
  put_le64(value + 0, year_start(1850));  // created
  put_le64(value + 8, year_start(3500));  // modified
  std::ofstream(img, std::ios::binary) << bytes;

  const run_result body = walker({"-image", img, "-bodyfile", "-quiet", "-filter_inode", std::to_string(entry)}, m_dir);
  ASSERT_EQ(body.status, 0) << body.err;
  // modify 3500-01-01 and create 1850-01-01 as Unix seconds.
  EXPECT_NE(body.out.find("|48282134400|1622534400|-3786825600\n"), std::string::npos) << body.out;

  const run_result per_path =
      walker({"-image", img, "-csvperpath", "-quiet", "-filter_inode", std::to_string(entry)}, m_dir);
  const csv_test::read_rows rows = read(per_path.out, '|');
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, std::string> cells;
  for (size_t i = 0; i < rows[0].size(); ++i) cells[rows[0][i]] = rows[1][i];
  EXPECT_EQ(cells["SI mdate"], "");
  EXPECT_EQ(cells["SI bdate"], "");
  EXPECT_EQ(cells["SI adate"], "2021-06-01");

  const run_result timeline =
      walker({"-image", img, "-csvl2t", "-quiet", "-filter_inode", std::to_string(entry)}, m_dir);
  EXPECT_EQ(timeline.out.find("$SI:Last Modified"), std::string::npos) << timeline.out;
  EXPECT_EQ(timeline.out.find("$SI:Created"), std::string::npos) << timeline.out;
  EXPECT_NE(timeline.out.find("$SI:Last Access"), std::string::npos) << timeline.out;

  std::string report;
  nesk_test::run_capture_quiet({nesk_test::probe_path(), "report", img, std::to_string(entry)}, report);
  EXPECT_NE(report.find("  modified:   \n"), std::string::npos) << report;
  EXPECT_NE(report.find("  created:    \n"), std::string::npos) << report;
}

}  // namespace
