// The content words (-filter_sig, -filter_pattern) read a file's unnamed
// data stream whatever the attribute ids say: on streamids.img each file's
// named $DATA has a lower attribute id than its unnamed one, and the
// header and bytes the words look for lie in hidden.bin's named stream and
// in shown.exe's unnamed stream; only shown.exe is taken, as the entries
// whose unnamed stream (read by icat) holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/table_text.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;
using nesk_test::table_cells;
using walker_test::record_of;
using walker_test::run_result;
using walker_test::walker;

const std::string HEAD("MZ\x7e\x51\x3a\x0d", 6);

// The attribute ids of an entry's $DATA attributes by stream name ("" for
// the unnamed one), as istat lists them.
std::map<std::string, int> data_ids(const std::string& image, const std::string& entry) {
  std::string istat;
  std::map<std::string, int> ids;
  if (run_oracle_cached({"istat", image, entry}, istat) != 0) return ids;
  const std::regex line(R"(Type: \$DATA \(128-(\d+)\)   Name: (\S+)   .*)");
  for (const std::string& l : split_lines(istat)) {
    std::smatch m;
    if (std::regex_match(l, m, line)) ids[m[2] == "N/A" ? "" : m[2].str()] = std::stoi(m[1]);
  }
  return ids;
}

// The record numbers fls lists, each once.
std::set<std::string> listed_entries(const std::string& image) {
  std::string fls;
  std::set<std::string> entries;
  if (run_oracle_cached({"fls", "-r", "-p", image}, fls) != 0) return entries;
  const std::regex line(R"(\S+ (?:\* )?(\d+)(?:-\d+-\d+)?:\t.*)");
  for (const std::string& l : split_lines(fls)) {
    std::smatch m;
    if (std::regex_match(l, m, line)) entries.insert(m[1]);
  }
  return entries;
}

// The entries of the walker's per-path rows, in decimal.
std::set<std::string> row_entries(const std::string& table) {
  std::set<std::string> entries;
  const std::vector<std::string> lines = split_lines(table);
  if (lines.empty()) return entries;
  const std::vector<std::string> header = table_cells(lines[0], '|', true);
  size_t column = header.size();
  for (size_t i = 0; i < header.size(); ++i)
    if (header[i] == "MFT entry") column = i;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> cells = table_cells(lines[i], '|', true);
    if (column < cells.size()) entries.insert(std::to_string(std::stoull(cells[column], nullptr, 16)));
  }
  return entries;
}

class ContentStream : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("content_stream"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

// The image's files are as the kit made them: the named stream's id below
// the unnamed one's, the header in hidden.bin's named stream only.
TEST_F(ContentStream, NamedStreamsHaveTheLowerIds) {
  const std::string img = image_path("streamids.img");
  for (const char* name : {"hidden.bin", "shown.exe"}) {
    SCOPED_TRACE(name);
    const std::string entry = record_of(img, name);
    ASSERT_FALSE(entry.empty());
    const std::map<std::string, int> ids = data_ids(img, entry);
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(ids.count(""), 1u);
    for (const auto& kv : ids) {
      if (!kv.first.empty()) {
        EXPECT_LT(kv.second, ids.at("")) << kv.first;
      }
    }
  }
  const std::string hidden = record_of(img, "hidden.bin");
  const std::map<std::string, int> ids = data_ids(img, hidden);
  ASSERT_EQ(ids.count("payload"), 1u);
  std::string named, unnamed;
  ASSERT_EQ(run_oracle_cached({"icat", img, hidden + "-128-" + std::to_string(ids.at("payload"))}, named), 0);
  ASSERT_EQ(run_oracle_cached({"icat", img, hidden}, unnamed), 0);
  EXPECT_EQ(named.substr(0, HEAD.size()), HEAD);
  EXPECT_GE(named.size(), 64u);  // the least an executable header is read as one
  EXPECT_EQ(unnamed, "no header here\n");
}

// Each word takes the entries whose unnamed stream holds what it looks
// for (shown.exe), never one whose named stream alone holds it (hidden.bin).
TEST_F(ContentStream, ContentWordsReadTheUnnamedStream) {
  const std::string img = image_path("streamids.img");
  const std::string shown = record_of(img, "shown.exe");
  ASSERT_FALSE(shown.empty());
  std::map<std::string, std::string> contents;
  for (const std::string& entry : listed_entries(img)) {
    std::string data;
    if (run_oracle_cached({"icat", img, entry}, data) == 0) contents[entry] = data;
  }
  ASSERT_EQ(contents.count(record_of(img, "hidden.bin")), 1u);
  const auto holding = [&contents](const std::string& bytes, bool at_start) {
    std::set<std::string> entries;
    for (const auto& kv : contents) {
      const std::string window = kv.second.substr(0, 4096);
      if (at_start ? window.size() >= 64 && window.compare(0, bytes.size(), bytes) == 0
                   : window.find(bytes) != std::string::npos)
        entries.insert(kv.first);
    }
    return entries;
  };
  const struct {
    std::vector<std::string> words;
    std::set<std::string> expected;
  } cases[] = {
      {{"-filter_sig", "mz"}, holding("MZ", true)},
      {{"-filter_pattern", "7e 51 3a 0d"}, holding("\x7e\x51\x3a\x0d", false)},
      {{"-filter_pattern", "4d 5a 7e"}, holding("MZ\x7e", false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    EXPECT_EQ(c.expected, std::set<std::string>{shown});
    std::vector<std::string> args = {"-image", img, "-csvperpath", "-quiet"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const run_result r = walker(args, m_dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(row_entries(r.out), c.expected) << r.out;
  }
}

}  // namespace
