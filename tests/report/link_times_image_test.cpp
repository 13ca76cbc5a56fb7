// The walker's default CSV on linktimes.img, whose names of one file in one
// folder each carry their own $FILE_NAME times: every name's lines, times
// and MACB letters against istat's $FILE_NAME of that name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::make_temp_dir;
using nesk_test::run_oracle_cached;
using nesk_test::split_fields;
using nesk_test::split_lines;
using walker_test::walker;

std::string img() { return image_path("linktimes.img"); }

std::string trimmed(const std::string& s) {
  const size_t from = s.find_first_not_of(' '), to = s.find_last_not_of(' ');
  return from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
}

// A name's lines: "yyyy-mm-dd hh:mm:ss.xxx" to the MACB text.
typedef std::map<std::string, std::string> lines_by_time;

// What istat says of one record: the $STANDARD_INFORMATION times and each
// name's $FILE_NAME times, in m, a, c, b order, cut to milliseconds.
struct istat_times {
  std::vector<std::string> si;
  std::map<std::string, std::vector<std::string>> names;
};

istat_times istat_of(const std::string& entry) {
  std::string text;
  EXPECT_EQ(run_oracle_cached({"env", "TZ=UTC", "istat", img(), entry}, text), 0);
  static const char* const k_roles[] = {"File Modified:\t", "Accessed:\t", "MFT Modified:\t", "Created:\t"};
  istat_times out;
  std::vector<std::string>* times = nullptr;
  for (const std::string& line : split_lines(text)) {
    if (line == "$STANDARD_INFORMATION Attribute Values:") {
      times = &out.si;
    } else if (line.rfind("Name: ", 0) == 0 && line.find('\t') == std::string::npos) {
      times = &out.names[line.substr(6)];
    } else if (line.empty() || line.rfind("Attributes:", 0) == 0) {
      if (times) {
        for (const std::string& t : *times) EXPECT_EQ(t.size(), 23u) << entry << ": a time missing";
      }
      times = nullptr;
    }
    if (!times) continue;
    times->resize(4);
    for (int k = 0; k < 4; ++k)
      if (line.rfind(k_roles[k], 0) == 0) (*times)[size_t(k)] = line.substr(std::string(k_roles[k]).size(), 23);
  }
  return out;
}

// "...." with the letter of every role in which times holds t.
std::string roles_at(const std::vector<std::string>& times, const std::string& t) {
  std::string roles = "....";
  for (size_t k = 0; k < 4 && k < times.size(); ++k)
    if (times[k] == t) roles[k] = "macb"[k];
  return roles;
}

// The lines istat's times call for: one per time of the name's own
// $FILE_NAME or of $STANDARD_INFORMATION, its MACB the letters of each.
lines_by_time expected_lines(const istat_times& istat, const std::string& name, bool dos) {
  lines_by_time out;
  const std::vector<std::string>& fn = istat.names.at(name);
  std::vector<std::string> times(istat.si);
  times.insert(times.end(), fn.begin(), fn.end());
  for (const std::string& t : times) {
    std::string macb;
    const std::string si = roles_at(istat.si, t), own = roles_at(fn, t);
    if (si != "....") macb = "si:[" + si + "]";
    if (own != "....") macb += (macb.empty() ? "" : "; ") + std::string(dos ? "fn8.3[" : "fn:[") + own + "]";
    out[t] = macb;
  }
  return out;
}

struct entry_lines {
  std::map<std::string, lines_by_time> by_name;
  std::vector<std::string> order;  // "time name" of each line, as written
  std::vector<std::string> doubles;
};

// The walker's -csv lines of one entry (hex entry number) in one folder.
entry_lines csv_lines(const std::string& csv, const std::string& entry, const std::string& folder) {
  entry_lines out;
  const std::vector<std::string> lines = split_lines(csv);
  if (lines.empty()) return out;
  std::map<std::string, size_t> col;
  const std::vector<std::string> head = split_fields(lines[0], ',');
  for (size_t k = 0; k < head.size(); ++k) col[trimmed(head[k])] = k;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = split_fields(lines[i], ',');
    EXPECT_EQ(f.size(), head.size()) << lines[i];
    if (f.size() != head.size() || trimmed(f[col["mft entry"]]) != entry) continue;
    if (trimmed(f[col["path"]]) != folder) continue;
    const std::string name = trimmed(f[col["name"]]);
    const std::string t = trimmed(f[col["date"]]) + " " + trimmed(f[col["time-utc"]]);
    if (!out.by_name[name].emplace(t, trimmed(f[col["MACB"]])).second) out.doubles.push_back(t + " " + name);
    out.order.push_back(t + " " + trimmed(f[col["type"]]) + " " + name);
  }
  return out;
}

std::string entry_of(const std::string& path) {
  std::string text;
  EXPECT_EQ(run_oracle_cached({"ifind", "-n", path, img()}, text), 0) << path;
  return trimmed(split_lines(text).empty() ? std::string() : split_lines(text)[0]);
}

std::string hex_entry(const std::string& decimal) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lx", std::stoul(decimal));
  return buf;
}

class LinkTimesImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = make_temp_dir("nesk_linktimes");
    const std::string out = dir + "/out.csv";
    const walker_test::run_result r = walker({"-image", img(), "-csv", "-quiet", "-outfile", out}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    s_csv = file_contents(out);
    std::filesystem::remove_all(dir);
  }
  static std::string s_csv;
};
std::string LinkTimesImage::s_csv;

// 30 names, some of them held in extension records behind the base
// record's $ATTRIBUTE_LIST; a long, a DOS and a POSIX name in one record.
// Each name has a line for each time of its own $FILE_NAME or of
// $STANDARD_INFORMATION, and its MACB letters are those of its own
// $FILE_NAME (fn8.3 for the DOS name), as istat gives them.
TEST_F(LinkTimesImage, EveryNamesFlagsAndTimesAreItsOwn) {
  const struct {
    const char* folder;  // as the path column gives it
    const char* first;   // a path of the file
    size_t names;
    const char* dos;  // the DOS name
  } files[] = {{"[root]\\links\\", "links/link_01.txt", 30, ""}, {"[root]\\dos\\", "dos/copy.txt", 3, "QUARTE~1.TXT"}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.first);
    const std::string entry = entry_of(file.first);
    ASSERT_FALSE(entry.empty());
    const istat_times istat = istat_of(entry);
    ASSERT_EQ(istat.names.size(), file.names);
    const entry_lines ours = csv_lines(s_csv, hex_entry(entry), file.folder);
    EXPECT_TRUE(ours.doubles.empty()) << ours.doubles.front();
    ASSERT_EQ(ours.by_name.size(), file.names);
    size_t shared = 0;  // lines at a time another name's $FILE_NAME gives in other roles
    for (const auto& kv : istat.names) {
      const bool dos = kv.first == file.dos;
      const auto found = ours.by_name.find(kv.first);
      ASSERT_NE(found, ours.by_name.end()) << kv.first;
      EXPECT_EQ(found->second, expected_lines(istat, kv.first, dos)) << kv.first;
      for (const auto& other : istat.names)
        for (const auto& line : found->second)
          if (other.first != kv.first && roles_at(other.second, line.first) != "...." &&
              roles_at(other.second, line.first) != roles_at(kv.second, line.first))
            ++shared;
    }
    // The image holds what the fault needs: names sharing a time in some
    // roles only.
    EXPECT_GT(shared, file.names);
    // Lines ascend by time; at one time the long names, sorted, come before
    // the DOS name.
    std::vector<std::string> sorted(ours.order);
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      const std::string ta = a.substr(0, 23), tb = b.substr(0, 23);
      if (ta != tb) return ta < tb;
      const bool da = a.find("(FN 8.3)") != std::string::npos, db = b.find("(FN 8.3)") != std::string::npos;
      if (da != db) return db;
      return a < b;
    });
    EXPECT_EQ(ours.order, sorted);
  }
}

}  // namespace
