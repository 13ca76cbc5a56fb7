// The default CSV of nesk_probe's "entries" on the kit's images, read back
// with python3's csv module and compared with fls and istat.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::make_temp_dir;
using nesk_test::probe_path;
using nesk_test::run_capture;
using nesk_test::run_capture_quiet;
using nesk_test::split_lines;

// Reads the CSV at argv[1]; prints "bad N" for a row whose column count
// differs from the header's, then "entry|type|path" of every row.
const char* const k_reader = R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8', errors='replace') as f:
    rows = list(csv.reader(f))
head = rows[0]
print('columns', len(head))
for i, r in enumerate(rows[1:]):
    if len(r) != len(head):
        print('bad', i + 1, len(r))
        continue
    h = [c.strip() for c in head]
    get = lambda t: r[h.index(t)].strip()
    path = get('path')
    if path.startswith('[root]\\'):
        path = path[7:]
    path = path.replace('\\', '/')
    print('row', get('mft entry'), get('type'), path + get('name'), get('date'), get('time-utc'), get('MACB'), sep='|')
)";

// A row is stored only with exactly six parts, so the tests index r[0] to r[5] without checking
// the length. The column count stays 0 when the reader printed no header line.
struct csv_rows {
  std::vector<std::string> bad;
  size_t columns = 0;
  std::vector<std::vector<std::string>> rows;  // entry, type, path, date, time, MACB
};

// Runs the probe, saves its CSV in dir, lets the Python script read it back and sorts the tagged
// lines it prints. The checks are EXPECT because gtest's ASSERT needs a function returning void;
// after a failure the caller gets whatever was read.
csv_rows read_entries(const std::string& image, const std::string& dir) {
  csv_rows out;
  std::string csv;
  EXPECT_EQ(run_capture({probe_path(), "entries", image_path(image), "csv", "--base10", "--zone"}, csv), 0);
  const std::string file = dir + "/" + image + ".csv", script = dir + "/read.py";
  // Both streams are temporaries, closed at the end of their statements, so the files are complete
  // before Python opens them.
  std::ofstream(file, std::ios::binary) << csv;
  std::ofstream(script) << k_reader;
  std::string text;
  EXPECT_EQ(run_capture({"python3", script, file}, text), 0);
  for (const std::string& line : split_lines(text)) {
    if (line.rfind("columns ", 0) == 0) out.columns = std::stoul(line.substr(8));
    if (line.rfind("bad ", 0) == 0) out.bad.push_back(line);
    if (line.rfind("row|", 0) != 0) continue;
    std::vector<std::string> f;
    std::stringstream ss(line.substr(4));
    for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
    // getline yields no part after a final separator, so a row with an empty MACB has five parts
    // and is left out, as is a path containing "|".
    if (f.size() == 6) out.rows.push_back(f);
  }
  return out;
}

class DefaultCsvImage : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one reading of feature.img and must not change it.
  static void SetUpTestSuite() {
    s_dir = make_temp_dir("nesk_csv");
    s_feature = read_entries("feature.img", s_dir);
  }
  static std::string s_dir;
  static csv_rows s_feature;
};
std::string DefaultCsvImage::s_dir;
csv_rows DefaultCsvImage::s_feature;

TEST_F(DefaultCsvImage, EveryRowHasTheHeaderColumns) {
  EXPECT_EQ(s_feature.columns, 14u);
  // The message after << is evaluated only on failure, when the list has a first element.
  EXPECT_TRUE(s_feature.bad.empty()) << s_feature.bad.front();
  EXPECT_GT(s_feature.rows.size(), 5000u);
  const csv_rows corner = read_entries("corner.img", s_dir);
  EXPECT_TRUE(corner.bad.empty()) << corner.bad.front();
  bool odd = false;
  // Shows that the rows under odd/ were really listed, as an empty table would have no bad rows
  // either.
  for (const auto& r : corner.rows) odd = odd || r[2].rfind("odd/", 0) == 0;
  EXPECT_TRUE(odd);
}

TEST_F(DefaultCsvImage, InUseNamesMatchFls) {
  // Records without a name (written under a placeholder) are not in a
  // directory; a stale index entry of a record that is free now is listed
  // by fls but the record is "del" here.
  std::set<std::string> ours, theirs, freed;
  for (const auto& r : s_feature.rows) {
    if ((r[1] == "file" || r[1] == "dir") && r[2] != "." && r[2].find("<no filename attribute>") == std::string::npos)
      ours.insert(r[0] + " " + r[2]);
    if (r[1] == "del") freed.insert(r[0]);
  }
  std::string fls;
  ASSERT_EQ(run_capture_quiet({"fls", "-r", "-p", image_path("feature.img")}, fls), 0);
  for (const std::string& line : split_lines(fls)) {
    // A line looks like "r/r 41-128-1:", a tab and the path. The text between the last space
    // before the first colon and that colon is 41-128-1, and the part before its first dash is the
    // entry, 41.
    const size_t tab = line.find('\t'), colon = line.find(':');
    // fls marks deleted names with " * "; only names in use are compared.
    if (tab == std::string::npos || line.find(" * ") != std::string::npos) continue;
    std::string name = line.substr(tab + 1);
    if (name.find(':') != std::string::npos) name.resize(name.find(':'));  // a stream of the file
    const bool dot = name == "." || (name.size() > 1 && name.compare(name.size() - 2, 2, "/.") == 0);
    if (dot || name.rfind("$OrphanFiles", 0) == 0) continue;
    const size_t sp = line.rfind(' ', colon);
    const std::string meta = line.substr(sp + 1, colon - sp - 1);
    const std::string entry = meta.substr(0, meta.find('-'));
    // Being a set, this folds a file and its streams, cut to the same name above, into one item.
    if (!freed.count(entry)) theirs.insert(entry + " " + name);
  }
  std::vector<std::string> missing, extra;
  for (const auto& t : theirs)
    if (!ours.count(t)) missing.push_back(t);
  for (const auto& o : ours)
    if (!theirs.count(o)) extra.push_back(o);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front();
  EXPECT_TRUE(extra.empty()) << extra.size() << " extra, first " << extra.front();
}

TEST_F(DefaultCsvImage, DeletedBigdirEntriesAndZoneInfo) {
  size_t deleted = 0;
  for (const auto& r : s_feature.rows)
    if (r[1] == "del" && r[2].rfind("bigdir/", 0) == 0) ++deleted;
  EXPECT_GT(deleted, 100u);
  std::string csv;
  // Read as raw lines this time, so that the name and the zone text must stand in the same row.
  ASSERT_EQ(run_capture({probe_path(), "entries", image_path("feature.img"), "csv", "--zone"}, csv), 0);
  bool zone = false;
  for (const std::string& line : split_lines(csv))
    if (line.find(",host.txt") != std::string::npos &&
        line.find("ZoneInfo {'ZoneId':'3 [internet]'}") != std::string::npos)
      zone = true;
  EXPECT_TRUE(zone);
}

// The times of a sample of rows against istat: each letter of "si:[...]"
// and "fn:[...]" names a time equal to the row's date and time.
TEST_F(DefaultCsvImage, MacbLettersMatchIstat) {
  // Holds entry numbers, not rows, so the limit of 8 counts different files.
  std::set<std::string> sampled;
  for (const auto& r : s_feature.rows) {
    if (r[1] != "file" || sampled.size() >= 8 || r[3].empty()) continue;
    // A bigdir row is taken only while nothing is sampled, which keeps that folder from filling
    // the sample.
    if (r[2].find("bigdir/") == 0 && !sampled.empty()) continue;
    // Further rows of an entry already sampled are checked only while it is the only one.
    if (!sampled.insert(r[0]).second && sampled.size() > 1) continue;
    std::string istat;
    // istat prints times in the local zone, so UTC is forced to match the CSV.
    ASSERT_EQ(run_capture_quiet({"env", "TZ=UTC", "istat", image_path("feature.img"), r[0]}, istat), 0);
    const std::string when = r[3] + " " + r[4];  // yyyy-mm-dd hh:mm:ss.xxx
    static const char* const k_roles[] = {"File Modified:\t", "Accessed:\t", "MFT Modified:\t", "Created:\t"};
    for (const char* part : {"si:[", "fn:["}) {
      const size_t at = r[5].find(part);
      if (at == std::string::npos) continue;
      const std::string section = part[0] == 's' ? "$STANDARD_INFORMATION" : "$FILE_NAME";
      // The same labels occur in both attributes' sections, so the search has to start at the
      // right heading.
      const size_t from = istat.find(section);
      ASSERT_NE(from, std::string::npos);
      for (int k = 0; k < 4; ++k) {
        // The letters begin after the four characters of "si:[" and stand in the order of k_roles;
        // a dot means that this time differs from the row's.
        if (r[5][at + 4 + size_t(k)] == '.') continue;
        const size_t line = istat.find(k_roles[k], from);
        ASSERT_NE(line, std::string::npos);
        // 23 characters cover the time down to milliseconds and drop istat's finer digits.
        const std::string value = istat.substr(line + std::string(k_roles[k]).size(), 23);
        EXPECT_EQ(value, when) << r[0] << " " << r[5] << " " << k_roles[k];
      }
    }
  }
  EXPECT_GE(sampled.size(), 2u);
}

}  // namespace
