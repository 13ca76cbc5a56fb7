// Each name of an entry keeps its own cells. On linkcells.img (a file under
// three names in three folders, each with an extension of its own; one under
// one name in two folders, the case apart; one under two names in one
// folder; a long name with its DOS name and a link in another folder), every
// row the walker writes of a name, in each table and under each selection
// word, carries:
// - the extension of the row's own name (default CSV, per-path CSV);
// - the "multinames" note of the entry's names, counted by folder and name
//   (default CSV, timeline CSV, bodyfile, per-path CSV);
// - the mark of the word and the item of its list, as given, that took the
//   entry: the first item in the order given (default CSV, hash file).
// The expectation is computed from fls -r -p (the names, each in its
// folder; fls lists no DOS name) and icat (the contents the content words
// look for), never from the walker.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/table_text.h"
#include "tests/support/test_support.h"

namespace {

typedef unsigned long long u64;

using nesk_test::image_path;
using nesk_test::run_oracle_cached;
using nesk_test::split_lines;
using walker_test::run_result;

std::string lower(const std::string& s) { return nesk_test::ascii_lower(s); }

// The notes of a cell: its parts between "; ".
std::vector<std::string> notes_of(const std::string& cell) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= cell.size() && !cell.empty()) {
    const size_t end = cell.find("; ", at);
    out.push_back(cell.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

// ---- the model, from fls and icat ------------------------------------------------

struct model_name {
  std::string folder;  // "A", "" for the root
  std::string name;
};

struct model_file {
  std::vector<model_name> names;
  std::string content;

  // Its names, the same name in one folder (compared without regard to
  // case, as the volume compares these ASCII names) counted once.
  size_t name_count() const {
    std::set<std::pair<std::string, std::string>> distinct;
    for (const model_name& n : names) distinct.insert({lower(n.folder), lower(n.name)});
    return distinct.size();
  }
};

// The files (r/r lines) of fls -r -p below the system files, by record.
bool read_model(const std::string& img, std::map<u64, model_file>& files) {
  std::string fls;
  if (run_oracle_cached({"fls", "-r", "-p", img}, fls) != 0) return false;
  for (const std::string& line : split_lines(fls)) {
    const size_t tab = line.find('\t');
    if (line.compare(0, 4, "r/r ") != 0 || tab == std::string::npos) continue;
    const std::string path = line.substr(tab + 1);
    if (path[0] == '$') continue;
    const u64 n = std::stoull(line.substr(4));
    const size_t slash = path.rfind('/');
    files[n].names.push_back({slash == std::string::npos ? "" : path.substr(0, slash),
                              path.substr(slash == std::string::npos ? 0 : slash + 1)});
  }
  for (auto& kv : files)
    if (run_oracle_cached({"icat", img, std::to_string(kv.first)}, kv.second.content) != 0) return false;
  return !files.empty();
}

// ---- the selections ----------------------------------------------------------------

// A selection: its words, and for a file of the model the mark of what
// takes it (empty: not taken) and whether a name of it gets rows.
struct selection {
  std::string what;
  std::vector<std::string> words;
  std::function<std::string(const model_file&)> mark;
  std::function<bool(const model_name&)> name_rows;  // null: every name
};

// The mark of the first item of a list that takes the file.
std::string first_item(const std::string& word, const std::vector<std::string>& items, const model_file& f,
                       const std::function<bool(const std::string&, const model_name&)>& takes) {
  for (const std::string& item : items)
    for (const model_name& n : f.names)
      if (takes(item, n)) return word + "(" + item + ")";
  return "";
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : "|") + i;
  return out;
}

// "\a\b" for the folder "a/b".
std::string folder_item(const std::string& folder) {
  std::string out = "\\";
  for (char c : folder) out += c == '/' ? '\\' : c;
  return out;
}

std::vector<selection> selections(const std::map<u64, model_file>& files, u64 hello, u64 linked) {
  // Items in lower case: the walker's list reader keeps or lowers them.
  // Lists whose first item taking an entry is not the one the entry's
  // names or folders would put first.
  const std::vector<std::string> dirs = {"\\y", "\\c", "\\b"}, recurse = {"\\e"}, names = {"llo", "hel"},
                                 paths = {"\\x\\m.txt", "\\c\\link3.doc", "\\a\\orig.txt"},
                                 wildcards = {"link?.*", "*.t?t"};
  const std::string pattern = "6c 6c 6f 20 77";  // "llo w"
  const auto in_folders = [](const std::vector<std::string>& items) {
    return [items](const model_name& n) {
      for (const std::string& i : items)
        if (lower(folder_item(n.folder)) == i) return true;
      return false;
    };
  };
  std::vector<selection> out = {
      {"no selection word", {}, [](const model_file&) { return std::string(); }, nullptr},
      {"-filter_dir",
       {"-filter_dir", joined(dirs)},
       [dirs, in_folders](const model_file& f) {
         return first_item("-filter_dir", dirs, f,
                           [&](const std::string& i, const model_name& n) { return in_folders({i})(n); });
       },
       in_folders(dirs)},
      {"-filter_dir_recurse",
       {"-filter_dir_recurse", joined(recurse)},
       [recurse, in_folders](const model_file& f) {
         return first_item("-filter_dir_recurse", recurse, f,
                           [&](const std::string& i, const model_name& n) { return in_folders({i})(n); });
       },
       in_folders(recurse)},
      {"-filter_name",
       {"-filter_name", joined(names)},
       [names](const model_file& f) {
         return first_item("-filter_name", names, f, [](const std::string& i, const model_name& n) {
           return lower(n.name).find(i) != std::string::npos;
         });
       },
       nullptr},
      {"-filter_file",
       {"-filter_file", joined(paths)},
       [paths](const model_file& f) {
         return first_item("-filter_file", paths, f, [](const std::string& i, const model_name& n) {
           return lower(folder_item(n.folder) + "\\" + n.name) == i;
         });
       },
       nullptr},
      {"-filter_wildcard",
       {"-filter_wildcard", wildcards[0], "-filter_wildcard", wildcards[1]},
       [wildcards](const model_file& f) {
         return first_item("-filter_wildcard", wildcards, f, [](const std::string& i, const model_name& n) {
           return nesk_test::ascii_wildcard_anywhere(i, n.name);
         });
       },
       nullptr},
      {"-filter_inode",
       {"-filter_inode", std::to_string(hello) + "," + std::to_string(linked)},
       [&files, hello, linked](const model_file& f) {
         for (u64 n : {hello, linked})
           if (&files.at(n) == &f) return "-filter_inode(" + std::to_string(n) + ")";
         return std::string();
       },
       nullptr},
      {"-filter_pattern",
       {"-filter_pattern", pattern},
       [pattern](const model_file& f) {
         return f.content.find("llo w") != std::string::npos ? "-filter_pattern(" + pattern + ")" : "";
       },
       nullptr},
      {"-filter_sig",
       {"-filter_sig", "mz"},
       [](const model_file& f) {
         return f.content.size() >= 64 && f.content.compare(0, 2, "MZ") == 0 ? std::string("-filter_sig(mz)") : "";
       },
       nullptr},
  };
  return out;
}

// ---- the tables --------------------------------------------------------------------

// A table: its words, its separator and the titles of the cells read (an
// empty title: the table has no such cell; the bodyfile's name cell holds
// the path, the name and the notes).
struct table_form {
  std::string what;
  std::vector<std::string> words;
  char separator;
  std::string entry, name, path, ext, notes, mark;
  bool lower_ext;  // the extension's ASCII letters lowered, "none" without one
};

const std::vector<table_form> k_forms = {
    {"default CSV", {}, '|', "mft entry", "name", "path", "ext", "other info", "other info", true},
    {"-csv", {"-csv"}, ',', "mft entry", "name", "path", "ext", "other info", "other info", true},
    {"-csvl2t", {"-csvl2t"}, ',', "inode", "", "desc", "", "notes", "", false},
    {"-bodyfile", {"-bodyfile"}, '|', "inode", "", "name", "", "name", "", false},
    {"-csvperpath", {"-csvperpath"}, '|', "MFT entry", "name", "path", "ext", "sym link", "", false},
    {"-hashfile md5", {"-hashfile", "md5"}, '|', "inode", "filename", "path", "", "", "filter", false},
};

// One row as the test reads it.
struct row {
  u64 entry = 0;
  std::string folder, name, ext, notes, mark;
  bool has_mark = false;
};

std::string folder_of_path(std::string path) {
  if (path.compare(0, 7, "[root]\\") == 0) path = path.substr(7);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool read_rows(const table_form& form, const std::string& out, std::vector<row>& rows) {
  const std::vector<std::string> lines = split_lines(out);
  if (lines.empty()) return true;
  const std::vector<std::string> titles = nesk_test::table_cells(lines[0], form.separator, true);
  const auto at = [&titles](const std::string& title) {
    const int i = nesk_test::cell_index(titles, title);
    if (i < 0 && !title.empty()) ADD_FAILURE() << "no cell " << title;
    return i;
  };
  const int entry = at(form.entry), name = at(form.name), path = at(form.path), ext = at(form.ext),
            notes = at(form.notes), mark = at(form.mark);
  for (size_t l = 1; l < lines.size(); ++l) {
    const std::vector<std::string> c = nesk_test::table_cells(lines[l], form.separator, true);
    if (c.size() != titles.size()) {
      ADD_FAILURE() << "cells: " << lines[l];
      return false;
    }
    row r;
    r.entry = std::stoull(c[size_t(entry)], nullptr, 0);
    std::string full = c[size_t(path)];
    if (name >= 0) {
      r.name = c[size_t(name)];
      r.folder = folder_of_path(full);
    } else {
      // "[root]\X\m.txt", the bodyfile's notes in parentheses after it.
      if (form.name == "" && form.notes == "name") {
        const size_t open = full.rfind(" (");
        r.notes = full.substr(open + 2, full.size() - open - 3);
        full = full.substr(0, open);
      }
      const size_t slash = full.rfind('\\');
      r.name = full.substr(slash + 1);
      r.folder = folder_of_path(full.substr(0, slash + 1));
    }
    if (ext >= 0) r.ext = c[size_t(ext)];
    if (notes >= 0 && notes != path) r.notes = c[size_t(notes)];
    if (mark >= 0) {
      r.has_mark = true;
      r.mark = c[size_t(mark)];
    }
    rows.push_back(r);
  }
  return true;
}

// The extension cell of a name: the text after its last dot, when that dot
// has text before it and after it.
std::string extension_of(const std::string& name, bool lowered) {
  const size_t dot = name.rfind('.');
  const bool has = dot != std::string::npos && dot != 0 && dot + 1 != name.size();
  if (!lowered) return has ? name.substr(dot + 1) : "";
  return has ? lower(name.substr(dot + 1)) : "none";
}

class NameCells : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("namecells"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

TEST_F(NameCells, EachNamesRowsCarryItsOwnCells) {
  const std::string img = image_path("linkcells.img");
  std::map<u64, model_file> files;
  ASSERT_TRUE(read_model(img, files));
  u64 hello = 0, linked = 0, dos = 0;
  for (const auto& kv : files)
    for (const model_name& n : kv.second.names) {
      if (n.name == "hello.txt") hello = kv.first;
      if (n.name == "link2.TXT") linked = kv.first;
      if (n.name == "Long Name.txt") dos = kv.first;
    }
  ASSERT_NE(hello, 0u);
  ASSERT_NE(linked, 0u);
  ASSERT_NE(dos, 0u);
  ASSERT_EQ(files.at(linked).names.size(), 3u);

  for (const selection& s : selections(files, hello, linked)) {
    for (const table_form& form : k_forms) {
      SCOPED_TRACE(form.what + ", " + s.what);
      std::vector<std::string> args = {"-image", img, "-quiet"};
      args.insert(args.end(), form.words.begin(), form.words.end());
      args.insert(args.end(), s.words.begin(), s.words.end());
      const run_result run = walker_test::walker(args, m_dir);
      EXPECT_EQ(run.status, 0) << run.err;
      // A pattern without -scanstart or -scansize says where it looked.
      EXPECT_EQ(run.err, !s.words.empty() && s.words[0] == "-filter_pattern" ? walker_test::k_pattern_window : "");
      std::vector<row> rows;
      ASSERT_TRUE(read_rows(form, run.out, rows));

      // The names the model says get rows, and those the walker wrote.
      std::set<std::string> want, got;
      for (const auto& kv : files) {
        const bool taken = s.words.empty() || !s.mark(kv.second).empty();
        for (const model_name& n : kv.second.names)
          if (taken && (!s.name_rows || s.name_rows(n)))
            want.insert(std::to_string(kv.first) + " " + n.folder + "/" + n.name);
      }
      for (const row& r : rows) {
        const auto file = files.find(r.entry);
        if (file == files.end()) {
          EXPECT_TRUE(s.words.empty()) << "a row of record " << r.entry;
          continue;
        }
        const model_file& f = file->second;
        bool listed = false;
        for (const model_name& n : f.names) listed = listed || (n.folder == r.folder && n.name == r.name);
        // A row of a name fls does not list is of the DOS name of a long
        // name in the same folder.
        if (listed) {
          got.insert(std::to_string(r.entry) + " " + r.folder + "/" + r.name);
        } else {
          EXPECT_EQ(r.entry, dos) << r.folder << "/" << r.name;
        }
        const std::string trace = r.folder + "/" + r.name + ": ";

        if (!form.ext.empty()) {
          EXPECT_EQ(r.ext, extension_of(r.name, form.lower_ext)) << trace;
        }
        if (!form.notes.empty()) {
          const std::vector<std::string> notes = notes_of(r.notes);
          const size_t count = f.name_count();
          const std::string multinames = "multinames [" + std::to_string(count) + "]";
          size_t seen = 0;
          for (const std::string& n : notes)
            if (n.compare(0, 10, "multinames") == 0) {
              ++seen;
              EXPECT_EQ(n, multinames) << trace << r.notes;
            }
          EXPECT_EQ(seen, count > 1 ? 1u : 0u) << trace << r.notes;
        }
        if (r.has_mark) {
          const std::string mark = s.mark(f);
          if (form.mark == "filter") {
            EXPECT_EQ(r.mark, mark) << trace;
          } else {
            std::vector<std::string> marks;
            for (const std::string& n : notes_of(r.mark))
              if (n.compare(0, 8, "-filter_") == 0) marks.push_back(n);
            EXPECT_EQ(marks, mark.empty() ? std::vector<std::string>() : std::vector<std::string>{mark}) << trace;
          }
        }
      }
      std::string want_text, got_text;
      for (const std::string& n : want) want_text += n + "\n";
      for (const std::string& n : got) got_text += n + "\n";
      EXPECT_EQ(want_text, got_text);
    }
  }
}

}  // namespace
