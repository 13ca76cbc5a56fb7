// The bodyfile and timeline CSV of nesk_probe's "entries" (the walk's output
// functions) on the kit's images, checked with mactime, fls, istat and
// python3's csv module.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::make_temp_dir;
using nesk_test::probe_path;
using nesk_test::run_capture;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;

// Runs the probe on feature.img once for the whole suite and checks its bodyfile and timeline CSV
// text against what independent tools say of the same image. The bodyfile tests split each line on
// '|', turn its name into TSK's form and look it up by path, and in the fls comparison by inode
// too. The timeline test has python3 check the row widths, then splits the rows on commas and
// compares names and times, the latter with istat's. The two saved outputs are shared and only
// read, so the tests can run in any order; the odd-name test makes its own output from corner.img.
std::vector<std::string> split(const std::string& line, char sep) { return nesk_test::split_fields(line, sep); }

// TSK writes a FILETIME of 0 as this many seconds.
const char* const k_tsk_zero = "3373865674";

// Our bodyfile writes an unset time as "0", so TSK's figure for it is folded to the same text
// before the two are compared as strings.
std::string tsk_time(const std::string& t) { return t == k_tsk_zero ? "0" : t; }

// One of our bodyfile lines: size and the four times by (inode, path) and
// the closing note ("SI times", "FN times", "SI & FN times match").
struct body_line {
  // times joins the access, modify, MFT and create fields with '|' in bodyfile order, so one
  // string comparison covers all four.
  std::string md5, size, times;
};
// The path is part of the key because hard links give one inode several names. The inner key is
// the closing note, as one name can have both an "SI times" and an "FN times" line.
typedef std::map<std::pair<std::string, std::string>, std::map<std::string, body_line>> body_map;

// Our name "[root]\dir\name[:stream] (notes; KIND)" as TSK's "/dir/name",
// the inode of a name held by an extension record as its base record's.
bool parse_body_line(const std::vector<std::string>& f, std::string& inode, std::string& path, std::string& kind) {
  // The first group is greedy, so the split falls at the last " (": "a (1).txt (file; SI times)"
  // gives the path "a (1).txt" and the notes "file; SI times".
  static const std::regex k_name(R"(^(.*) \((.*)\)$)");
  static const std::regex k_ref(R"(refinode \[0x([0-9a-f]+)\])");
  std::smatch m;
  if (!std::regex_match(f[1], m, k_name)) return false;
  path = m[1];
  const std::string notes = m[2];
  // The kind is what follows the last "; ", or the whole note when there is none: in "file; SI
  // times" the separator is at 4, so the text from 6 on is taken.
  kind = notes.substr(notes.rfind("; ") == std::string::npos ? 0 : notes.rfind("; ") + 2);
  // Six characters go, "[root]" without its backslash, which the loop below turns into the leading
  // '/': "[root]\ads\host.txt" becomes "/ads/host.txt".
  if (path.rfind("[root]\\", 0) == 0) path = path.substr(6);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::smatch r;
  // The reference is hexadecimal while the bodyfile's inode column and fls are decimal, so "0x5b"
  // must become "91" for the lookup to work.
  inode = std::regex_search(notes, r, k_ref) ? std::to_string(std::stoull(r[1].str(), nullptr, 16)) : f[2];
  return true;
}

class TimelineEntryImage : public ::testing::Test {
 protected:
  // Only the bodyfile run asks for --md5, which the digest checks need. Both outputs are static
  // because this function is, and each test gets a fixture object of its own.
  static void SetUpTestSuite() {
    s_dir = make_temp_dir("timeline_entry");
    ASSERT_EQ(run_capture({probe_path(), "entries", image_path("feature.img"), "bodyfile", "--md5"}, s_body), 0);
    ASSERT_EQ(run_capture({probe_path(), "entries", image_path("feature.img"), "l2t"}, s_l2t), 0);
  }
  static std::string s_dir, s_body, s_l2t;
};
std::string TimelineEntryImage::s_dir, TimelineEntryImage::s_body, TimelineEntryImage::s_l2t;

TEST_F(TimelineEntryImage, BodyfileReadsInMactimeAndMatchesFls) {
  const std::vector<std::string> lines = split_lines(s_body);
  ASSERT_GT(lines.size(), 5000u);
  EXPECT_EQ(lines[0], "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time");

  // mactime drops malformed lines silently: every one of ours must show.
  const std::string file = s_dir + "/feature.body";
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // mactime opens it.
  std::ofstream(file, std::ios::binary) << s_body;
  std::string mac;
  ASSERT_EQ(run_capture({"mactime", "-b", file, "-d", "-z", "UTC"}, mac), 0);
  std::set<std::string> shown;
  for (const std::string& l : split_lines(mac)) {
    size_t at = 0;
    // Seven commas come before mactime's name column. The rest of the line is taken whole, since
    // the name may itself hold commas; a line with fewer is skipped.
    for (int k = 0; k < 7 && at != std::string::npos; ++k) at = l.find(',', at == 0 ? 0 : at + 1);
    if (at == std::string::npos) continue;
    std::string name = l.substr(at + 1);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      // A CSV field: quotes around it, inner quotes doubled.
      std::string plain;
      // The loop leaves out the outer quotes and steps over the second of each doubled pair, so
      // "a""b" is read as a"b.
      for (size_t k = 1; k + 1 < name.size(); ++k) {
        plain += name[k];
        if (name[k] == '"' && name[k + 1] == '"') ++k;
      }
      name = plain;
    }
    shown.insert(name);
  }
  body_map ours;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i], '|');
    // A '|' let through in a name would make a twelfth field and shift every column read below.
    ASSERT_EQ(f.size(), 11u) << lines[i];
    // A line without any time has no place in a timeline: mactime skips it.
    const bool timeless = f[7] == "0" && f[8] == "0" && f[9] == "0" && f[10] == "0";
    EXPECT_TRUE(timeless || shown.count(f[1])) << "mactime lost: " << lines[i];
    std::string inode, path, kind;
    ASSERT_TRUE(parse_body_line(f, inode, path, kind)) << lines[i];
    ours[{inode, path}][kind] = {f[0], f[6], f[7] + "|" + f[8] + "|" + f[9] + "|" + f[10]};
  }

  std::string fls;
  ASSERT_EQ(run_oracle_cached({"fls", "-r", "-m", "/", image_path("feature.img")}, fls), 0);
  size_t compared = 0;
  for (const std::string& l : split_lines(fls)) {
    const std::vector<std::string> f = split(l, '|');
    // Leaves out lines that are not bodyfile rows, those whose mode is empty or starts with '-',
    // and the names fls marks as deleted.
    if (f.size() != 11 || f[3].empty() || f[3][0] == '-' || f[1].find("(deleted") != std::string::npos) continue;
    const std::vector<std::string> address = split(f[2], '-');
    std::string path = f[1];
    // The suffix " ($FILE_NAME)" is 13 characters long. It marks the line with the name
    // attribute's times and must come off before the path can match ours.
    const bool fn_line = path.size() > 13 && path.compare(path.size() - 13, 13, " ($FILE_NAME)") == 0;
    if (fn_line) path.resize(path.size() - 13);
    const bool dir = f[3][0] == 'd';
    if (address.size() != 3 || path.find("/.:") != std::string::npos || path.find("$OrphanFiles") != std::string::npos)
      continue;
    // The address is inode-type-id. Type 128 is $DATA and 48 is $FILE_NAME; a directory passes
    // with any type, because its line can name its index instead.
    if (address[1] != "128" && address[1] != "48" && !dir) continue;
    const std::string times = tsk_time(f[7]) + "|" + tsk_time(f[8]) + "|" + tsk_time(f[9]) + "|" + tsk_time(f[10]);
    if (path == "/times/pre1970.txt") continue;  // TSK misreads times before 1970
    const auto found = ours.find({address[0], path});
    ASSERT_NE(found, ours.end()) << l;
    const std::map<std::string, body_line>& kinds = found->second;
    const auto match = kinds.find("SI & FN times match");
    // Equal $SI and $FN times make one "SI & FN times match" line, so either lookup falls back to
    // that one when its own kind is absent.
    if (fn_line) {
      const auto fn = kinds.find("FN times");
      ASSERT_TRUE(fn != kinds.end() || match != kinds.end()) << l;
      EXPECT_EQ((fn != kinds.end() ? fn : match)->second.times, times) << l;
    } else {
      // Every name has its entry's $STANDARD_INFORMATION times, one held
      // by an extension record too.
      const auto si = kinds.find("SI times");
      ASSERT_TRUE(si != kinds.end() || match != kinds.end()) << l;
      const body_line& b = (si != kinds.end() ? si : match)->second;
      EXPECT_EQ(b.times, times) << l;
      if (!dir) {
        EXPECT_EQ(b.size, f[6]) << l;
      }
    }
    ++compared;
  }
  // The filters above skip without a word; this floor makes the test fail if they come to skip
  // nearly everything.
  EXPECT_GT(compared, 7000u);

  // Each stream's digest is that of icat's bytes.
  const std::pair<const char*, const char*> digests[] = {
      {"/Users/alice/Documents/data.bin", "26b153fd39e6409fcfcf9b34a4c2d753"},
      {"/ads/host.txt:big", "3e2deb7d3e8be606fa5ebcb76890fc19"},
  };
  // The inode is not known here, so the map is searched by path, and every line of that path must
  // carry the digest.
  for (const auto& d : digests) {
    bool seen = false;
    for (const auto& o : ours)
      if (o.first.second == d.first)
        for (const auto& k : o.second) {
          EXPECT_EQ(k.second.md5, d.second) << d.first;
          seen = true;
        }
    EXPECT_TRUE(seen) << d.first;
  }
}

TEST_F(TimelineEntryImage, BodyfileDigestsEqualIcat) {
  // Compressed, sparse, named and attribute-list streams, found by path.
  const char* const paths[] = {"/ads/host.txt", "/ads/host.txt:Zone.Identifier", "/attrlist/runs.bin"};
  std::map<std::string, std::string> md5_by_path, address_by_path;
  for (const std::string& l : split_lines(s_body)) {
    const std::vector<std::string> f = split(l, '|');
    std::string inode, path, kind;
    if (f.size() != 11 || !parse_body_line(f, inode, path, kind)) continue;
    md5_by_path[path] = f[0];
  }
  std::string fls;
  ASSERT_EQ(run_oracle_cached({"fls", "-r", "-m", "/", image_path("feature.img")}, fls), 0);
  std::vector<std::string> wanted(std::begin(paths), std::end(paths));
  for (const std::string& l : split_lines(fls)) {
    const std::vector<std::string> f = split(l, '|');
    // Only $DATA addresses are kept, so the $FILE_NAME line of the same file cannot replace the
    // address given to icat.
    if (f.size() != 11 || split(f[2], '-').size() != 3 || split(f[2], '-')[1] != "128") continue;
    address_by_path[f[1]] = f[2];
    if (f[1].rfind("/compressed/", 0) == 0 || f[1].rfind("/sparse/", 0) == 0) wanted.push_back(f[1]);
  }
  // Three paths are fixed, so more than 4 means that fls listed at least two streams under
  // /compressed/ or /sparse/.
  ASSERT_GT(wanted.size(), 4u);
  for (const std::string& p : wanted) {
    ASSERT_TRUE(address_by_path.count(p)) << p;
    std::string sum;
    // Image and address go in as $0 and $1, so the shell never parses them as code. The full
    // inode-type-id address makes icat read that very stream, a named one too.
    ASSERT_EQ(
        run_capture({"sh", "-c", "icat \"$0\" \"$1\" | md5sum", image_path("feature.img"), address_by_path[p]}, sum),
        0);
    // md5sum prints 32 hex digits and then a file name. A path our bodyfile lacks gives an empty
    // string here and so fails the comparison.
    EXPECT_EQ(md5_by_path[p], sum.substr(0, 32)) << p;
  }
}

TEST_F(TimelineEntryImage, OddNamesKeepElevenFields) {
  std::string body;
  ASSERT_EQ(run_capture({probe_path(), "entries", image_path("corner.img"), "bodyfile"}, body), 0);
  size_t odd = 0;
  for (const std::string& l : split_lines(body)) {
    EXPECT_EQ(split(l, '|').size(), 11u) << l;
    if (l.find("\\odd\\") != std::string::npos) ++odd;
  }
  EXPECT_GE(odd, 7u);
}

// "date,time,...": the rows as python3's csv module reads them.
const char* const k_l2t_reader = R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8', errors='replace') as f:
    rows = list(csv.reader(f))
print('columns', len(rows[0]))
for i, r in enumerate(rows[1:]):
    if len(r) != len(rows[0]):
        print('bad', i + 1, len(r))
)";

TEST_F(TimelineEntryImage, TimelineRowsReadAsCsvAndCarryIstatTimes) {
  const std::string file = s_dir + "/feature.csv", script = s_dir + "/read.py";
  std::ofstream(file, std::ios::binary) << s_l2t;
  std::ofstream(script) << k_l2t_reader;
  std::string text;
  ASSERT_EQ(run_capture({"python3", script, file}, text), 0);
  // The script prints a further line for each row of another width, so equality with this single
  // line checks every row as well as the header.
  EXPECT_EQ(split_lines(text), std::vector<std::string>{"columns 17"});

  struct row {
    std::string date, time, macb, type, short_name, desc, inode, notes;
  };
  std::vector<row> rows;
  for (const std::string& l : split_lines(s_l2t)) {
    const std::vector<std::string> f = split(l, ',');
    if (f.size() < 15 || f[0] == "date") continue;
    rows.push_back({f[0], f[1], f[3], f[6], f[9], f[10], f[13], f[14]});
  }

  // The hard-link file: $SI rows once per name, each with multiroots [2].
  std::set<std::string> si_names, fn_names;
  // Inode 0x59 is 89. Sets are used because a name has a row for each distinct time, and only
  // which names appear matters here.
  for (const row& r : rows) {
    if (r.inode != "0x00000059") continue;
    EXPECT_NE(r.notes.find("multiroots [2]"), std::string::npos) << r.desc;
    (r.type.rfind("$SI:", 0) == 0 ? si_names : fn_names).insert(r.desc);
  }
  const std::set<std::string> names = {"[root]\\hardlink\\first.txt", "[root]\\hardlink\\second.txt",
                                       "[root]\\Users\\bob\\third.txt"};
  EXPECT_EQ(si_names, names);
  EXPECT_EQ(fn_names, names);

  // links/: 201 names, most held by extension records 92-116; each is the
  // base record's, with its $SI and its $FN rows.
  std::set<std::string> link_si, link_fn;
  for (const row& r : rows) {
    EXPECT_EQ(r.notes.find("ref inode"), std::string::npos) << r.desc;
    if (r.desc.rfind("[root]\\links\\", 0) != 0 || r.desc == "[root]\\links") continue;
    EXPECT_EQ(r.inode, "0x0000005b") << r.desc;
    (r.type.rfind("$SI:", 0) == 0 ? link_si : link_fn).insert(r.desc);
  }
  EXPECT_EQ(link_si.size(), 201u);
  EXPECT_EQ(link_fn, link_si);

  // Each role's time, to the millisecond, is istat's.
  const std::pair<const char*, const char*> files[] = {
      {"816", "[root]\\times\\touched.txt"}, {"819", "[root]\\times\\crtime.txt"}, {"822", "[root]\\times\\all4.txt"}};
  // The pattern stops after three decimals, so istat's finer digits are cut off, not rounded.
  static const std::regex k_time(R"(^(Created|File Modified|MFT Modified|Accessed):\s+(\S+) (\d\d:\d\d:\d\d\.\d\d\d))");
  for (const auto& fl : files) {
    std::string ist;
    ASSERT_EQ(run_oracle_cached({"istat", image_path("feature.img"), fl.first}, ist), 0);
    std::string kind;
    std::map<std::string, std::string> want;  // "$SI:M" -> "date time"
    for (const std::string& l : split_lines(ist)) {
      // kind remembers the section istat is in. It is cleared at the attribute list, so a time
      // line is taken only under one of the two headings.
      if (l.rfind("$STANDARD_INFORMATION", 0) == 0) kind = "$SI:";
      if (l.rfind("$FILE_NAME", 0) == 0) kind = "$FN:";
      if (l.rfind("$DATA", 0) == 0 || l.rfind("Attributes:", 0) == 0) kind.clear();
      std::smatch m;
      if (kind.empty() || !std::regex_search(l, m, k_time)) continue;
      const std::string role = m[1] == "Created"         ? "B"
                               : m[1] == "File Modified" ? "M"
                               : m[1] == "MFT Modified"  ? "C"
                                                         : "A";
      want[kind + role] = m[2].str() + " " + m[3].str();
    }
    // Four roles in each of two attributes; fewer would mean that istat's text was not understood.
    ASSERT_EQ(want.size(), 8u) << fl.first;
    std::map<std::string, std::string> got;
    for (const row& r : rows) {
      // A macb of "M.C." means the row's one time stands for both M and C, so a row fills one to
      // four entries of got.
      if (r.desc != fl.second || r.macb.size() != 4) continue;
      const std::string kind_of_row = r.type.substr(0, 4);
      for (int k = 0; k < 4; ++k)
        if (r.macb[k] != '.')
          got[kind_of_row + r.macb[k]] = r.date + " " + r.time.substr(r.time.find_first_not_of(' '));
    }
    EXPECT_EQ(got, want) << fl.second;
  }
}

}  // namespace
