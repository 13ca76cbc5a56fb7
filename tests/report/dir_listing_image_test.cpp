// The directory-listing engine, its writers and its queries on the kit's
// images, against fls, ifind, istat, xmllint and python's XML parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/ntfs.h"
#include "report/dir_listing.h"
#include "report/listing_query.h"
#include "tests/report/standard_csv_reader.h"
#include "tests/support/test_support.h"

namespace {

using nesk_test::image_path;
using nesk_test::split_lines;

// Gives null when the image can't be opened, so callers assert the result first. The raw pointer
// filled in by the open call is owned by the unique_ptr from here on.
std::unique_ptr<CNtfs> open_image(const std::string& name) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(name)), 0, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

// Runs the listing in a child process. The flags argument is left off the command line when empty.
// A caller that wants the exit code passes status; otherwise it is dropped.
std::string probe_list(const std::string& image, const std::string& path, const std::string& depth,
                       const std::string& format, const std::string& flags = "", int* status = nullptr) {
  std::string out;
  std::vector<std::string> argv = {nesk_test::probe_path(), "list", image, path, depth, format};
  if (!flags.empty()) argv.push_back(flags);
  const int rc = nesk_test::run_capture_quiet(argv, out);
  if (status) *status = rc;
  return out;
}

// Takes a path with forward slashes and no leading one. A failed run gives 0, the entry of $MFT
// itself, which no path asked for in these tests has. stoull stops at the line end after the
// number.
ulong64 ifind(const std::string& image, const std::string& path) {
  std::string out;
  if (nesk_test::run_oracle_cached({"ifind", "-n", path, image_path(image)}, out) != 0) return 0;
  return std::stoull(out);
}

// Drops the exit code, so callers have to check the text they get back.
std::string tool(const std::vector<std::string>& argv) {
  std::string out;
  nesk_test::run_capture_quiet(argv, out);
  return out;
}

// Entry to the paths fls -r -p gives its allocated files ("a/b", streams as
// "a/b:s"), $OrphanFiles left out.
std::map<ulong64, std::set<std::string>> fls_files(const std::string& image) {
  std::string out;
  nesk_test::run_oracle_cached({"fls", "-r", "-p", image_path(image)}, out);
  std::map<ulong64, std::set<std::string>> files;
  for (const std::string& line : split_lines(out)) {
    const size_t tab = line.find('\t');
    // Keeps lines such as "r/r 66-128-1:<tab>ads/host.txt". An asterisk right after the type marks
    // a deleted file, and such lines are left out.
    if (line.compare(0, 4, "r/r ") != 0 || tab == std::string::npos || line[4] == '*') continue;
    const std::string path = line.substr(tab + 1);
    if (path.compare(0, 12, "$OrphanFiles") == 0) continue;
    // stoull stops at the first dash, so 66-128-1 gives entry 66. Hard links and named streams
    // share an entry, hence a set of paths for each.
    files[std::stoull(line.substr(4))].insert(path);
  }
  return files;
}

// The engine writes backslashes and fls forward slashes; paths are brought to the fls form before
// they are compared.
std::string slashes(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

TEST(DirListingImage, WholeTreeListsEveryFileOnceUnderAnFlsPath) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::map<ulong64, std::wstring> files;
  // A depth of -1 sets no limit, so this walks the whole volume from its root.
  ASSERT_TRUE(collect_dir_listing(files, L"\\", {}, -1, v.get()));
  const auto fls = fls_files("feature.img");
  std::set<ulong64> directories;
  // fls prints a folder's named streams as r/r lines too, so folders can turn up among its files.
  // They are collected here and passed over in the reverse check below.
  for (const auto& f : fls) {
    if (v->is_directory(f.first)) directories.insert(f.first);
  }
  size_t compared = 0;
  for (const auto& f : files) {
    auto it = fls.find(f.first);
    ASSERT_NE(it, fls.end()) << "not a file of fls: " << f.first << " " << wide_to_utf8(f.second);
    std::string path = slashes(wide_to_utf8(f.second));
    ASSERT_EQ(path[0], '/');
    // An entry without an unnamed stream (the $Extend files) is listed by its
    // name; fls names it by its index stream.
    bool known = false;
    // The first test takes an exact match, the second cuts the fls path at its colon. With no
    // colon, find gives npos and substr keeps the whole path. The engine's leading slash is
    // dropped on both sides of the "or".
    for (const std::string& p : it->second)
      known = known || p == path.substr(1) || p.substr(0, p.find(':')) == path.substr(1);
    EXPECT_TRUE(known) << path;
    ++compared;
  }
  // Every allocated file of fls is listed, apart from the streams of
  // directories (listed with their folder) and the stale index entries fls
  // shows under fragmented/.
  for (const auto& f : fls) {
    if (directories.count(f.first)) continue;
    // Safe to dereference, as fls_files creates a set only by inserting a path into it.
    const std::string& any = *f.second.begin();
    if (any.find("fragmented/filler_") == 0) continue;
    EXPECT_TRUE(files.count(f.first)) << any;
  }
  // A floor on the count, so that two nearly empty maps can't pass by agreeing with each other.
  EXPECT_GT(compared, 3300u);
}

TEST(DirListingImage, DepthsFilesAndStreamsAsStartPaths) {
  const std::string img = image_path("feature.img");
  struct depth_case {
    const char* path;
    const char* depth;
    std::vector<std::string> lines;
  };
  // Depth 0 lists nothing, 1 the start folder and its children, and each further step one level
  // more; -1 has no limit. A file as start path brings its named streams, and a stream is matched
  // without regard to case but listed in its stored spelling.
  const std::vector<depth_case> cases = {
      {"\\Users", "0", {}},
      {"\\Users", "1", {"\\Users\\", "\\Users\\alice\\", "\\Users\\bob\\"}},
      {"\\Users",
       "2",
       {"\\Users\\", "\\Users\\alice\\", "\\Users\\alice\\Documents\\", "\\Users\\bob\\", "\\Users\\bob\\notes.txt",
        "\\Users\\bob\\third.txt"}},
      {"\\Users",
       "-1",
       {"\\Users\\", "\\Users\\alice\\", "\\Users\\alice\\Documents\\", "\\Users\\alice\\Documents\\data.bin",
        "\\Users\\alice\\Documents\\hello.txt", "\\Users\\bob\\", "\\Users\\bob\\notes.txt",
        "\\Users\\bob\\third.txt"}},
      {"\\ads\\host.txt", "1", {"\\ads\\host.txt", "\\ads\\host.txt:big", "\\ads\\host.txt:Zone.Identifier"}},
      {"\\ads\\host.txt:zone.identifier", "1", {"\\ads\\host.txt:Zone.Identifier"}},
  };
  for (const depth_case& c : cases) {
    // Starts at -1, so the 0 expected below has to come from the run itself.
    int status = -1;
    const std::string out = probe_list(img, c.path, c.depth, "paths", "", &status);
    EXPECT_EQ(status, 0) << c.path;
    EXPECT_EQ(split_lines(out), c.lines) << c.path << " depth " << c.depth;
  }
  // Depth 0 writes only the frame.
  const std::vector<std::string> frame = split_lines(probe_list(img, "\\Users", "0", "xml"));
  ASSERT_EQ(frame.size(), 5u);
  EXPECT_EQ(frame[0], "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  EXPECT_EQ(frame[4], "</logdata>");
  // A stream the file does not have is not found: no listing at all.
  int status = 0;
  // Here the status starts at 0 instead, so the non-zero value must be set by the run. An empty
  // output shows that not even the XML frame was written.
  EXPECT_EQ(probe_list(img, "\\ads\\host.txt:nosuch", "1", "xml", "", &status), "");
  EXPECT_NE(status, 0);
}

// True when xmllint accepts the document and python's parser reads each
// wanted text back, unchanged, from an element of the given tag.
bool well_formed(const std::string& xml, const std::vector<std::pair<std::string, std::string>>& wanted) {
  const std::string dir = nesk_test::make_temp_dir("listing_xml");
  const std::string file = dir + "/l.xml";
  std::ofstream(file, std::ios::binary) << xml;
  std::string out;
  const bool lint = nesk_test::run_capture_quiet({"xmllint", "--noout", file}, out) == 0;
  // The script gets the document first, then pairs of a tag and a file holding the wanted text,
  // which is why it steps by two from index 2. It prints one True or False for each pair.
  std::vector<std::string> argv = {"python3", "-c",
                                   "import sys, xml.etree.ElementTree as E\n"
                                   "doc = E.parse(sys.argv[1])\n"
                                   "for i in range(2, len(sys.argv), 2):\n"
                                   "  want = open(sys.argv[i + 1], encoding='utf-8', newline='').read()\n"
                                   "  print(any(e.text == want for e in doc.iter(sys.argv[i])))\n",
                                   file};
  std::string expected;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const std::string name = dir + "/want" + std::to_string(i);
    // The text goes through a file in binary mode, and the script opens it with newline='', so CR
    // and LF are compared exactly and not translated on the way.
    std::ofstream(name, std::ios::binary) << wanted[i].second;
    argv.push_back(wanted[i].first);
    argv.push_back(name);
    expected += "True\n";
  }
  // The exit code isn't needed: a parser that fails prints too few lines, and the output then
  // differs from the expected one.
  nesk_test::run_capture_quiet(argv, out);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(out, expected);
  return lint && out == expected;
}

TEST(DirListingImage, XmlIsWellFormedForUnicodeAndMarkup) {
  const std::string root = probe_list(image_path("feature.img"), "\\", "-1", "xml", "objid,fntimes");
  EXPECT_TRUE(well_formed(root, {{"filename", "Ünïcödé_名前_файл_😀.txt"}}));
  // The first three groups of a GUID are stored little-endian: bytes 00 11 22 33 44 55 66 77 read
  // as 33221100-5544-7766, while the last eight bytes keep their order.
  EXPECT_NE(root.find("<object_id>33221100-5544-7766-8899-aabbccddeeff</object_id>"), std::string::npos);
  // No DOS names on feature.img: the short-name times are the empty forms.
  EXPECT_NE(root.find("<shortname_altered_date/> <shortname_altered_time/>"), std::string::npos);

  const std::string corner = probe_list(image_path("corner.img"), "\\", "-1", "xml", "fntimes");
  // An XML parser turns a bare CR in the text into LF, so cr\rname.txt comes back unchanged only
  // when the writer puts the CR out as a character reference.
  EXPECT_TRUE(well_formed(corner, {{"sym_link", "..\\a<b&c\"d.txt"},
                                   {"filename", "a&b<c>d.txt"},
                                   {"filename", "line\nbreak.txt"},
                                   {"filename", "cr\rname.txt"},
                                   {"filename", "quote\"name.txt"}}));
  // noaccess.txt's accessed time is zero.
  const size_t at = corner.find("<filename>noaccess.txt</filename>");
  ASSERT_NE(at, std::string::npos);
  // Cuts from the file name to the end of its line, so that an empty time of some other file can't
  // satisfy the check.
  const std::string row = corner.substr(at, corner.find('\n', at) - at);
  EXPECT_NE(row.find("<file_accessed_date></file_accessed_date><file_accessed_time></file_accessed_time>"),
            std::string::npos)
      << row;
}

// Two listings written in one process: each has its header, and the second
// writes the same as the first.
TEST(DirListingImage, CsvHeaderPerListingRowsAgreeWithIstat) {
  const std::string img = image_path("feature.img");
  const std::vector<std::string> lines = split_lines(probe_list(img, "\\Users\\alice\\Documents", "1", "csv", "twice"));
  ASSERT_EQ(lines.size(), 8u);  // header and three rows, twice
  EXPECT_EQ(lines[0],
            "type | filename | symbolic link | size | attributes | MFT entry | sequence # | flags | cdate (stdinfo) | "
            "ctime (stdinfo) | mdate (stdinfo) | mtime (stdinfo) | MFT date (stdinfo) | MFT time (stdinfo) | adate "
            "(stdinfo) | atime (stdinfo)");
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            std::vector<std::string>(lines.begin() + 4, lines.end()));
  for (size_t i = 1; i < lines.size(); ++i) {
    if (i == 4) continue;
    // The last cell of a row must be filled and carry no separator after it.
    EXPECT_NE(lines[i].substr(lines[i].size() - 3), " | ") << lines[i];
    EXPECT_EQ(lines[i].find("type"), std::string::npos);
  }
  // Size and entry of each file row against istat.
  for (const char* name : {"hello.txt", "data.bin"}) {
    const ulong64 entry = ifind("feature.img", std::string("Users/alice/Documents/") + name);
    const std::string istat = tool({"istat", img, std::to_string(entry)});
    // The search for the size starts at the $DATA attribute, because istat prints a size for the
    // other attributes as well.
    const size_t data = istat.find("Type: $DATA (128-");
    ASSERT_NE(data, std::string::npos);
    const size_t size_at = istat.find("size: ", data) + 6;
    const ulong64 size = std::stoull(istat.substr(size_at));
    char want[64];
    // Size, attributes and MFT entry are neighbouring columns, so one piece of text checks all
    // three and their order. A size of 5 in entry 70 would read " | 0x00000005 | 0x00000020 |
    // 0x00000046 | ".
    std::snprintf(want, sizeof want, " | 0x%08llx | 0x00000020 | 0x%08llx | ", (unsigned long long)size,
                  (unsigned long long)entry);
    bool found = false;
    // Name and numbers must stand on the same line; finding them on two different rows is not
    // enough.
    for (const std::string& l : lines)
      found = found || (l.find(name) != std::string::npos && l.find(want) != std::string::npos);
    EXPECT_TRUE(found) << name << " " << want;
  }
  // The default listing's header: once per listing too.
  const std::vector<std::string> def = split_lines(probe_list(img, "\\Users\\bob", "1", "default", "twice"));
  ASSERT_GE(def.size(), 2u);
  EXPECT_EQ(def[0], "  last modified [UTC]      MFT & seq num       size          name");
  size_t headers = 0;
  // Each comparison adds 1 or 0, which counts the lines that hold the title.
  for (const std::string& l : def) headers += l.find("last modified") != std::string::npos;
  EXPECT_EQ(headers, 2u);
}

TEST(DirListingImage, SplitFlagAndCsvLineBreaks) {
  const std::vector<std::string> rows =
      split_lines(probe_list(image_path("feature.img"), "\\Users\\bob\\notes.txt", "1", "csv", "split"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].substr(0, 31), "type | filename | path | symbol");
  // With split, the folder stands in its own column without a closing backslash. The empty cell
  // after it is the symbolic link, which a plain file lacks.
  EXPECT_EQ(rows[1].substr(0, 35), "file | notes.txt | \\Users\\bob |  | ");
  // corner.img's names with CR and LF stay on their rows.
  const std::vector<std::string> odd = split_lines(probe_list(image_path("corner.img"), "\\odd", "1", "csv"));
  // A raw line break inside a name would cut its row in two and raise this count.
  ASSERT_EQ(odd.size(), 9u);  // header, the folder, seven files
  // The second half of a broken row would start with the rest of a name instead of a type.
  for (size_t i = 1; i < odd.size(); ++i)
    EXPECT_EQ(odd[i].compare(0, 3, "dir") == 0 || odd[i].compare(0, 4, "file") == 0, true) << odd[i];
  // A name holding the separator is quoted, not changed.
  EXPECT_NE(probe_list(image_path("corner.img"), "\\odd", "1", "csv").find("\"\\odd\\pipe|name.txt\""),
            std::string::npos);
}

// Names and link targets holding the separator, a double quote or a line
// break are one cell of the listing's CSV to a reader splitting at "|"
// without skipping blanks: every row has the header's cells (and the empty
// one after the row's last separator) and the names come back whole.
TEST(DirListingImage, QuotedNamesAreOneCellToAStandardReader) {
  // Expected names spell a line feed as [LF] and a carriage return as [CR]. An empty link means
  // that the image has none to check.
  const struct {
    const char* image;
    std::set<std::string> odd;
    std::string link;
  } images[] = {
      {"names.img", {"a,b.txt", "a b.txt", "p|q.txt", "p;q.txt", "line[LF]break.txt", "cr[CR]name.txt"}, ""},
      {"corner.img",
       {"comma,name.txt", "quote\"name.txt", "\"lead.txt", "line[LF]break.txt", "cr[CR]name.txt", "pipe|name.txt",
        "a&b<c>d.txt"},
       "..\\a<b&c\"d.txt"},
  };
  // Covers both layouts of the name, whole path or split, with and without the additional columns,
  // since quoting has to hold wherever the name's column lands.
  const char* const flag_sets[] = {"", "split", "objid,fntimes,pair,dec,streams", "split,fntimes"};
  const std::string dir = nesk_test::make_temp_dir("listing_quoted");
  std::vector<std::string> runs;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& img : images) {
    for (const char* flags : flag_sets) {
      int status = -1;
      const std::string listing = probe_list(image_path(img.image), "\\", "-1", "csv", flags, &status);
      runs.push_back(std::string(img.image) + " " + flags);
      EXPECT_EQ(status, 0) << runs.back();
      // File numbers start at 1 because the label was added just before. With four flag sets for
      // each image, list5.csv is the first run on corner.img, the one without flags.
      const std::string file = dir + "/list" + std::to_string(runs.size()) + ".csv";
      std::ofstream(file, std::ios::binary) << listing;
      files.emplace_back(file, "|");
    }
  }
  // The fault as seen: corner.img's row of odd\pipe|name.txt.
  EXPECT_NE(nesk_test::file_contents(dir + "/list5.csv").find("\nfile |\"\\odd\\pipe|name.txt\"|  | 0x00000004 | "),
            std::string::npos);
  std::string got;
  std::vector<csv_test::read_rows> tables;
  // All files are read in one call, so the folder can be removed only after it.
  ASSERT_TRUE(csv_test::read_with_standard_reader(files, tables, got)) << got;
  std::filesystem::remove_all(dir);
  ASSERT_EQ(tables.size(), runs.size());
  const size_t per_image = sizeof flag_sets / sizeof flag_sets[0];
  for (size_t n = 0; n < runs.size(); ++n) {
    SCOPED_TRACE(runs[n]);
    // Runs were added image by image, so the quotient gives the image and the remainder the flag
    // set: run 5 is image 1 with flag set 1, corner.img with split.
    const auto& img = images[n / per_image];
    const std::string flags = flag_sets[n % per_image];
    const bool split = flags.find("split") != std::string::npos;
    const auto& rows = tables[n];
    ASSERT_GT(rows.size(), 10u);
    // A last row that begins with an exclamation mark fails the run, and its first cell is shown
    // as the message.
    ASSERT_NE(rows.back()[0].substr(0, 1), "!") << rows.back()[0];
    const auto& titles = rows[0];
    const auto column = [&titles](const char* title) {
      // A title that isn't found gives titles.size(), which is no valid index.
      return size_t(std::find(titles.begin(), titles.end(), title) - titles.begin());
    };
    const size_t name = column("filename"), link = column("symbolic link");
    ASSERT_LT(link, titles.size());
    std::set<std::string> names, links;
    for (size_t r = 1; r < rows.size(); ++r) {
      const auto& row = rows[r];
      // Every row has the header's cells, the last one its last.
      ASSERT_EQ(row.size(), titles.size()) << "row " << r << ": " << row[0] << " " << row[1];
      if (row[0] != "file") continue;
      // Without split the cell holds the whole path, so the part after the last backslash is
      // taken. If there is none, npos + 1 wraps to 0 and the whole cell is kept.
      names.insert(split ? row[name] : row[name].substr(row[name].rfind('\\') + 1));
      links.insert(row[link]);
    }
    for (const std::string& odd : img.odd) EXPECT_EQ(names.count(odd), 1u) << odd;
    if (!img.link.empty()) {
      EXPECT_EQ(links.count(img.link), 1u) << img.link;
    }
  }
}

TEST(DirListingImage, PathQueries) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  const ulong64 users = ifind("feature.img", "Users");
  std::map<ulong64, dir_record_entry> dirs;
  // Depth 0 already takes in the direct subfolders of the start entry, unlike depth 0 of a
  // listing. The given prefix stands in front of each path, and folder paths end in a backslash.
  ASSERT_TRUE(resolve_path_entries(dirs, users, 0, v.get(), L"[root]"));
  std::map<ulong64, std::wstring> got;
  for (const auto& d : dirs) got[d.first] = d.second.m_path;
  std::map<ulong64, std::wstring> want = {{users, L"[root]\\Users\\"},
                                          {ifind("feature.img", "Users/alice"), L"[root]\\Users\\alice\\"},
                                          {ifind("feature.img", "Users/bob"), L"[root]\\Users\\bob\\"}};
  EXPECT_EQ(got, want);
  // One level more adds only Documents; the three folders from before must still be there with the
  // same paths.
  ASSERT_TRUE(resolve_path_entries(dirs, users, 1, v.get(), L"[root]"));
  want[ifind("feature.img", "Users/alice/Documents")] = L"[root]\\Users\\alice\\Documents\\";
  got.clear();
  for (const auto& d : dirs) got[d.first] = d.second.m_path;
  EXPECT_EQ(got, want);

  std::map<ulong64, dir_record_entry> targets;
  // The asterisk stands for one path component. alice has no notes.txt directly in her folder, so
  // bob's is the single match.
  ASSERT_TRUE(expand_wildcard_path(targets, 0, L"\\Users\\*\\notes.txt", v.get(), nullptr));
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets.begin()->first, ifind("feature.img", "Users/bob/notes.txt"));
  EXPECT_EQ(targets.begin()->second.m_path, L"\\Users\\bob\\notes.txt");
  // A prefix written with a drive letter: the folder itself is no target.
  targets.clear();
  ASSERT_TRUE(expand_wildcard_path(targets, 0, L"c:\\Users\\*", v.get(), nullptr));
  EXPECT_EQ(targets.size(), 2u);
  EXPECT_FALSE(targets.count(users));
  // targets still holds the two folders of the previous call, and a count of one shows that this
  // function starts from an empty result. It also accepts more than one wildcard in a path.
  ASSERT_TRUE(expand_all_wildcards(targets, L"\\*\\alice\\*", v.get(), nullptr));
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets.begin()->second.m_path, L"\\Users\\alice\\Documents\\");

  std::vector<std::wstring> paths;
  const ulong64 linked = ifind("feature.img", "hardlink/first.txt");
  // The three hard links lie in two folders and all lead to one entry. They are compared as sets,
  // so the order in which they are found doesn't matter.
  ASSERT_TRUE(get_entry_paths_on_source(utf8_to_wide(image_path("feature.img")), -1, 0, L"", linked, paths));
  EXPECT_EQ(std::set<std::wstring>(paths.begin(), paths.end()),
            (std::set<std::wstring>{L"\\hardlink\\first.txt", L"\\hardlink\\second.txt", L"\\Users\\bob\\third.txt"}));
  EXPECT_TRUE(is_directory_on_source(utf8_to_wide(image_path("feature.img")), -1, 0, L"", users));
  EXPECT_FALSE(is_directory_on_source(utf8_to_wide(image_path("feature.img")), -1, 0, L"", linked));
}

TEST(DirListingImage, TreeItemsAndProfiles) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  listing_set items;
  // The filter is a list of extensions parted by blanks. With it, only files come back, though the
  // folders on the way down are still entered.
  ASSERT_TRUE(collect_tree_items_by_path(v.get(), "\\Users", items, 4, "txt bin", nullptr));
  std::set<std::wstring> names;
  for (const listing_item& i : items) {
    EXPECT_EQ(i.m_kind, LISTING_FILE);
    names.insert(i.m_name);
    if (i.m_name == L"hello.txt") {
      // m_path is the containing folder, without the file's name and without a closing backslash.
      EXPECT_EQ(i.m_path, L"\\Users\\alice\\Documents");
    }
  }
  EXPECT_EQ(names, (std::set<std::wstring>{L"data.bin", L"hello.txt", L"notes.txt", L"third.txt"}));
  items.clear();
  // With an asterisk folders count as well, but the start folder isn't an item of its own listing.
  ASSERT_TRUE(collect_tree_items_by_path(v.get(), "\\Users", items, 1, "*", nullptr));
  EXPECT_EQ(items.size(), 2u);  // alice and bob

  std::wstring root;
  ulong64 entry = 0;
  bool new_layout = false;
  ASSERT_TRUE(find_profiles_root(root, entry, new_layout, v.get(), nullptr));
  // The flag tells the two layouts apart: profiles under Users here, under "Documents and
  // Settings" on corner.img below.
  EXPECT_TRUE(new_layout);
  EXPECT_EQ(entry, ifind("feature.img", "Users"));
  std::vector<std::string> folders;
  std::vector<ulong64> entries;
  // The name given last limits the result to profile folders that hold such a file, whatever its
  // case. folders and entries run in parallel: index 0 of both is bob.
  ASSERT_EQ(find_profile_folders(folders, entries, new_layout, v.get(), "NOTES.TXT", nullptr), 1u);
  EXPECT_EQ(folders[0], "\\Users\\bob\\");
  EXPECT_EQ(entries[0], ifind("feature.img", "Users/bob"));

  auto corner = open_image("corner.img");
  ASSERT_TRUE(corner);
  ASSERT_TRUE(find_profiles_root(root, entry, new_layout, corner.get(), nullptr));
  EXPECT_FALSE(new_layout);
  EXPECT_EQ(entry, ifind("corner.img", "Documents and Settings"));
  // An empty name sets no such condition, so both profile folders are counted.
  EXPECT_EQ(find_profile_folders(folders, entries, new_layout, corner.get(), "", nullptr), 2u);
}

TEST(DirListingImage, ListingContextInVolumeAndHostMode) {
  // The slash after the image name must not keep the image from being opened as a volume.
  dirlist_context volume(nullptr, image_path("feature.img") + "/", 0);
  ASSERT_TRUE(volume.m_ready);
  EXPECT_TRUE(volume.m_volume_mode);
  EXPECT_TRUE(volume.is_directory("/Users/alice"));
  EXPECT_FALSE(volume.is_directory("/Users/bob/notes.txt"));
  std::map<std::string, path_node> subdirs;
  ASSERT_TRUE(volume.list_subdirectories("/Users", subdirs));
  ASSERT_EQ(subdirs.size(), 2u);
  // operator[] would add an empty node for a missing key, so the size is asserted before these
  // lookups.
  EXPECT_EQ(subdirs["alice"].m_full_path, "/Users/alice");
  EXPECT_EQ(subdirs["bob"].m_last_component, "bob");

  const std::string dir = nesk_test::make_temp_dir("listing_host");
  std::filesystem::create_directories(dir + "/My Docs/inner");
  std::filesystem::create_directories(dir + "/two");
  std::ofstream(dir + "/file.txt") << "x";
  // An empty source selects host mode, in which paths go to the running system's own file system.
  dirlist_context host(nullptr, "", 0);
  ASSERT_TRUE(host.m_ready);
  EXPECT_FALSE(host.m_volume_mode);
  EXPECT_TRUE(host.is_directory(dir + "/two"));
  ASSERT_TRUE(host.list_subdirectories(dir, subdirs));
  // subdirs came in with alice and bob from the volume, so a size of 2 also shows that old
  // contents are dropped. file.txt is no folder, and inner lies one level too deep.
  ASSERT_EQ(subdirs.size(), 2u);
  // The key is the lowered name with its blank turned into an underscore; the node keeps the name
  // as it is on disk.
  EXPECT_EQ(subdirs["my_docs"].m_last_component, "My Docs");
  EXPECT_TRUE(subdirs.count("two"));
  std::filesystem::remove_all(dir);

  dirlist_context missing(nullptr, "/no/such/image.img", 0);
  // A source that can't be opened leaves the context not ready instead of falling back to host
  // mode.
  EXPECT_FALSE(missing.m_ready);
}

// A copy of c512.img in which dir/sub's index names dir again (and dir's
// name says it lies in sub): a cycle the listing must leave.
TEST(DirListingImage, IndexCycleIsListedOnce) {
  const std::string dir = nesk_test::make_temp_dir("listing_cycle");
  const std::string copy = dir + "/cycle.img";
  // The test writes into the image, so it works on a copy and leaves the shared one as it is for
  // other tests.
  std::filesystem::copy_file(image_path("c512.img"), copy);
  ulong64 d = 0, sub = 0, d_pos = 0, sub_pos = 0, d_seq = 0, sub_seq = 0;
  {
    // This block closes the volume before the patching starts. The positions, entries and sequence
    // numbers it collects are all that the later steps need.
    CNtfs* v = nullptr;
    ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, v));
    std::unique_ptr<CNtfs> hold(v);
    std::string resolved, p1 = "\\dir", p2 = "\\dir\\sub";
    ulong64 parent;
    ASSERT_TRUE(find_inode_by_path(d, parent, resolved, v, p1, false, nullptr));
    ASSERT_TRUE(find_inode_by_path(sub, parent, resolved, v, p2, false, nullptr));
    byte_array rec;
    ASSERT_TRUE(v->read_file_record(d, rec, d_pos));
    d_seq = byte_span(rec).u16(0x10);
    ASSERT_TRUE(v->read_file_record(sub, rec, sub_pos));
    sub_seq = byte_span(rec).u16(0x10);
  }
  // Finds a UTF-16 name in the raw 1024-byte record at pos, steps back by the given distance and
  // overwrites the eight bytes there, lowest byte first.
  auto patch = [&](ulong64 pos, const std::u16string& name, size_t back, ulong64 value) {
    // Opening for both reading and writing keeps the file's contents; output alone would truncate
    // it.
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    std::string rec(1024, '\0');
    f.seekg(std::streamoff(pos));
    f.read(&rec[0], 1024);
    const std::string units(reinterpret_cast<const char*>(name.data()), name.size() * 2);
    const size_t at = rec.find(units);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, back);
    const size_t field = at - back;
    // The last two bytes of the record's first sector, 510 and 511, hold the update sequence
    // number on disk and are replaced when the record is read. A field that touches them would not
    // come back as written.
    ASSERT_TRUE(field + 8 <= 510 || field >= 512);
    for (int i = 0; i < 8; ++i) rec[field + i] = char(value >> (8 * i));
    // The read has moved the position on by 1024, so the stream goes back to the record's start
    // before the whole record is written.
    f.seekp(std::streamoff(pos));
    f.write(rec.data(), 1024);
  };
  // sub's index entry of data.bin (reference 0x42 + 0x10 bytes before the
  // name) now names dir; dir's $FILE_NAME parent (0x42 before) is sub.
  patch(sub_pos, u"data.bin", 0x52, d | d_seq << 48);
  // The shift binds tighter than the "or", so the sequence lands in the top 16 bits: entry 40 with
  // sequence 1 gives 0x0001000000000028. Using the real sequence numbers makes both references
  // look valid, so the cycle can't be dropped as a stale link.
  patch(d_pos, u"dir", 0x42, sub | sub_seq << 48);

  CNtfs* v = nullptr;
  // Opened afresh, so that the listing works on the patched records.
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, v));
  std::unique_ptr<CNtfs> hold(v);
  std::ostringstream out;
  dolvern_opts opts;
  opts.m_output = &out;
  opts.m_path_list = 1;
  // No depth limit, so only the engine's own handling of a folder met twice can end the walk.
  opts.m_depth = -1;
  opts.m_start_path = L"\\dir";
  opts.m_start_entry = d;
  ASSERT_TRUE(run_listing(opts, v));
  const std::vector<std::string> lines = split_lines(out.str());
  size_t dir_lines = 0;
  for (const std::string& l : lines) dir_lines += l.find("readme.txt") != std::string::npos;
  // Each further pass through the cycle would print readme.txt again.
  EXPECT_EQ(dir_lines, 1u) << out.str();
  // A loose bound on the whole output, which also catches repeated lines that don't name
  // readme.txt.
  EXPECT_LT(lines.size(), 10u) << out.str();
  std::filesystem::remove_all(dir);
}

}  // namespace
