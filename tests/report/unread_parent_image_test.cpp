// Paths over a folder whose names cannot be read. listfolder.img's lists/
// keeps its $FILE_NAME in an extension record named by a non-resident
// attribute list; two copies are made at test time: one cut before the
// list's cluster (the names cannot be read), one whose extension record is
// spoilt (the folder has no name at all). In both, every output gives the
// files in the folder the same marked path, never the root's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;

const char* const FILES[] = {"one.txt", "two.txt", "three.txt"};
const std::string MARKED = "[root]\\<path corrupted>\\";

class UnreadParent : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("unread_parent");
    const std::string img = image_path("listfolder.img");
    std::string istat;
    ASSERT_EQ(run_oracle_cached({"istat", img, "64"}, istat), 0);
    std::smatch m;
    // The list's one cluster, and the record its name went to.
    ASSERT_TRUE(
        std::regex_search(istat, m, std::regex(R"(\$ATTRIBUTE_LIST \(32-\d+\)[^\n]*Non-Resident[^\n]*\n(\d+))")))
        << istat;
    const unsigned long long list_cluster = std::stoull(m[1]);
    ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(Type: 48-\d+ \tMFT Entry: (\d+) )"))) << istat;
    const unsigned long long name_record = std::stoull(m[1]);
    ASSERT_NE(name_record, 64u);
    const std::string whole = file_contents(img);
    ASSERT_GT(whole.size(), list_cluster * 4096);

    // Cut before the list: the records (the $MFT lies far before) whole.
    m_cut = m_dir + "/cut.img";
    std::ofstream(m_cut, std::ios::binary) << whole.substr(0, list_cluster * 4096);
    // Whole, but the record that holds the name is no FILE record.
    m_nameless = m_dir + "/nameless.img";
    std::string spoilt = whole;
    const ulong64 mft = le64_at(reinterpret_cast<const byte*>(whole.data()) + 0x30) * 4096;
    ASSERT_EQ(spoilt.compare(mft + name_record * 1024, 4, "FILE"), 0);
    spoilt.replace(mft + name_record * 1024, 4, "GONE");
    std::ofstream(m_nameless, std::ios::binary) << spoilt;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir, m_cut, m_nameless;
};

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every row that names one.txt, two.txt or three.txt gives its folder as
// the marked path (followed by the name where the output joins them), and
// no other path from the root.
void expect_marked(const std::string& rows, bool joined, const std::string& what) {
  for (const char* name : FILES) {
    bool seen = false;
    for (const std::string& row : split_lines(rows)) {
      if (row.find(name) == std::string::npos) continue;
      seen = true;
      EXPECT_NE(row.find(joined ? MARKED + name : MARKED), std::string::npos) << what << ": " << row;
      EXPECT_EQ(count_of(row, "[root]\\"), count_of(row, MARKED)) << what << ": " << row;
    }
    EXPECT_TRUE(seen) << what << ": " << name;
  }
}

TEST_F(UnreadParent, EveryOutputMarksThePathAsForAFolderWithoutAName) {
  const std::vector<std::vector<std::string>> outputs = {
      {"-bodyfile"}, {"-csv"}, {"-csvl2t"}, {"-csvperpath"}, {"-hashfile", "md5"}};
  for (const std::string& img : {m_cut, m_nameless}) {
    for (const auto& output : outputs) {
      // The whole walk, and a walk of the three files alone (the folder's
      // record then read only by the climb).
      for (const bool alone : {false, true}) {
        // The cut copy is read as far as it holds.
        std::vector<std::string> args = {"-image", img, "-quiet", "-ignore_image_size"};
        args.insert(args.end(), output.begin(), output.end());
        if (alone) args.insert(args.end(), {"-filter_inode", "65,66,67"});
        const walker_test::run_result r = walker_test::walker(args, m_dir);
        const std::string what = img + " " + output[0] + (alone ? " alone" : "");
        // The cut copy is incomplete: its list could not be read. The
        // spoilt copy's extension record is in use and holds no record: the
        // whole walk says its slot.
        EXPECT_EQ(r.status, img == m_cut || !alone ? 2 : 0) << what << r.err;
        // The bodyfile and the timeline join folder and name.
        expect_marked(r.out, output[0] == "-bodyfile" || output[0] == "-csvl2t", what);
      }
    }
    // The detailed record table.
    std::string records;
    nesk_test::run_capture_quiet({nesk_test::probe_path(), "records", img, "1"}, records);
    for (const char* name : FILES) EXPECT_NE(records.find(MARKED + name), std::string::npos) << img << " " << name;
    EXPECT_EQ(records.find("[root]\\\\one.txt"), std::string::npos) << records;
    // The path-only output leaves out what it cannot place.
    const walker_test::run_result paths =
        walker_test::walker({"-image", img, "-quiet", "-ignore_image_size", "-filepath_only"}, m_dir);
    EXPECT_NE(paths.out.find("$Extend\\$Reparse"), std::string::npos) << paths.out;
    for (const char* name : FILES) EXPECT_EQ(paths.out.find(name), std::string::npos) << img << " " << paths.out;
  }
}

// On the whole image the same outputs give the folder's path, as fls does.
TEST_F(UnreadParent, TheWholeImageGivesTheFolder) {
  std::string fls;
  ASSERT_EQ(run_oracle_cached({"fls", "-r", "-p", image_path("listfolder.img")}, fls), 0);
  for (const char* name : FILES) EXPECT_NE(fls.find(std::string("lists/") + name), std::string::npos);
  const walker_test::run_result r = walker_test::walker(
      {"-image", image_path("listfolder.img"), "-bodyfile", "-quiet", "-filter_inode", "65,66,67"}, m_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : FILES)
    EXPECT_NE(r.out.find(std::string("|[root]\\lists\\") + name + " (file; "), std::string::npos) << r.out;
}

}  // namespace
