// The content words (-filter_sig, -filter_pattern) over an exported $MFT,
// which holds a file's data only when its record does: they check what the
// records hold, take no entry whose data lies in clusters and say how many
// they could not check (status 2). Beside them: the free-cluster modes
// refused with -mftfile before anything is written, the summary line of a
// pattern searched in its default window, and the header cell of
// -action_include_header_ex on every row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/raw_records.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::run_oracle_cached;
using nesk_test::split_fields;
using nesk_test::split_lines;
using walker_test::run_result;
using walker_test::walker;

typedef unsigned long long u64;

// A base record of the $MFT as the peer tools read it.
struct model_entry {
  bool in_use = false;
  bool has_data = false;  // an unnamed $DATA attribute
  bool resident = false;
  u64 size = 0;
  std::string content;  // its bytes, as icat gives them (resident data only)
};

// The base records with a FILE signature and attributes, from icat 0 and
// istat; false when a tool fails.
bool read_model(const std::string& image, std::map<u64, model_entry>& entries, std::string& mft) {
  if (run_oracle_cached({"icat", image, "0"}, mft) != 0) return false;
  const u64 record = 1024;
  for (u64 n = 0; n < mft.size() / record; ++n) {
    const std::string rec = mft.substr(n * record, record);
    // Never used, an extension record, or one without an attribute.
    if (!nesk_test::raw_base_record(rec, record)) continue;
    model_entry e;
    e.in_use = nesk_test::raw_in_use(rec);
    std::string istat;
    if (run_oracle_cached({"istat", image, std::to_string(n)}, istat) != 0) return false;
    for (const std::string& line : split_lines(istat)) {
      std::smatch f;
      if (std::regex_match(line, f, std::regex(R"(Type: \$DATA \(128-\d+\)   Name: N/A   (\S+)   size: (\d+).*)"))) {
        e.has_data = true;
        e.resident = f[1] == "Resident";
        e.size = std::stoull(f[2]);
      }
    }
    if (e.has_data && e.resident && run_oracle_cached({"icat", image, std::to_string(n)}, e.content) != 0) return false;
    entries[n] = e;
  }
  return true;
}

// The entries of bodyfile rows (the inode cell's record number).
std::set<u64> body_entries(const std::string& rows) {
  std::set<u64> out;
  for (const std::string& l : split_lines(rows)) {
    const std::vector<std::string> f = split_fields(l, '|');
    if (f.size() == 11 && f[2] != "inode") out.insert(std::stoull(f[2]));
  }
  return out;
}

std::string unchecked_line(u64 n) {
  return "brimlock32: " + std::to_string(n) + (n == 1 ? " entry" : " entries") +
         " could not be checked by -filter_sig or -filter_pattern (their data lies outside the exported $MFT) and " +
         (n == 1 ? "was" : "were") + " not taken by them\n";
}

class ContentWords : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("content_words");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

// Over an exported $MFT the signature and pattern words take the entries
// whose data the record holds and that bear it, never one whose data lies
// in clusters; those are counted on standard error and the run is
// incomplete. linkcells.img holds a resident "MZ" file (bin/tool.exe),
// targets.img a non-resident one (notepad.exe); both hold resident and
// non-resident files without it.
TEST_F(ContentWords, OverAnExportedMftCheckWhatTheRecordsHold) {
  const auto holds_mz = [](const model_entry& e) {
    return e.content.size() >= 64 && e.content.compare(0, 2, "MZ") == 0;
  };
  const auto holds_pattern = [](const model_entry& e) {
    return e.content.substr(0, 4096).find("\x4d\x5a") != std::string::npos;
  };
  for (const char* name : {"linkcells.img", "targets.img"}) {
    const std::string img = image_path(name);
    std::map<u64, model_entry> entries;
    std::string mft_bytes;
    ASSERT_TRUE(read_model(img, entries, mft_bytes)) << name;
    const std::string mft = m_dir + "/" + name + ".mft";
    std::ofstream(mft, std::ios::binary) << mft_bytes;
    const struct {
      std::vector<std::string> words;
      bool and_logic;
      std::function<bool(const model_entry&)> bears;
    } cases[] = {
        {{"-filter_sig", "mz"}, false, holds_mz},
        {{"-filter_sig", "mz", "-filter_AND_logic"}, true, holds_mz},
        {{"-filter_pattern", "4d 5a", "-scansize", "4096"}, false, holds_pattern},
        {{"-filter_pattern", "4d 5a", "-scansize", "4096", "-filter_AND_logic"}, true, holds_pattern},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.words[0] + (c.and_logic ? " AND" : ""));
      std::set<u64> want;
      u64 unchecked = 0;
      for (const auto& kv : entries) {
        const model_entry& e = kv.second;
        // Under -filter_AND_logic only the records in use are walked.
        if (!e.has_data || (c.and_logic && !e.in_use)) continue;
        if (!e.resident && e.size > 0) ++unchecked;
        if (e.resident && c.bears(e)) want.insert(kv.first);
      }
      // bin/tool.exe of linkcells.img is the resident "MZ" file.
      if (std::string(name) == "linkcells.img") {
        EXPECT_FALSE(want.empty());
      }
      std::vector<std::string> args = {"-mftfile", mft, "-bodyfile", "-quiet"};
      args.insert(args.end(), c.words.begin(), c.words.end());
      const run_result r = walker(args, m_dir);
      ASSERT_GT(unchecked, 0u);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_EQ(r.err, unchecked_line(unchecked));
      EXPECT_EQ(body_entries(r.out), want);
    }
  }
}

// The modes that search free clusters are refused beside an exported
// $MFT, which has none, before anything is read or written.
TEST_F(ContentWords, FreeClusterModesAreRefusedWithAnExportedMft) {
  std::string mft_bytes;
  ASSERT_EQ(run_oracle_cached({"icat", image_path("linkcells.img"), "0"}, mft_bytes), 0);
  const std::string mft = m_dir + "/linkcells.mft", rows = m_dir + "/rows.csv";
  std::ofstream(mft, std::ios::binary) << mft_bytes;
  const std::string k_try = "brimlock32: try 'brimlock32 --help'\n";
  for (const char* word : {"-filter_all_clusters", "-filter_unalloc_clusters", "-filter_deleted_files_all"}) {
    SCOPED_TRACE(word);
    const run_result after = walker({"-mftfile", mft, "-csv", "-outfile", rows, word}, m_dir);
    EXPECT_EQ(after.status, 1);
    EXPECT_EQ(after.err, "brimlock32: " + std::string(word) + ": not with -mftfile; give one\n" + k_try);
    EXPECT_EQ(after.out, "");
    EXPECT_FALSE(std::filesystem::exists(rows));
    // Named at the later of the two.
    const run_result before = walker({word, "-csv", "-outfile", rows, "-mftfile", mft}, m_dir);
    EXPECT_EQ(before.status, 1);
    EXPECT_EQ(before.err, "brimlock32: -mftfile: not with " + std::string(word) + "; give one\n" + k_try);
    EXPECT_EQ(before.out, "");
    EXPECT_FALSE(std::filesystem::exists(rows));
  }
}

// A pattern is looked for in the first 4096 bytes of the unnamed stream
// unless -scanstart or -scansize say otherwise, and the run's summary says
// so exactly when neither is given: bytes 9000 to 9007 of docs/big.dat
// (100000 bytes) are found only in a window that holds them.
TEST_F(ContentWords, PatternWindowIsSaidWhenNotGiven) {
  const std::string img = image_path("selection.img"), big = walker_test::record_of(img, "docs/big.dat");
  ASSERT_FALSE(big.empty());
  std::string content;
  ASSERT_EQ(run_oracle_cached({"icat", img, big}, content), 0);
  ASSERT_EQ(content.size(), 100000u);
  std::string pattern;
  char hex[4];
  for (size_t i = 9000; i < 9008; ++i) {
    std::snprintf(hex, sizeof hex, "%02x ", unsigned(static_cast<unsigned char>(content[i])));
    pattern += hex;
  }
  pattern.pop_back();
  const struct {
    std::vector<std::string> words;
    bool found;
    bool said;
  } cases[] = {
      {{}, false, true},
      {{"-scanstart", "8192"}, true, false},
      {{"-scansize", "10000"}, true, false},
      {{"-scanstart", "8192", "-scansize", "4096"}, true, false},
      {{"-scansize", "4096"}, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-image", img, "-bodyfile", "-quiet", "-filter_pattern", pattern};
    args.insert(args.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(args.size());
    const run_result r = walker(args, m_dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.said ? walker_test::k_pattern_window : "");
    EXPECT_EQ(body_entries(r.out), c.found ? std::set<u64>{std::stoull(big)} : std::set<u64>{});
  }
  // No pattern, no line.
  const run_result sig = walker({"-image", img, "-bodyfile", "-quiet", "-filter_sig", "lnk"}, m_dir);
  EXPECT_EQ(sig.status, 0) << sig.err;
  EXPECT_EQ(sig.err, "");
}

// -action_include_header_ex fills the header cell of every row with the
// first 32 bytes of the file's unnamed stream, with or without -filter_sig
// (which reads a longer head, and takes notepad.exe but not test.txt).
TEST_F(ContentWords, HeaderExFillsEveryRow) {
  const std::string img = image_path("targets.img");
  const struct {
    const char* path;
    const char* name;
  } files[] = {{"Windows/System32/notepad.exe", "notepad.exe"}, {"test.txt", "test.txt"}};
  std::map<std::string, std::string> cells;  // the name: the end of its rows, "," and its first bytes
  for (const auto& f : files) {
    const std::string n = walker_test::record_of(img, f.path);
    ASSERT_FALSE(n.empty()) << f.path;
    std::string content;
    ASSERT_EQ(run_oracle_cached({"icat", img, n}, content), 0);
    std::string hex;
    char two[4];
    for (size_t i = 0; i < content.size() && i < 32; ++i) {
      std::snprintf(two, sizeof two, "%02x", unsigned(static_cast<unsigned char>(content[i])));
      hex += (hex.empty() ? "" : " ") + std::string(two);
    }
    cells[f.name] = "," + hex;
  }
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-filter_sig", "mz"}}) {
    SCOPED_TRACE(extra.empty() ? "alone" : "with -filter_sig");
    std::vector<std::string> args = {
        "-image", img, "-csv", "-quiet", "-action_include_header_ex", "x", "-filter_name", "notepad.exe,test.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    const run_result r = walker(args, m_dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::map<std::string, size_t> rows;
    for (const std::string& line : split_lines(r.out))
      for (const auto& cell : cells)
        if (line.find("," + cell.first + ",") != std::string::npos) {
          ++rows[cell.first];
          // The header info cell is the row's last.
          EXPECT_TRUE(line.size() > cell.second.size() &&
                      line.compare(line.size() - cell.second.size(), cell.second.size(), cell.second) == 0)
              << line;
        }
    EXPECT_GT(rows["notepad.exe"], 0u);
    EXPECT_GT(rows["test.txt"], 0u);
  }
}

}  // namespace
