// One extension rule for every table and for "-filter_ext": a name's
// extension is the text after its last dot when that dot has text before it
// and after it. On a volume made here (a.txt, .hidden, dot., dots..., a.b.c,
// noext, Upper.TXT and a long name with its DOS name LONGNA~1.HTM), run
// through brimlock32 in every table (default CSV, -csv, the timeline CSV,
// the per-path CSV, the hash file), with and without extension lists:
// - the "ext" cell of each name's row: lowered, "none" without one (default
//   CSV, -csv); as on disk, empty without one (per-path CSV);
// - the entries an extension list takes: those with a name (the DOS name
//   too) of one of its extensions, compared without regard to case, an item
//   without its dots;
// - the mark of the first item that takes the entry, as the list gave it
//   (default CSV, -csv, hash file).
// The names are read with fls and istat, never from the walker.
// And every listing that carries an extension gives the same one for
// .hidden, dot., a.b.c and noext (beside it and in the folder dir.d): the
// walker's default CSV and per-path CSV, the record listing (the test
// driver's "records") and the folder listing's query by extension words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "report/dir_listing.h"
#include "report/listing_query.h"
#include "tests/report/walker_run.h"
#include "tests/support/table_text.h"
#include "tests/support/test_support.h"

namespace {

typedef unsigned long long u64;

using nesk_test::ascii_lower;
using nesk_test::split_lines;
using walker_test::run_result;

// The rule, as the README states it; empty: no extension.
std::string extension_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot + 1);
}

// The files of the volume's folder e, by record: their names as istat
// gives them (the DOS name too).
struct volume_model {
  std::map<u64, std::vector<std::string>> files;
};

class ExtensionRule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = nesk_test::make_temp_dir("extension_rule");
    s_image = s_dir + "/ext.img";
    if (geteuid() != 0) return;
    std::string out;
    if (nesk_test::run_capture({NESK_SOURCE_DIR "/tests/fixtures/make-extension-volume.sh", s_image}, out) != 0) return;
    std::string fls;
    if (nesk_test::run_capture({"fls", "-r", "-p", s_image}, fls) != 0) return;
    const std::regex file("^r/r (\\d+)-128-\\d+:\\te/[^/]+$");
    for (const std::string& line : split_lines(fls)) {
      std::smatch m;
      if (!std::regex_match(line, m, file)) continue;
      const u64 n = std::stoull(m[1].str());
      std::string istat;
      if (nesk_test::run_capture({"istat", s_image, std::to_string(n)}, istat) != 0) continue;
      const std::regex name("\\nName: ([^\\n]*)\\n");
      for (std::sregex_iterator it(istat.begin(), istat.end(), name), end; it != end; ++it)
        s_model.files[n].push_back((*it)[1].str());
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount the volume it makes";
    ASSERT_EQ(s_model.files.size(), 8u) << "the volume was not made";
    m_dir = nesk_test::make_temp_dir("extension_rule_run");
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  static std::string s_dir, s_image;
  static volume_model s_model;
  std::string m_dir;
};

std::string ExtensionRule::s_dir, ExtensionRule::s_image;
volume_model ExtensionRule::s_model;

// A table: its words, separator, and the titles of the cells read (empty:
// the table has none).
struct table_form {
  std::string what;
  std::vector<std::string> words;
  char separator;
  std::string entry, name, path, ext, mark;
  bool lowered;  // the ext cell lowered, "none" without one
};

const std::vector<table_form> k_forms = {
    {"default CSV", {}, '|', "mft entry", "name", "path", "ext", "other info", true},
    {"-csv", {"-csv"}, ',', "mft entry", "name", "path", "ext", "other info", true},
    {"-csvl2t", {"-csvl2t"}, ',', "inode", "", "desc", "", "", false},
    {"-csvperpath", {"-csvperpath"}, '|', "MFT entry", "name", "path", "ext", "", false},
    {"-hashfile md5", {"-hashfile", "md5"}, '|', "inode", "filename", "path", "", "filter", false},
};

struct row {
  u64 entry = 0;
  std::string name, ext, marks;
};

bool read_rows(const table_form& form, const std::string& out, std::vector<row>& rows) {
  const std::vector<std::string> lines = split_lines(out);
  if (lines.empty()) return true;
  const std::vector<std::string> titles = nesk_test::table_cells(lines[0], form.separator, true);
  const auto at = [&titles](const std::string& title) {
    const int i = nesk_test::cell_index(titles, title);
    if (i < 0 && !title.empty()) ADD_FAILURE() << "no cell " << title;
    return i;
  };
  const int entry = at(form.entry), name = at(form.name), ext = at(form.ext), mark = at(form.mark);
  if (entry < 0) return false;
  for (size_t l = 1; l < lines.size(); ++l) {
    const std::vector<std::string> c = nesk_test::table_cells(lines[l], form.separator, true);
    if (c.size() != titles.size()) {
      ADD_FAILURE() << "cells: " << lines[l];
      return false;
    }
    row r;
    r.entry = std::stoull(c[size_t(entry)], nullptr, 0);
    if (name >= 0) r.name = c[size_t(name)];
    if (ext >= 0) r.ext = c[size_t(ext)];
    if (mark >= 0) r.marks = c[size_t(mark)];
    rows.push_back(r);
  }
  return true;
}

// The "-filter_..." notes of a cell.
std::vector<std::string> marks_of(const std::string& cell) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < cell.size()) {
    size_t end = cell.find("; ", at);
    if (end == std::string::npos) end = cell.size();
    const std::string note = cell.substr(at, end - at);
    if (note.compare(0, 8, "-filter_") == 0) out.push_back(note);
    at = end + 2;
  }
  return out;
}

// An item of "-filter_ext" without its dots, lowered.
std::string item_key(const std::string& item) {
  std::string key;
  for (char c : item)
    if (c != '.') key += c;
  return ascii_lower(key);
}

TEST_F(ExtensionRule, TheExtensionCellOfEachName) {
  for (const table_form& form : k_forms) {
    if (form.ext.empty()) continue;
    SCOPED_TRACE(form.what);
    std::vector<std::string> args = {"-image", s_image, "-quiet"};
    args.insert(args.end(), form.words.begin(), form.words.end());
    const run_result run = walker_test::walker(args, m_dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<row> rows;
    ASSERT_TRUE(read_rows(form, run.out, rows));
    std::set<std::string> seen;
    for (const row& r : rows) {
      const auto file = s_model.files.find(r.entry);
      if (file == s_model.files.end()) continue;
      const std::vector<std::string>& names = file->second;
      ASSERT_NE(std::find(names.begin(), names.end(), r.name), names.end()) << r.entry << " " << r.name;
      seen.insert(r.name);
      const std::string ext = extension_of(r.name);
      const std::string want = form.lowered ? (ext.empty() ? "none" : ascii_lower(ext)) : ext;
      EXPECT_EQ(r.ext, want) << r.name;
    }
    // Every long name has its row; the DOS name has one in the default
    // tables, which write a row for it.
    std::set<std::string> want;
    for (const auto& kv : s_model.files)
      for (const std::string& n : kv.second)
        if (n != "LONGNA~1.HTM" || form.lowered) want.insert(n);
    EXPECT_EQ(seen, want);
  }
}

// The extension each listing gives a name, "" for none.
struct listed_name {
  std::string path;  // beneath the volume's root, as fls gives it
  std::string ext;   // by the rule
};

TEST_F(ExtensionRule, EveryListingGivesANameTheSameExtension) {
  const listed_name names[] = {
      {"e/.hidden", ""}, {"e/dot.", ""}, {"e/a.b.c", "c"}, {"e/noext", ""}, {"e/dir.d/noext", ""},
  };
  std::string fls;
  ASSERT_EQ(nesk_test::run_capture({"fls", "-r", "-p", s_image}, fls), 0);
  std::map<std::string, u64> entry_of;
  const std::regex file("^r/r (\\d+)-128-\\d+:\\t(.+)$");
  for (const std::string& line : split_lines(fls)) {
    std::smatch m;
    if (std::regex_match(line, m, file)) entry_of[m[2].str()] = std::stoull(m[1].str());
  }
  const auto none_is_empty = [](const std::string& cell) { return cell == "none" ? std::string() : cell; };

  // The walker's tables, by entry.
  std::map<std::string, std::map<u64, std::string>> cells;  // table -> entry -> ext cell
  for (const table_form& form : k_forms) {
    if (form.what != "default CSV" && form.what != "-csvperpath") continue;
    std::vector<std::string> args = {"-image", s_image, "-quiet"};
    args.insert(args.end(), form.words.begin(), form.words.end());
    const run_result run = walker_test::walker(args, m_dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<row> rows;
    ASSERT_TRUE(read_rows(form, run.out, rows));
    for (const row& r : rows) cells[form.what][r.entry] = form.lowered ? none_is_empty(r.ext) : r.ext;
  }
  // The record listing: entry | seq | parent | type | ext | ...
  std::string records;
  ASSERT_EQ(nesk_test::run_capture({nesk_test::probe_path(), "records", s_image, "3", "--sep=|"}, records), 0);
  for (const std::string& line : split_lines(records)) {
    const std::vector<std::string> c = nesk_test::table_cells(line, '|', true);
    if (c.size() < 5 || c[0].compare(0, 2, "0x") != 0) continue;
    cells["record listing"][std::stoull(c[0], nullptr, 16)] = none_is_empty(c[4]);
  }
  // The folder listing's query: the words that keep a name's entry.
  CNtfs* raw = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(s_image), 0, raw));
  const std::unique_ptr<CNtfs> volume(raw);
  for (const char* word : {"hidden", ".hidden", "c", "b.c", "noext", "dot", "dot.", "d\\noext"}) {
    listing_set items;
    ASSERT_TRUE(collect_tree_items_by_path(volume.get(), "\\e", items, 2, word, nullptr)) << word;
    for (const listing_item& i : items) {
      std::string& cell = cells["folder listing"][i.m_entry & 0xFFFFFFFFFFFFull];
      EXPECT_EQ(cell, "") << wide_to_utf8(i.m_name) << " kept by two words, the second " << word;
      cell = word;
    }
  }

  for (const listed_name& n : names) {
    SCOPED_TRACE(n.path);
    ASSERT_TRUE(entry_of.count(n.path)) << "the volume holds no " << n.path;
    const u64 entry = entry_of[n.path];
    for (const char* listing : {"default CSV", "-csvperpath", "record listing", "folder listing"}) {
      const auto& by_entry = cells[listing];
      const auto it = by_entry.find(entry);
      // The folder listing keeps no entry for a name without an extension.
      if (std::string(listing) == "folder listing" && it == by_entry.end()) {
        EXPECT_EQ(n.ext, "") << listing;
        continue;
      }
      ASSERT_NE(it, by_entry.end()) << listing;
      EXPECT_EQ(it->second, n.ext) << listing;
    }
  }
}

TEST_F(ExtensionRule, TheEntriesAnExtensionListTakesAndItsMark) {
  const std::vector<std::vector<std::string>> lists = {
      {"txt"},  {".txt"}, {"TXT", "c"}, {"..txt"}, {"hidden"},      {"dot"},
      {"dots"}, {"htm"},  {"html"},     {"b.c"},   {"noext", ".c"}, {"c.", "txt"},
  };
  for (const std::vector<std::string>& list : lists) {
    std::string value;
    for (const std::string& item : list) value += (value.empty() ? "" : "|") + item;
    // Each file the list takes, with the mark of the first item taking it.
    std::map<u64, std::string> want;
    for (const auto& kv : s_model.files)
      for (const std::string& item : list) {
        bool takes = false;
        for (const std::string& n : kv.second) {
          const std::string ext = extension_of(n);
          takes = takes || (!ext.empty() && ascii_lower(ext) == item_key(item));
        }
        if (takes) {
          want[kv.first] = "-filter_ext(" + item + ")";
          break;
        }
      }
    for (const table_form& form : k_forms) {
      SCOPED_TRACE(form.what + ", -filter_ext " + value);
      std::vector<std::string> args = {"-image", s_image, "-quiet"};
      args.insert(args.end(), form.words.begin(), form.words.end());
      args.insert(args.end(), {"-filter_ext", value});
      const run_result run = walker_test::walker(args, m_dir);
      ASSERT_EQ(run.status, 0) << run.err;
      std::vector<row> rows;
      ASSERT_TRUE(read_rows(form, run.out, rows));
      std::set<u64> got_entries, want_entries;
      std::map<u64, std::string> got_marks;
      for (const row& r : rows) {
        if (!s_model.files.count(r.entry)) continue;
        got_entries.insert(r.entry);
        if (form.mark.empty()) continue;
        const std::vector<std::string> marks =
            form.mark == "filter" ? std::vector<std::string>{r.marks} : marks_of(r.marks);
        EXPECT_EQ(marks.size(), 1u) << r.name << ": " << r.marks;
        if (!marks.empty()) got_marks[r.entry] = marks[0];
      }
      for (const auto& kv : want) want_entries.insert(kv.first);
      EXPECT_EQ(got_entries, want_entries);
      if (!form.mark.empty()) {
        EXPECT_EQ(got_marks, want);
      }
    }
  }
}

}  // namespace
