// What a path names, run through brimlock32 on a volume made here (case
// twins, a long name with its DOS name, deleted records beside a live
// namesake and in a deleted folder, a named stream) and on its exported
// $MFT, in every mode and logic, against what istat says of each record:
// a step names the children that carry its name exactly, else those whose
// name folds to it; in deleted mode the records not in use that name the
// folder too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/test_support.h"

namespace {

// One record as istat tells it.
struct record_model {
  ulong64 entry = 0;
  bool allocated = false;
  std::vector<std::pair<std::string, ulong64>> names;  // name, parent entry
  std::set<std::string> streams;
};

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class PathLookupImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = nesk_test::make_temp_dir("path_lookup");
    s_image = s_dir + "/lookup.img";
    s_mft = s_dir + "/lookup.mft";
    std::string out;
    if (geteuid() != 0) return;
    if (nesk_test::run_capture({NESK_SOURCE_DIR "/tests/fixtures/make-lookup-volume.sh", s_image}, out) != 0 ||
        nesk_test::run_to_files({"icat", "-f", "ntfs", s_image, "0"}, s_mft, "/dev/null") != 0)
      return;
    // Every user record, live or deleted, as istat reads it.
    std::string fls;
    if (nesk_test::run_capture({"fls", "-r", "-p", "-d", s_image}, fls) != 0) return;
    std::string live;
    nesk_test::run_capture({"fls", "-r", "-p", s_image}, live);
    std::set<ulong64> entries;
    const std::regex line("(\\d+)-\\d+-\\d+:\\t");
    for (const std::string& text : {fls, live})
      for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        if (std::stoull((*it)[1].str()) >= 64) entries.insert(std::stoull((*it)[1].str()));
    for (ulong64 n : entries) {
      std::string istat;
      if (nesk_test::run_capture({"istat", s_image, std::to_string(n)}, istat) != 0) continue;
      record_model r;
      r.entry = n;
      r.allocated = std::regex_search(istat, std::regex("\\nAllocated (File|Directory)\\n"));
      const std::regex name("\\nName: ([^\\n]*)\\nParent MFT Entry: (\\d+)");
      for (std::sregex_iterator it(istat.begin(), istat.end(), name), end; it != end; ++it)
        r.names.emplace_back((*it)[1].str(), std::stoull((*it)[2].str()));
      const std::regex stream("\\$DATA \\(128-\\d+\\)   Name: ([^ ]+)");
      for (std::sregex_iterator it(istat.begin(), istat.end(), stream), end; it != end; ++it)
        if ((*it)[1].str() != "N/A") r.streams.insert((*it)[1].str());
      s_records.push_back(r);
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount the volume it makes";
    ASSERT_FALSE(s_records.empty()) << "the volume was not made";
    m_dir = nesk_test::make_temp_dir("path_lookup_run");
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  // The entries path names by the step rule, read from the records istat
  // gives (the root is 5): each step the children with the name exactly,
  // else those whose name is it but for case; in deleted mode records not
  // in use count as children.
  static std::set<ulong64> named_by(const std::string& path, bool deleted_mode) {
    std::string stream, rest = path;
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
      stream = rest.substr(colon + 1);
      rest = rest.substr(0, colon);
    }
    std::vector<std::string> steps;
    const char sep = rest.find('/') != std::string::npos ? '/' : '\\';
    for (const std::string& s : nesk_test::split_fields(rest, sep))
      if (!s.empty()) steps.push_back(s);
    std::set<ulong64> at{5};
    for (const std::string& step : steps) {
      std::set<ulong64> exact, folded;
      for (const record_model& r : s_records) {
        if (!r.allocated && !deleted_mode) continue;
        for (const auto& n : r.names) {
          if (!at.count(n.second)) continue;
          if (n.first == step) exact.insert(r.entry);
          if (lower(n.first) == lower(step)) folded.insert(r.entry);
        }
      }
      at = exact.empty() ? folded : exact;
    }
    std::set<ulong64> out;
    for (ulong64 e : at) {
      const auto r =
          std::find_if(s_records.begin(), s_records.end(), [&](const record_model& m) { return m.entry == e; });
      if (stream.empty() || (r != s_records.end() && r->streams.count(stream))) out.insert(e);
    }
    return out;
  }
  static bool allocated(ulong64 entry) {
    for (const record_model& r : s_records)
      if (r.entry == entry) return r.allocated;
    return false;
  }

  std::string m_dir;
  static std::string s_dir, s_image, s_mft;
  static std::vector<record_model> s_records;
};

std::string PathLookupImage::s_dir, PathLookupImage::s_image, PathLookupImage::s_mft;
std::vector<record_model> PathLookupImage::s_records;

// The entries of the rows a run printed (bodyfile).
std::set<ulong64> row_entries(const std::string& rows) {
  std::set<ulong64> out;
  for (const std::string& l : nesk_test::split_lines(rows)) {
    const std::vector<std::string> f = nesk_test::split_fields(l, '|');
    if (f.size() == 11 && f[2] != "inode" && !f[2].empty() && std::isdigit(static_cast<unsigned char>(f[2][0])))
      out.insert(std::stoull(f[2]));
  }
  return out;
}

TEST_F(PathLookupImage, EveryPathFormInEverySourceModeAndLogic) {
  const std::vector<std::string> paths = {
      // Case twins: each exact name its own, a name none has exactly all.
      "\\tw\\twin.txt", "\\tw\\TWIN.TXT", "\\tw\\Twin.txt", "\\tw\\tWiN.txt", "/tw/twin.txt", "tw\\TWIN.TXT",
      // A DOS name, and the long one, in any case.
      "\\ds\\LONGNA~1.DOC", "\\DS\\longna~1.doc", "\\ds\\LongName.doc",
      // Deleted beside live, deleted only, in a deleted folder.
      "\\dd\\dup.txt", "\\DD\\DUP.TXT", "\\dd\\gone.txt", "\\dg\\gone.txt",
      // A named stream, and one the entry lacks.
      "\\X\\a.txt:note", "\\x\\A.TXT:note", "\\X\\a.txt:none"};
  // The tables must hold what tells the rules apart.
  ASSERT_EQ(named_by("\\tw\\twin.txt", false).size(), 1u);
  ASSERT_EQ(named_by("\\tw\\tWiN.txt", false).size(), 3u);
  ASSERT_EQ(named_by("\\ds\\LONGNA~1.DOC", false).size(), 1u);
  ASSERT_EQ(named_by("\\dd\\dup.txt", true).size(), 3u);
  ASSERT_EQ(named_by("\\dg\\gone.txt", true).size(), 1u);
  ASSERT_TRUE(named_by("\\dg\\gone.txt", false).empty());

  size_t rows_seen = 0;
  for (const std::string& source : {std::string("-image"), std::string("-mftfile")}) {
    for (bool deleted : {false, true}) {
      for (bool and_logic : {false, true}) {
        for (const std::string& path : paths) {
          std::vector<std::string> args{source, source == "-image" ? s_image : s_mft, "-bodyfile", "-filter_file",
                                        path};
          if (deleted) args.push_back("-filter_deleted_files");
          if (and_logic) args.push_back("-filter_AND_logic");
          SCOPED_TRACE(source + (deleted ? " deleted" : "") + (and_logic ? " AND" : "") + " " + path);
          // Outside deleted mode a path no live entry carries names the
          // deleted ones that do, as the walk prints them.
          std::set<ulong64> named = named_by(path, deleted);
          if (named.empty() && !deleted) named = named_by(path, true);
          // The mode walks the records not in use in deleted mode.
          std::set<ulong64> want;
          for (ulong64 e : named)
            if (!deleted || !allocated(e)) want.insert(e);
          const walker_test::run_result r = walker_test::walker(args, m_dir);
          EXPECT_EQ(row_entries(r.out), want) << r.err;
          rows_seen += want.size();
          if (named.empty()) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("-filter_file \"" + path + "\": no such"), std::string::npos) << r.err;
          }
        }
      }
    }
  }
  EXPECT_GT(rows_seen, 40u);
}

// A stream-qualified record number under AND: with no signature or pattern
// word there is nothing to join, and it takes what it takes under OR.
TEST_F(PathLookupImage, StreamTargetsUnderAndLogic) {
  ulong64 a = 0;
  for (const record_model& r : s_records)
    if (r.streams.count("note")) a = r.entry;
  ASSERT_NE(a, 0u);
  for (const std::string& source : {std::string("-image"), std::string("-mftfile")}) {
    const std::string from = source == "-image" ? s_image : s_mft;
    const walker_test::run_result any =
        walker_test::walker({source, from, "-bodyfile", "-filter_inode", std::to_string(a) + ":note"}, m_dir);
    const walker_test::run_result all = walker_test::walker(
        {source, from, "-bodyfile", "-filter_AND_logic", "-filter_inode", std::to_string(a) + ":note"}, m_dir);
    EXPECT_EQ(row_entries(any.out), std::set<ulong64>{a}) << any.err;
    EXPECT_EQ(all.out, any.out) << all.err;
    EXPECT_EQ(all.status, any.status);
    // A signature the stream does not begin with joins to nothing.
    const walker_test::run_result none =
        walker_test::walker({source, from, "-bodyfile", "-filter_AND_logic", "-filter_inode",
                             std::to_string(a) + ":note", "-filter_sig", "mz"},
                            m_dir);
    EXPECT_TRUE(row_entries(none.out).empty()) << none.err;
  }
}

}  // namespace
