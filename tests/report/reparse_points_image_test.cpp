// Reparse points of every kind on reparse.img (tags without a link target,
// a tag with a GUID, a junction, reparse data outside the record): each is
// an attribute of its entry in the attribute list, the record report and
// the export, as istat and icat show it; the link target, where the tag
// has one, in the walker's "sym link" column, the listing's <sym_link>
// and the file entry the tree shows; the tag named where there is none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/file_entry.h"
#include "ntfs/ntfs.h"
#include "tests/report/standard_csv_reader.h"
#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::run_capture_quiet;
using nesk_test::run_oracle_cached;

const char* const IMAGE = "reparse.img";

// The print name of big/longlink (its substitute name is "\??\" and this).
std::string long_target() {
  std::string path = "C:\\";
  for (int i = 0; i < 500; ++i) {
    char piece[8];
    std::snprintf(piece, sizeof piece, "%sd%04d", i ? "\\" : "", i);
    path += piece;
  }
  return path.substr(0, 2822);
}

struct reparse_case {
  const char* path;
  bool resident;
  std::string text;    // the record report's line for a resident one
  std::string target;  // the link target; empty for a tag without one
};

const std::vector<reparse_case>& cases() {
  static const std::vector<reparse_case> all = {
      {"tags/wof.bin", true, "tag 0x80000017", ""},    {"tags/appexec", true, "tag 0x8000001b", ""},
      {"tags/cloud", true, "tag 0x9000001a", ""},      {"tags/lxlink", true, "tag 0xa000001d", ""},
      {"tags/bare", true, "tag 0x80000099", ""},       {"tags/guid.dat", true, "tag 0x00001234", ""},
      {"tags/junction", true, "C:\\Data", "C:\\Data"}, {"big/cloud.dat", false, "", ""},
      {"big/longlink", false, "", long_target()},
  };
  return all;
}

std::string oracle(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(run_oracle_cached(argv, out), 0) << argv[0];
  return out;
}

std::string probe(const std::vector<std::string>& args, int* status = nullptr) {
  std::vector<std::string> argv = {nesk_test::probe_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  const int rc = run_capture_quiet(argv, out);
  if (status) *status = rc;
  return out;
}

std::string entry_of(const std::string& path) {
  std::string n = oracle({"ifind", "-n", "/" + path, image_path(IMAGE)});
  while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
  return n;
}

// What istat says of the entry's one $REPARSE_POINT: its id, residence,
// size and clusters.
struct istat_reparse {
  std::string id;
  bool resident = false;
  unsigned long long size = 0;
  size_t clusters = 0;
};

istat_reparse istat_of(const std::string& entry) {
  istat_reparse r;
  const std::string text = oracle({"istat", image_path(IMAGE), entry});
  std::smatch m;
  EXPECT_TRUE(
      std::regex_search(text, m,
                        std::regex(R"(Type: \$REPARSE_POINT \(192-(\d+)\)   Name: N/A   (Resident|Non-Resident))"
                                   R"(   size: (\d+)[^\n]*\n([0-9 \n]*))")))
      << text;
  if (m.empty()) return r;
  r.id = m[1];
  r.resident = m[2] == "Resident";
  r.size = std::stoull(m[3]);
  if (!r.resident) {
    std::istringstream clusters(m[4].str());
    for (unsigned long long c; clusters >> c;) ++r.clusters;
  }
  return r;
}

// Every reparse point: in the attribute list with istat's id, residence and
// size; exported as icat gives its bytes; in the record report under its
// label with its size and, resident, its link target or its tag (and then
// its bytes), non-resident, its sizes and istat's clusters.
TEST(ReparseImage, EveryReparsePointIsListedReportedAndExported) {
  const std::string img = image_path(IMAGE);
  for (const reparse_case& c : cases()) {
    SCOPED_TRACE(c.path);
    const std::string entry = entry_of(c.path);
    ASSERT_FALSE(entry.empty());
    const istat_reparse is = istat_of(entry);
    ASSERT_FALSE(is.id.empty());
    EXPECT_EQ(is.resident, c.resident);

    const std::string attrs = probe({"attrs", img, entry});
    const std::string listed = "attr: type=192 id=" + is.id + " name= nonresident=" + (is.resident ? "0" : "1") +
                               " size=" + std::to_string(is.size);
    EXPECT_NE(attrs.find(listed), std::string::npos) << attrs;

    const std::string address = entry + "-192-" + is.id;
    int status = -1;
    const std::string exported = probe({"export", img, address}, &status);
    EXPECT_EQ(status, 0);
    const std::string bytes = oracle({"icat", img, address});
    EXPECT_EQ(exported.size(), is.size);
    EXPECT_TRUE(exported == bytes) << exported.size() << " bytes, icat " << bytes.size();

    const std::string report = probe({"report", img, entry});
    const size_t block = report.find("\nreparse point\n");
    ASSERT_NE(block, std::string::npos) << report;
    const std::string tail = report.substr(block + 15);
    char size_line[64];
    if (c.resident) {
      std::snprintf(size_line, sizeof size_line, "  resident data used: 0x%04llx\n", is.size);
      const std::string head = std::string(size_line) + "  " + c.text + "\n";
      EXPECT_EQ(tail.compare(0, head.size(), head), 0) << tail;
      // A tag without a target shows the value's bytes after it: the tag's
      // own four first.
      if (c.target.empty()) {
        char tag_bytes[64];
        std::snprintf(tag_bytes, sizeof tag_bytes, "0000 0000:  %02x %02x %02x %02x ", byte(bytes[0]), byte(bytes[1]),
                      byte(bytes[2]), byte(bytes[3]));
        EXPECT_EQ(tail.compare(head.size(), std::strlen(tag_bytes), tag_bytes), 0) << tail;
      } else {
        EXPECT_EQ(tail.compare(head.size(), 1, "\n"), 0) << tail;
      }
    } else {
      std::snprintf(size_line, sizeof size_line, "  file size:  0x%012llx\n", is.size);
      EXPECT_NE(tail.find(size_line), std::string::npos) << tail;
      char total[64];
      std::snprintf(total, sizeof total, "  Total clusters [real]:   0x%08zx\n", is.clusters);
      EXPECT_NE(tail.find(total), std::string::npos) << tail;
    }
  }
}

// The columns of the rows of a CSV file read as a standard reader reads it,
// by title, for the rows whose name column holds one of the wanted names.
std::map<std::string, std::map<std::string, std::string>> csv_rows_by_name(const std::string& text, char sep,
                                                                           const std::string& name_title,
                                                                           const std::string& dir) {
  const std::string file = dir + "/rows.csv";
  std::ofstream(file, std::ios::binary) << text;
  std::vector<csv_test::read_rows> tables;
  std::string raw;
  std::map<std::string, std::map<std::string, std::string>> out;
  EXPECT_TRUE(csv_test::read_with_standard_reader({{file, std::string(1, sep)}}, tables, raw)) << raw;
  if (tables.size() != 1 || tables[0].empty()) return out;
  const auto& titles = tables[0][0];
  for (size_t r = 1; r < tables[0].size(); ++r) {
    const auto& row = tables[0][r];
    EXPECT_EQ(row.size(), titles.size());
    std::map<std::string, std::string> cells;
    for (size_t i = 0; i < row.size() && i < titles.size(); ++i) cells[titles[i]] = row[i];
    out[cells[name_title]] = cells;
  }
  return out;
}

// The link target, for the tags that have one only, in the walker's "sym
// link" column and notes and in the listing's CSV and XML; the tag named in
// the summary of the attributes.
TEST(ReparseImage, LinkTargetsOnlyWhereTheTagHasOne) {
  const std::string img = image_path(IMAGE);
  const std::string dir = nesk_test::make_temp_dir("reparse_rows");
  const walker_test::run_result per_path = walker_test::walker({"-image", img, "-csvperpath", "-quiet"}, dir);
  ASSERT_EQ(per_path.status, 0) << per_path.err;
  const auto rows = csv_rows_by_name(per_path.out, '|', "name", dir);
  const walker_test::run_result csv = walker_test::walker({"-image", img, "-csv", "-quiet"}, dir);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto csv_rows = csv_rows_by_name(csv.out, ',', "name", dir);
  const std::string listing_csv = probe({"list", img, "\\", "-1", "csv"});
  const auto listed = csv_rows_by_name(listing_csv, '|', "filename", dir);
  const std::string xml = probe({"list", img, "\\", "-1", "xml"});
  std::filesystem::remove_all(dir);

  for (const reparse_case& c : cases()) {
    SCOPED_TRACE(c.path);
    const std::string name = std::string(c.path).substr(std::string(c.path).find('/') + 1);
    const auto row = rows.find(name);
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->second.at("sym link"), c.target);
    const std::string& summary = row->second.at("summary stats");
    // Resident: its size and text; non-resident: its size alone.
    char group[64];
    std::snprintf(group, sizeof group, "[reparse point : sz: 0x%04llx", istat_of(entry_of(c.path)).size);
    const std::string whole = std::string(group) + (c.resident ? " : " + c.text : std::string()) + "]";
    EXPECT_NE(summary.find(whole), std::string::npos) << summary;
    const auto csv_row = csv_rows.find(name);
    ASSERT_NE(csv_row, csv_rows.end());
    EXPECT_EQ(csv_row->second.at("other info").find("symlink: [" + c.target + "]") != std::string::npos,
              !c.target.empty())
        << csv_row->second.at("other info");

    const bool folder = name == "cloud" || name == "junction";
    std::string shown = "\\" + std::string(c.path) + (folder ? "\\" : "");
    for (char& ch : shown)
      if (ch == '/') ch = '\\';
    const auto item = listed.find(shown);
    ASSERT_NE(item, listed.end()) << shown;
    EXPECT_EQ(item->second.at("symbolic link"), c.target);
    const std::string element = c.target.empty() ? "<sym_link/>" : "<sym_link>" + c.target + "</sym_link>";
    const std::string xml_item = folder ? "<directory>" + shown + "</directory>\n<filename>.</filename><dir>true</dir>"
                                        : "<filename>" + name + "</filename><dir/>";
    const size_t at = xml.find(xml_item);
    ASSERT_NE(at, std::string::npos) << xml_item;
    EXPECT_EQ(xml.compare(xml.find("<sym_link", at), element.size(), element), 0) << xml.substr(at, 300);
  }
}

// The file entry the directory tree shows: a link only for the tags that
// have a target, read through the runs when it left the record.
TEST(ReparseImage, TreeEntriesAreLinksOnlyWithATarget) {
  CNtfs* raw = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(image_path(IMAGE)), 0, raw));
  std::unique_ptr<CNtfs> volume(raw);
  for (const reparse_case& c : cases()) {
    SCOPED_TRACE(c.path);
    file_entry_info info;
    ASSERT_TRUE(volume->read_file_info(std::stoull(entry_of(c.path)), info, name_folder()));
    EXPECT_EQ(info.m_is_reparse != 0, !c.target.empty());
    EXPECT_EQ(info.m_link_target, c.target);
  }
}

}  // namespace
