// Timeline rows and the index-slack FILETIME scan on the feature image,
// against The Sleuth Kit's bodyfile and mactime and against python.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/time/time_test_util.h"
#include "time/macb_rows.h"
#include "time/time_scanner.h"
#include "util/le_bytes.h"

namespace {

std::string feature_img() { return nesk_test::image_path("feature.img"); }

std::vector<std::string> split(const std::string& line, char sep, size_t max_fields) {
  std::vector<std::string> out;
  size_t start = 0;
  while (out.size() + 1 < max_fields) {
    const size_t at = line.find(sep, start);
    if (at == std::string::npos) break;
    out.push_back(line.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(line.substr(start));
  return out;
}

std::string write_temp(const std::string& name, const std::string& content) {
  const std::string path = nesk_test::make_temp_dir("timeline") + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

struct day_row {
  std::string when;  // "yyyy-mm-ddThh:mm:ssZ"
  std::string macb;  // lower case, as mactime writes it
  bool operator==(const day_row& o) const { return when == o.when && macb == o.macb; }
};

std::ostream& operator<<(std::ostream& out, const day_row& r) { return out << r.when << " " << r.macb; }

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The rows build_macb_rows makes for the four bodyfile seconds of a line.
std::vector<day_row> rows_of_body_line(const std::vector<std::string>& f) {
  // MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime
  macb_times m;
  m.set(std::stoull(f[8]), std::stoull(f[7]), std::stoull(f[9]), std::stoull(f[10]), jx::tt_unix);
  macb_row_map rows;
  build_macb_rows(rows, m, m.m_type);
  std::vector<day_row> out;
  for (const auto& r : rows) {
    std::string date, time_text;
    r.second.m_time.format_with_patterns(date, time_text, "yyyy-mm-dd", "hh:mm:ss");
    out.push_back({date + "T" + time_text + "Z", lower(r.second.m_macb)});
  }
  return out;
}

}  // namespace

// Every line of the bodyfile: its four seconds, grouped into rows, give the
// rows mactime prints for that line. Known differences: mactime may print a
// time of 0 as a "0000-00-00T00:00:00Z" row where no row is made here; rows
// are compared through whole seconds (type 8) because FILETIMEs group to
// 100 ns where mactime groups seconds; times/pre1970.txt is left out (TSK
// shows its creation time wrongly).
TEST(TimelineImage, RowsMatchMactimeForEveryBodyLine) {
  std::string body;
  ASSERT_EQ(nesk_test::run_capture({"fls", "-r", "-m", "/", feature_img()}, body), 0);
  const std::string body_path = write_temp("body.txt", body);
  std::string timeline;
  ASSERT_EQ(nesk_test::run_capture({"mactime", "-b", body_path, "-d", "-y", "-z", "UTC"}, timeline), 0);

  // Meta|name -> mactime's rows for that body line, in time order.
  std::map<std::string, std::vector<day_row>> want;
  const std::vector<std::string> lines = nesk_test::split_lines(timeline);
  ASSERT_GT(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Date,Size,Type,Mode,UID,GID,Meta,File Name");
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i], ',', 8);
    ASSERT_EQ(f.size(), 8u) << lines[i];
    std::string name = f[7];
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (f[0].compare(0, 10, "0000-00-00") == 0) continue;  // a time of 0: no row here
    want[f[6] + "|" + name].push_back({f[0], f[2]});
  }

  size_t compared = 0;
  std::map<std::string, std::vector<day_row>> seen;
  for (const std::string& line : nesk_test::split_lines(body)) {
    const std::vector<std::string> f = split(line, '|', 11);
    ASSERT_EQ(f.size(), 11u) << line;
    if (f[1].find("/times/pre1970.txt") != std::string::npos) continue;
    const std::string key = f[2] + "|" + f[1];
    const std::vector<day_row> got = rows_of_body_line(f);
    seen[key] = got;
    const auto it = want.find(key);
    const std::vector<day_row> expected = it == want.end() ? std::vector<day_row>() : it->second;
    EXPECT_EQ(got, expected) << line;
    ++compared;
  }
  EXPECT_GT(compared, 10000u);

  // The timestamp files, spelled out.
  using rows = std::vector<day_row>;
  EXPECT_EQ(seen["816-128-2|/times/touched.txt"],
            (rows{{"2001-02-03T04:05:06Z", "ma.."}, {"2021-06-01T08:00:00Z", "..cb"}}));
  EXPECT_EQ(seen["822-128-2|/times/all4.txt"], (rows{{"2010-05-06T07:08:09Z", "...b"},
                                                     {"2012-03-04T05:06:07Z", "m..."},
                                                     {"2021-06-01T08:00:00Z", "..c."},
                                                     {"2038-01-19T03:14:08Z", ".a.."}}));
  EXPECT_EQ(seen["819-128-2|/times/crtime.txt"],
            (rows{{"1999-12-31T23:59:59Z", "...b"}, {"2021-06-01T08:00:00Z", "mac."}}));
  EXPECT_EQ(seen["816-48-3|/times/touched.txt ($FILE_NAME)"], (rows{{"2021-06-01T08:00:00Z", "macb"}}));
}

// The kit's $STANDARD_INFORMATION FILETIMEs to Unix seconds, against
// python's floor division; a time before 1970 keeps its negative seconds and
// makes no row.
TEST(TimelineImage, KitFiletimesToUnixSeconds) {
  const char* records[] = {"816", "819", "822", "825"};
  std::vector<std::vector<ulong64>> fts;  // created, modified, changed, accessed
  std::ostringstream list;
  for (const char* rec : records) {
    std::string si;
    ASSERT_EQ(nesk_test::run_capture({"icat", feature_img(), std::string(rec) + "-16"}, si), 0);
    ASSERT_GE(si.size(), 32u);
    std::vector<ulong64> four;
    for (int i = 0; i < 4; ++i) four.push_back(le64_at(reinterpret_cast<const byte*>(si.data()) + 8 * i));
    for (ulong64 ft : four) list << ft << "\n";
    fts.push_back(four);
  }
  const std::string path = write_temp("fts.txt", list.str());
  std::string py;
  ASSERT_EQ(nesk_test::run_capture(
                {"python3", "-c",
                 "import sys\nfor l in open(sys.argv[1]): print((int(l) - 116444736000000000) // 10**7)", path},
                py),
            0);
  const std::vector<std::string> want = nesk_test::split_lines(py);
  ASSERT_EQ(want.size(), 16u);
  for (size_t r = 0; r < fts.size(); ++r) {
    SCOPED_TRACE(records[r]);
    const std::vector<ulong64>& f = fts[r];
    macb_times m;
    macb_to_unix(m, f[1], f[3], f[2], f[0], jx::tt_filetime);
    EXPECT_EQ(m.m_type, jx::tt_unix);
    EXPECT_EQ(long64(m.m_created), std::stoll(want[4 * r + 0]));
    EXPECT_EQ(long64(m.m_modified), std::stoll(want[4 * r + 1]));
    EXPECT_EQ(long64(m.m_changed), std::stoll(want[4 * r + 2]));
    EXPECT_EQ(long64(m.m_accessed), std::stoll(want[4 * r + 3]));
  }
  // times/pre1970.txt: created 1965-07-08 09:10:11.
  EXPECT_EQ(fts[3][0], 115029834110000000ULL);
  macb_times m;
  macb_to_unix(m, fts[3][1], fts[3][3], fts[3][2], fts[3][0], jx::tt_filetime);
  EXPECT_EQ(long64(m.m_created), -141490189LL);
  macb_row_map rows;
  build_macb_rows(rows, m, m.m_type);
  ASSERT_EQ(rows.size(), 1u);  // the frozen-clock row; no row for 1965
  EXPECT_EQ(rows.begin()->second.m_macb, "MAC.");
}

// The index blocks of bigdir/: candidate FILETIME offsets by the slack scan
// rule (window 1986 to 2100 read as local time under UTC, step 32) equal a
// python scan of the same bytes.
TEST(TimelineImage, IndexBlocksFiletimeOffsetsMatchPython) {
  std::string rec;
  ASSERT_EQ(nesk_test::run_capture({"ifind", "-n", "/bigdir", feature_img()}, rec), 0);
  while (!rec.empty() && (rec.back() == '\n' || rec.back() == '\r')) rec.pop_back();
  ASSERT_FALSE(rec.empty());
  std::string blocks;
  ASSERT_EQ(nesk_test::run_capture({"icat", feature_img(), rec + "-160"}, blocks), 0);
  ASSERT_GT(blocks.size(), 65536u);
  const std::string path = write_temp("indx.bin", blocks);

  time_test::scoped_tz utc("UTC");
  const jx::time lo("01/01/1986", 0), hi("01/01/2100", 0);
  ASSERT_TRUE(lo.m_valid && hi.m_valid);
  std::unique_ptr<byte[]> exact(new byte[blocks.size()]);
  std::copy(blocks.begin(), blocks.end(), exact.get());
  std::vector<ulong64> offsets;
  EXPECT_TRUE(
      find_filetimes_in_buffer(offsets, exact.get(), uint32(blocks.size()), 0, lo.m_filetime, hi.m_filetime, 32));

  const char* script =
      "import sys, struct, datetime\n"
      "def ft(y): return (datetime.datetime(y,1,1) - datetime.datetime(1601,1,1)) // "
      "datetime.timedelta(microseconds=1) * 10\n"
      "lo, hi = ft(1986), ft(2100)\n"
      "print(lo, hi)\n"
      "b = open(sys.argv[1], 'rb').read()\n"
      "n = len(b) // 8; i = 0\n"
      "while i < n:\n"
      "  v = struct.unpack_from('<Q', b, 8 * i)[0]\n"
      "  if lo <= v <= hi: print(8 * i); i += 4\n"
      "  else: i += 1\n";
  std::string py;
  ASSERT_EQ(nesk_test::run_capture({"python3", "-c", script, path}, py), 0);
  std::vector<std::string> lines = nesk_test::split_lines(py);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], std::to_string(lo.m_filetime) + " " + std::to_string(hi.m_filetime));
  std::vector<ulong64> want;
  for (size_t i = 1; i < lines.size(); ++i) want.push_back(std::stoull(lines[i]));
  EXPECT_GT(want.size(), 1000u);  // four FILETIMEs per live entry, many in the slack
  EXPECT_EQ(offsets, want);
}
