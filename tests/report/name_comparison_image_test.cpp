// names.img through the walker: every word that names files (-filter_file,
// -filter_dir with and without a depth, -filter_dir_recurse,
// -filter_fullname, -filter_name, -filter_wildcard) compares names as the
// volume does, through its $UpCase table, where Unicode's case folding
// would join the long s to "s" and the Kelvin sign to "k"; and a wildcard
// reads names as code points, '?' one of them (a surrogate pair one, an
// unpaired surrogate its own). The expectation is made apart from the
// walker: names and entries from fls (ntfsls for the names TSK mangles),
// the table from icat, and a folding and a pattern matcher of the test's
// own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::code_points;
using nesk_test::entry_rows;

std::string img() { return nesk_test::image_path("names.img"); }

// One row of the volume: its entry and its path below the root ('/'
// between names, a stream after ':').
struct listed {
  std::string entry, path;
};

// The last name of a path, without a stream.
std::string name_of(const std::string& path) {
  const std::string last = path.substr(path.rfind('/') + 1);
  return last.substr(0, last.find(':'));
}

// The names of a path without its stream, split at separator.
std::vector<std::string> pieces_of(const std::string& path, char separator) {
  std::vector<std::string> pieces;
  for (const std::string& p : nesk_test::split_fields(path.substr(0, path.find(':')), separator))
    if (!p.empty()) pieces.push_back(p);
  return pieces;
}

// '*' any run of code points, '?' one, anything else itself.
bool glob(const std::u32string& name, size_t n, const std::u32string& pattern, size_t p) {
  if (p == pattern.size()) return n == name.size();
  if (pattern[p] == U'*') return glob(name, n, pattern, p + 1) || (n < name.size() && glob(name, n + 1, pattern, p));
  return n < name.size() && (pattern[p] == U'?' || pattern[p] == name[n]) && glob(name, n + 1, pattern, p + 1);
}

class NameComparison : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string fls;
    ASSERT_EQ(nesk_test::run_oracle_cached({"fls", "-r", "-p", img()}, fls), 0);
    nesk_test::fls_name n;
    for (const std::string& line : nesk_test::split_lines(fls))
      if (nesk_test::parse_fls_line(line, n) && !n.deleted && !nesk_test::starts_with(n.path, "$OrphanFiles") &&
          !nesk_test::starts_with(n.path, "surrogate/"))
        s_rows.push_back({n.entry, n.path});
    std::string ntfsls;
    ASSERT_EQ(nesk_test::run_capture({"ntfsls", "-i", "-p", "/surrogate", img()}, ntfsls), 0);
    for (const std::string& line : nesk_test::split_lines(ntfsls)) {
      const size_t start = line.find_first_not_of(' '), blank = line.find(' ', start);
      if (blank == std::string::npos) continue;
      const std::string name = line.substr(blank + 1);
      if (name != "." && name != "..") s_rows.push_back({line.substr(start, blank - start), "surrogate/" + name});
    }
    ASSERT_EQ(nesk_test::run_capture({"icat", img(), "10"}, s_table), 0);
    ASSERT_EQ(s_table.size(), 0x20000u);
  }

  void SetUp() override { m_dir = nesk_test::make_temp_dir("namecmp"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // The text's code points, each unit of the plane upper-cased by the
  // volume's table.
  static std::u32string up(const std::string& text) {
    std::u32string out = code_points(text);
    for (char32_t& c : out)
      if (c < 0x10000)
        c = char32_t(static_cast<unsigned char>(s_table[2 * c]) | static_cast<unsigned char>(s_table[2 * c + 1]) << 8);
    return out;
  }
  static bool same_pieces(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t count) {
    if (a.size() < count || b.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
      if (up(a[i]) != up(b[i])) return false;
    return true;
  }

  // The rows of every row of the volume for which keep holds.
  template <typename F>
  static entry_rows rows_where(F keep) {
    entry_rows rows;
    for (const listed& l : s_rows) {
      if (!keep(l)) continue;
      std::string shown = l.path;
      for (char& c : shown)
        if (c == '|') c = ';';
      rows.insert(l.entry + "|" + shown);
    }
    return rows;
  }

  // What the volume selects for an option and its value.
  static entry_rows expected(const std::string& option, const std::string& value) {
    const std::vector<std::string> target = pieces_of(value, value.find('/') != std::string::npos ? '/' : '\\');
    if (option == "-filter_fullname")
      return rows_where([&](const listed& l) { return up(name_of(l.path)) == up(value); });
    if (option == "-filter_name")
      return rows_where([&](const listed& l) { return up(name_of(l.path)).find(up(value)) != std::u32string::npos; });
    if (option == "-filter_wildcard")
      return rows_where([&](const listed& l) { return glob(up(name_of(l.path)), 0, up("*" + value + "*"), 0); });
    if (option == "-filter_file") {
      std::string entry;
      for (const listed& l : s_rows) {
        const std::vector<std::string> p = pieces_of(l.path, '/');
        if (l.path.find(':') == std::string::npos && p.size() == target.size() && same_pieces(p, target, p.size()))
          entry = l.entry;
      }
      return rows_where([&](const listed& l) { return l.entry == entry; });
    }
    // A folder: the rows below it, down to depth levels more.
    size_t depth = 0;
    std::vector<std::string> folder = target;
    if (option == "-filter_dir_recurse") {
      depth = 1000;
    } else if (!folder.empty() && folder.back()[0] == '*') {
      depth = std::stoul(folder.back().substr(1));
      folder.pop_back();
    }
    return rows_where([&](const listed& l) {
      const std::vector<std::string> p = pieces_of(l.path, '/');
      return p.size() > folder.size() && p.size() - folder.size() <= depth + 1 && same_pieces(p, folder, folder.size());
    });
  }

  // The walker's rows for words; its exit status and standard error are
  // to be status and err.
  entry_rows walk(const std::vector<std::string>& words, int status = 0, const std::string& err = "") {
    std::vector<std::string> args{"-image", img(), "-bodyfile"};
    args.insert(args.end(), words.begin(), words.end());
    const walker_test::run_result r = walker_test::walker(args, m_dir);
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.err, err);
    return nesk_test::bodyfile_rows(r.out);
  }

  static std::vector<listed> s_rows;
  static std::string s_table;
  std::string m_dir;
};

std::vector<listed> NameComparison::s_rows;
std::string NameComparison::s_table;

const std::string k_long_s = "\u017f", k_kelvin = "\u212a", k_emoji = "\U0001f600", k_private = "\uf600";
const std::string k_lone = "\xed\xa0\x80";  // D800 in its 3-byte form
const std::string k_mixed = "surrogate/" + k_lone + "A" + k_emoji + ".txt";

// Each word in upper and lower case against the volume's comparison; the
// rows each case means are written out too, so that the expectation itself
// is checked.
TEST_F(NameComparison, EveryWordComparesNamesAsTheVolume) {
  // The kit's table keeps the long s and the Kelvin sign apart from "s"
  // and "k" (Unicode's folding joins them).
  ASSERT_EQ(up(k_long_s), U"\u017f");
  ASSERT_EQ(up(k_kelvin), U"\u212a");
  ASSERT_EQ(up("sk"), U"SK");

  const struct {
    std::string option, value;
    std::vector<std::string> paths;
  } cases[] = {
      {"-filter_file", "\\fold\\s.txt", {"fold/s.txt"}},
      {"-filter_file", "\\FOLD\\S.TXT", {"fold/s.txt"}},
      {"-filter_file", "\\fold\\" + k_long_s + ".txt", {"fold/" + k_long_s + ".txt"}},
      {"-filter_file", "\\FOLD\\" + k_long_s + ".TXT", {"fold/" + k_long_s + ".txt"}},
      {"-filter_file", "\\fold\\k.txt", {"fold/k.txt"}},
      {"-filter_file", "\\FOLD\\K.TXT", {"fold/k.txt"}},
      {"-filter_file", "\\fold\\" + k_kelvin + ".txt", {"fold/" + k_kelvin + ".txt"}},
      {"-filter_file", "\\FOLD\\" + k_kelvin + ".TXT", {"fold/" + k_kelvin + ".txt"}},
      {"-filter_file", "/fold/" + k_long_s + "/IN.TXT", {"fold/" + k_long_s + "/in.txt"}},
      {"-filter_file", "\\Fold\\X" + k_emoji + "Y.txt", {"fold/x" + k_emoji + "y.txt"}},
      {"-filter_file", "\\fold\\x" + k_private + "y.TXT", {"fold/x" + k_private + "y.txt"}},
      {"-filter_dir", "\\fold\\s", {"fold/s/in.txt"}},
      {"-filter_dir", "\\FOLD\\" + k_long_s, {"fold/" + k_long_s + "/in.txt"}},
      {"-filter_dir", "\\fold\\K", {"fold/k/in.txt"}},
      {"-filter_dir", "\\fold\\" + k_kelvin, {"fold/" + k_kelvin + "/in.txt"}},
      {"-filter_dir", "\\FOLD\\" + k_long_s + "\\*1", {"fold/" + k_long_s + "/in.txt"}},
      {"-filter_dir", "\\fold\\" + k_kelvin + "\\*2", {"fold/" + k_kelvin + "/in.txt"}},
      {"-filter_dir_recurse", "\\fold\\S", {"fold/s/in.txt"}},
      {"-filter_dir_recurse", "\\fold\\" + k_long_s, {"fold/" + k_long_s + "/in.txt"}},
      {"-filter_fullname", k_long_s + ".TXT", {"fold/" + k_long_s + ".txt"}},
      {"-filter_fullname", "S.TXT", {"fold/s.txt"}},
      {"-filter_fullname", k_kelvin + ".txt", {"fold/" + k_kelvin + ".txt"}},
      {"-filter_fullname", "K.txt", {"fold/k.txt"}},
      {"-filter_fullname", "X" + k_emoji + "Y.TXT", {"fold/x" + k_emoji + "y.txt"}},
      {"-filter_name", k_long_s, {"fold/" + k_long_s + ".txt", "fold/" + k_long_s}},
      {"-filter_name", k_kelvin + ".", {"fold/" + k_kelvin + ".txt"}},
      {"-filter_name", k_emoji, {"fold/x" + k_emoji + "y.txt", k_mixed}},
      {"-filter_name", k_private, {"fold/x" + k_private + "y.txt"}},
      {"-filter_wildcard", "*" + k_emoji + "*", {"fold/x" + k_emoji + "y.txt", k_mixed}},
      {"-filter_wildcard", "*" + k_private + "*", {"fold/x" + k_private + "y.txt"}},
      {"-filter_wildcard", "x?y*", {"fold/x" + k_emoji + "y.txt", "fold/x" + k_private + "y.txt"}},
      {"-filter_wildcard", "X?Y.TXT", {"fold/x" + k_emoji + "y.txt", "fold/x" + k_private + "y.txt"}},
      {"-filter_wildcard", k_lone + "A?.TXT", {k_mixed}},
      {"-filter_wildcard", k_lone + "?" + k_emoji, {k_mixed}},
      {"-filter_wildcard", "LONE?.txt", {"surrogate/lone" + k_lone + ".txt", "surrogate/lone\xed\xa0\x81.txt"}},
      {"-filter_wildcard", "*" + k_long_s + "*", {"fold/" + k_long_s + ".txt", "fold/" + k_long_s}},
      {"-filter_wildcard", "?" + k_kelvin + ".", {}},
      {"-filter_wildcard", k_kelvin + ".t?t", {"fold/" + k_kelvin + ".txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " " + c.value);
    entry_rows meant;
    for (const std::string& path : c.paths)
      for (const listed& l : s_rows)
        if (l.path == path) meant.insert(l.entry + "|" + path);
    EXPECT_EQ(meant.size(), c.paths.size());
    const entry_rows rows = expected(c.option, c.value);
    EXPECT_EQ(rows, meant);
    EXPECT_EQ(walk({c.option, c.value}), rows);
  }
}

// A stream a path or an inode target names is found as the volume compares
// names: streams.txt's stream U+00E9 by its capital (the table maps it),
// its stream U+017F never by "S".
TEST_F(NameComparison, StreamsAreNamedAsTheVolumeComparesNames) {
  ASSERT_EQ(up("\u00e9"), up("\u00c9"));
  ASSERT_NE(up(k_long_s), up("S"));
  const entry_rows want = expected("-filter_file", "\\fold\\streams.txt");
  const std::string entry = want.empty() ? "?" : want.begin()->substr(0, want.begin()->find('|'));
  ASSERT_EQ(want, (entry_rows{entry + "|fold/streams.txt", entry + "|fold/streams.txt:\u00e9",
                              entry + "|fold/streams.txt:" + k_long_s}));
  EXPECT_EQ(walk({"-filter_file", "\\fold\\streams.txt:\u00c9"}), want);
  EXPECT_EQ(walk({"-filter_file", "\\FOLD\\STREAMS.TXT:" + k_long_s}), want);
  EXPECT_EQ(walk({"-filter_inode", entry + ":\u00c9"}), want);
  const std::string nothing = "brimlock32: no target resolved: nothing to walk\n";
  EXPECT_EQ(walk({"-filter_file", "\\fold\\streams.txt:S"}, 1,
                 "brimlock32: -filter_file \"\\fold\\streams.txt:S\": no such stream\n" + nothing),
            entry_rows());
  EXPECT_EQ(
      walk({"-filter_inode", entry + ":S"}, 1, "brimlock32: -filter_inode " + entry + ":S: no such stream\n" + nothing),
      entry_rows());
}

// A table that maps the long s to '*' is not sound: it gives way to the
// built-in folding (the -diags log says why), under which the wildcard
// "\u017f.txt" takes the names holding "s.txt" or "\u017f.txt" in any case,
// never every name holding ".txt". The table is changed in a copy of the
// image, written over its clusters (istat's) with dd; the built-in folding
// is the kit's table with the long s and the Kelvin sign joined to "S" and
// "K", which is Unicode's for every name of the image.
TEST_F(NameComparison, ATableMappingALetterToAMarkGivesWayToTheBuiltInFolding) {
  std::string istat, fsstat, out;
  ASSERT_EQ(nesk_test::run_capture({"istat", img(), "10"}, istat), 0);
  ASSERT_EQ(nesk_test::run_capture({"fsstat", img()}, fsstat), 0);
  size_t cluster = 0;
  for (const std::string& line : nesk_test::split_lines(fsstat))
    if (nesk_test::starts_with(line, "Cluster Size: ")) cluster = std::stoul(line.substr(14));
  std::vector<std::string> clusters;
  bool in_data = false;
  for (const std::string& line : nesk_test::split_lines(istat)) {
    if (nesk_test::starts_with(line, "Type: ")) {
      in_data = nesk_test::starts_with(line, "Type: $DATA (128-") && line.find("Name: N/A") != std::string::npos &&
                line.find("Non-Resident") != std::string::npos;
      continue;
    }
    std::istringstream words(line);
    std::string number;
    while (in_data && words >> number) clusters.push_back(number);
  }
  ASSERT_GT(cluster, 0u);
  ASSERT_EQ(clusters.size() * cluster, s_table.size());

  std::string table = s_table;
  table[2 * 0x17F] = '*';
  table[2 * 0x17F + 1] = 0;
  const std::string changed = m_dir + "/upcase.bin", copy = m_dir + "/names.img", diags = m_dir + "/diags.txt";
  { std::ofstream(changed, std::ios::binary) << table; }
  std::filesystem::copy_file(img(), copy);
  for (size_t i = 0; i < clusters.size(); ++i)
    ASSERT_EQ(nesk_test::run_capture(
                  {"dd", "if=" + changed, "of=" + copy, "bs=" + std::to_string(cluster), "skip=" + std::to_string(i),
                   "seek=" + clusters[i], "count=1", "conv=notrunc", "status=none"},
                  out),
              0);
  ASSERT_EQ(nesk_test::run_capture({"icat", copy, "10"}, out), 0);
  ASSERT_EQ(out, table);

  const auto builtin = [](const std::string& text) {
    std::u32string folded = up(text);
    for (char32_t& c : folded)
      if (c == 0x17F || c == 0x212A) c = c == 0x17F ? U'S' : U'K';
    return folded;
  };
  const std::string pattern = k_long_s + ".txt";
  const entry_rows rows =
      rows_where([&](const listed& l) { return glob(builtin(name_of(l.path)), 0, builtin("*" + pattern + "*"), 0); });
  entry_rows meant;
  for (const std::string path :
       {"fold/s.txt", "fold/streams.txt", "fold/streams.txt:\u00e9", "fold/streams.txt:\u017f", "fold/\u017f.txt"})
    for (const listed& l : s_rows)
      if (l.path == path) meant.insert(l.entry + "|" + path);
  ASSERT_EQ(meant.size(), 5u);
  EXPECT_EQ(rows, meant);

  const walker_test::run_result r =
      walker_test::walker({"-image", copy, "-bodyfile", "-filter_wildcard", pattern, "-diags", diags}, m_dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(nesk_test::bodyfile_rows(r.out), rows);
  EXPECT_NE(nesk_test::file_contents(diags).find("err: $UpCase: unit 0x017f maps to '*'; names are compared by the "
                                                 "built-in case folding\n"),
            std::string::npos)
      << nesk_test::file_contents(diags);
}

}  // namespace
