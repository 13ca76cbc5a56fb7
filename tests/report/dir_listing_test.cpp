// The directory-listing engine on crafted records, and its writers on
// hand-made listing sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/dir_listing.h"
#include "report/dir_listing_output.h"
#include "report/listing_query.h"
#include "tests/ntfs/crafted_records.h"
#include "util/le_bytes.h"

namespace {

// Stands for the listed folder in the item and writer tests: crafted names give it as their
// parent, and the folder's own items carry it as their entry. In hexadecimal it is 0x28, the
// 0x00000028 cell of the CSV rows.
const ulong64 DIR_ENTRY = 40;
// FILETIME counts units of 100 nanoseconds from 1601, so adding 10000000 moves it by one second,
// which is how TimeBlocks tells two sources of times apart.
const ulong64 FILETIME_2021 = 132670080000000000ull;  // 2021-06-01 08:00:00

// Lays out a $STANDARD_INFORMATION value: four times at offsets 0, 8, 16 and 24, then the DOS
// attributes at 32, where 0x20 is the archive bit. The rest stays zero.
std::vector<byte> std_info_value(ulong64 time) {
  std::vector<byte> v(72, 0);
  for (int i = 0; i < 4; ++i) put_le64(&v[8 * i], time);
  put_le32(&v[32], 0x20);
  return v;
}

// A $FILE_NAME value under parent, whose record has the sequence number
// the crafted records carry (3).
std::vector<byte> fn_value(const char* name, ulong64 parent, uint32 name_space = 1) {
  std::vector<byte> v = crafted::file_name_bytes(name, 0, name_space);
  // The shift binds tighter than the or, so the low 48 bits hold the parent's entry and the high
  // 16 its sequence number: parent 40 gives 0x0003000000000028. add_entry_items is given a folder
  // too, and a name under a different one yields no item.
  put_le64(&v[0], parent | 3ull << 48);
  // Offset 8 is the creation time, the first of the four times in the value.
  put_le64(&v[8], FILETIME_2021);
  return v;
}

// A file record in DIR_ENTRY: $STANDARD_INFORMATION, a $FILE_NAME, 5 bytes
// of unnamed data, a named stream "ab" of 3 bytes and an object id.
std::vector<byte> file_record(const char* name = "a.txt") {
  std::vector<byte> r = crafted::file_record();
  // Attributes go in by ascending type code (0x10, 0x30, 0x40, 0x80), the order NTFS keeps inside
  // a record.
  crafted::add_attribute(r, crafted::resident(0x10, std_info_value(FILETIME_2021)));
  crafted::add_attribute(r, crafted::resident(0x30, fn_value(name, DIR_ENTRY)));
  std::vector<byte> id(16);
  // The id runs 0x00, 0x11, 0x22 up to 0xFF. Its first byte is zero, so the test looks at byte 1,
  // where 0x11 shows that the id was read and 0 that the item carries none.
  for (int i = 0; i < 16; ++i) id[i] = byte(0x11 * i);
  crafted::add_attribute(r, crafted::resident(0x40, id));
  // The unnamed data and the stream differ in length, 5 against 3 bytes, so a size taken from the
  // wrong attribute shows up.
  crafted::add_attribute(r, crafted::resident(0x80, std::vector<byte>(5, 'x')));
  crafted::add_attribute(r, crafted::resident(0x80, std::vector<byte>(3, 'y'), 2));
  return r;
}

// Runs one record through add_entry_items as entry 77 of the folder "\d" and returns what it
// added. The call has to succeed even when the record yields nothing: a record that cannot be read
// is an empty result here, not a failure, and the hostile cases rely on that.
listing_set items_of(const std::vector<byte>& record, ulong64 parent = DIR_ENTRY) {
  crafted::memory_volume volume;
  listing_set items;
  const byte_array bytes(record.begin(), record.end());  // exactly the record's bytes
  EXPECT_TRUE(
      add_entry_items(&volume, bytes, 77, name_folder::of_reference(parent), L"\\d", items, false, true, nullptr));
  return items;
}

TEST(DirListing, EntryItemsOfAFile) {
  const listing_set items = items_of(file_record());
  ASSERT_EQ(items.size(), 2u);
  const listing_item& file = *items.begin();
  EXPECT_EQ(file.m_kind, LISTING_FILE);
  EXPECT_EQ(file.m_name, L"a.txt");
  EXPECT_EQ(file.m_key_path, L"\\d\\a.txt");
  EXPECT_EQ(file.m_size, 5u);
  EXPECT_EQ(file.m_object_id[1], 0x11);
  EXPECT_EQ(file.m_modified, FILETIME_2021);
  EXPECT_EQ(file.m_entry, 77u);
  // The file's item sorts before the item of its stream, so the two are told apart by their place
  // in the set.
  const listing_item& stream = *std::next(items.begin());
  EXPECT_EQ(stream.m_kind, LISTING_STREAM);
  EXPECT_EQ(stream.m_name, L"a.txt:ab");
  EXPECT_EQ(stream.m_size, 3u);
  EXPECT_EQ(stream.m_object_id[1], 0);
  // Without a volume nothing is added and the call fails.
  listing_set none;
  EXPECT_FALSE(
      add_entry_items(nullptr, byte_array(10), 1, name_folder::of_reference(5), L"\\", none, false, true, nullptr));
}

// Hostile records: each adds no item (the names, the times or the
// attributes cannot be read), whatever their bytes claim.
TEST(DirListing, HostileRecordsAddNothing) {
  struct hostile_case {
    const char* what;
    std::vector<byte> record;
    ulong64 parent;
  };
  std::vector<byte> no_si = crafted::file_record();
  crafted::add_attribute(no_si, crafted::resident(0x30, fn_value("a.txt", DIR_ENTRY)));
  crafted::add_attribute(no_si, crafted::resident(0x80, std::vector<byte>(5, 'x')));
  std::vector<byte> long_name = fn_value("abc", DIR_ENTRY);
  // Byte 64 of a $FILE_NAME value is the name's length in UTF-16 units. 200 of them need 400
  // bytes, while the value ends after the three of "abc".
  long_name[64] = 200;  // the name runs past the value
  std::vector<byte> bad_name = crafted::file_record();
  crafted::add_attribute(bad_name, crafted::resident(0x10, std_info_value(FILETIME_2021)));
  crafted::add_attribute(bad_name, crafted::resident(0x30, long_name));
  std::vector<byte> tail = crafted::tail_record(crafted::resident(0x30, fn_value("abc", DIR_ENTRY)));
  // A resident attribute keeps its value length 16 bytes into its header, and the attribute starts
  // at offset 56 of this record. The length is changed after the record is built, so the other
  // fields still describe the real value.
  put_le32(&tail[56 + 16], 0x4000);  // value length past the buffer
  // The header-only case cuts this good record at 0x18, just behind the flags at 0x16, so no
  // attribute is left in the buffer.
  const std::vector<byte> whole = file_record();
  const std::vector<hostile_case> cases = {
      {"names under another folder", file_record(), 99},
      {"no $STANDARD_INFORMATION", no_si, DIR_ENTRY},
      {"name longer than its value", bad_name, DIR_ENTRY},
      {"value past the record", tail, DIR_ENTRY},
      {"header only", std::vector<byte>(whole.begin(), whole.begin() + 0x18), DIR_ENTRY},
  };
  for (const hostile_case& c : cases) EXPECT_TRUE(items_of(c.record, c.parent).empty()) << c.what;
}

TEST(DirListing, XmlTextEscapesMarkupAndReplacesForbiddenCharacters) {
  // The table needs a 32-bit wchar_t, as on Linux: 0x1F600 is one element and becomes four UTF-8
  // bytes, and 0x110000 is one past the last Unicode code point. Characters XML 1.0 forbids become
  // U+FFFD, the bytes EF BF BD. Tab, line feed and carriage return are allowed but written as
  // references, since a parser may normalize the literal characters.
  const struct {
    std::wstring in;
    std::string out;
  } cases[] = {
      {L"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {L"t\tl\nc\r", "t&#9;l&#10;c&#13;"},
      {std::wstring(1, wchar_t(0x01)) + L"x" + wchar_t(0x1F), "\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {std::wstring(1, wchar_t(0xD800)) + wchar_t(0xFFFE) + wchar_t(0x110000), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {L"\u00e9\u540d", "\xC3\xA9\xE5\x90\x8D"},
      {std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_text(c.in), c.out);
}

// Builds an item without reading a record. Only the modification time is set, and the writers are
// expected to leave the other times blank. The size 0x1234 appears as 0x00001234 in CSV and as
// 00001234 in XML.
listing_item make_item(int32 kind, ulong64 entry, const std::wstring& name, bool dir, const std::wstring& path) {
  listing_item i;
  i.m_kind = kind;
  i.m_entry = entry;
  i.m_name = name;
  // Record flags: 1 is in use and 2 is directory, so a folder has 3 and a file 1.
  i.m_record_flags = dir ? 3 : 1;
  i.m_path = path;
  i.m_key_path = path + L"\\" + name;
  i.m_modified = FILETIME_2021;
  i.m_size = 0x1234;
  return i;
}

// A folder "\x&y" with its own item, a subfolder, a file and a stream of the
// folder.
void fill_set(dolvern_opts& opts) {
  const std::wstring dir = L"\\x&y";
  listing_item own = make_item(LISTING_DIR, DIR_ENTRY, L"x&y", true, dir);
  // make_item would give the key "\x&y\x&y", a child of the folder. The folder's own item needs
  // the folder's path itself, which puts it ahead of its contents in the expected output.
  own.m_key_path = dir;
  opts.m_items.insert(own);
  opts.m_items.insert(make_item(LISTING_DIR, 41, L"sub", true, dir));
  opts.m_items.insert(make_item(LISTING_FILE, 42, L"f|1\n.txt", false, dir));
  listing_item stream = make_item(LISTING_INDEX, DIR_ENTRY, L"x&y:$I30", true, dir);
  // The index belongs to the folder, so its key extends the folder's path with a colon. The
  // expected rows show it after the folder itself and before the children.
  stream.m_key_path = dir + L":$i30";
  opts.m_items.insert(stream);
}

TEST(DirListing, WritersPassSubdirectoriesOnUntilTheLastLevel) {
  for (bool last : {false, true}) {
    dolvern_opts opts;
    fill_set(opts);
    // Decides what happens to "sub": on the last level the writer prints it, otherwise it goes
    // into subdirs for the caller to list next.
    opts.m_last_level = last;
    listing_set subdirs;
    std::ostringstream out;
    write_dir_paths(out, subdirs, opts, L"\\x&y", DIR_ENTRY);
    // The index item gives an empty line; the file sorts before "sub".
    std::string want = "\\x&y\\\n\n\\x&y\\f|1[LF].txt\n";
    if (last) want += "\\x&y\\sub\\\n";
    EXPECT_EQ(out.str(), want) << last;
    // Stops the test before begin() is dereferenced on an empty set.
    ASSERT_EQ(subdirs.size(), last ? 0u : 1u);
    if (!last) {
      // fill_set gave "sub" the path "\x&y". The writer hands it on with its own full path, ready
      // to be used as the next folder to list.
      EXPECT_EQ(subdirs.begin()->m_path, L"\\x&y\\sub");
    }
  }
}

TEST(DirListing, XmlItemsEscapeTheDirectoryOnceAndLeaveZeroTimesEmpty) {
  dolvern_opts opts;
  fill_set(opts);
  // Without the last level "sub" would be passed on through subdirs, and the <directory> element
  // looked for below would not be written.
  opts.m_last_level = 1;
  listing_set subdirs;
  std::ostringstream out;
  write_dir_xml(out, subdirs, opts, L"\\x&y", DIR_ENTRY);
  const std::string xml = out.str();
  EXPECT_NE(xml.find("<directory>\\x&amp;y\\sub\\</directory>"), std::string::npos) << xml;
  EXPECT_NE(
      xml.find("<directory>\\x&amp;y\\</directory>\n<filename>f|1&#10;.txt</filename><dir/><size>00001234</size>"),
      std::string::npos)
      << xml;
  // "&amp;amp;" would mean that a path already escaped went through xml_text a second time.
  EXPECT_EQ(xml.find("&amp;amp;"), std::string::npos);
  // make_item leaves the creation time at zero; the elements are still written, but empty.
  EXPECT_NE(xml.find("<file_create_date></file_create_date><file_create_time></file_create_time>"), std::string::npos);
  EXPECT_NE(xml.find("<file_altered_date>2021-06-01</file_altered_date>"), std::string::npos);
  std::ostringstream empty;
  dolvern_opts none;
  // An empty item set gives a plain line of text instead of XML elements.
  write_dir_xml(empty, subdirs, none, L"\\", 5);
  EXPECT_EQ(empty.str(), "no items in directory\n");
}

TEST(DirListing, CsvRowsMarkLineBreaksAndSplitPaths) {
  dolvern_opts opts;
  fill_set(opts);
  opts.m_last_level = 1;
  opts.m_split_pathfile = true;
  listing_set subdirs;
  std::ostringstream out;
  write_dir_csv(out, subdirs, opts, L"\\x&y", DIR_ENTRY);
  // Splitting at line ends also tests the [LF] mark: a raw line feed from the name "f|1\n.txt"
  // would make five rows of the four items.
  std::vector<std::string> rows = nesk_test::split_lines(out.str());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].compare(0, 4, "type"), 0) << rows[0];  // the listing's header
  rows.erase(rows.begin());
  ASSERT_EQ(rows.size(), 4u) << out.str();
  // With split paths a folder has "." as its name and its full path in the folder column, while
  // the index item leaves that column empty. The bar in the file's name is what forces the quotes
  // in row 2.
  const struct {
    size_t row;
    std::string start;
  } want[] = {
      {0, "dir | . | \\x&y |  | 0x00001234 | 0x00000000 | 0x00000028 | 0x0000 | 0x0003 |  |   | 2021-06-01 |  08:00"},
      {1, "indx | x&y:$I30 |  |  | "},
      {2, "file |\"f|1[LF].txt\"| \\x&y | "},
      {3, "dir | . | \\x&y\\sub | "},
  };
  for (const auto& w : want) EXPECT_EQ(rows[w.row].substr(0, w.start.size()), w.start) << rows[w.row];
  // A row ends with its last cell, as the header does.
  for (const std::string& r : rows) EXPECT_NE(r.substr(r.size() - 3), " | ") << r;
}

// A quoted cell fills its place between two of the separator's own
// characters: its opening quote right after the one before it, its closing
// quote right before the next one, the separator's blanks next to it left
// out. A reader splits at the lone character between the separator's
// blanks (else at the options' separator character); cells that need no
// quotes keep their blanks.
TEST(DirListing, CsvQuotedCellsFillTheirPlaceBetweenTheSeparatorCharacters) {
  // In the first case the separator " | " loses its blank on each side of the quoted cell, giving
  // file |"\d\p|q"| and then the empty link between its two blanks. In the quote case each inner
  // quote is doubled, so the cell ends in three. With a tab as separator a bar in a name needs no
  // quotes, although sep_char is the bar.
  const struct {
    const char* what;
    std::string separator;
    char sep_char;
    bool split;
    std::wstring dir, name, link;
    std::string row;  // the file's row up to its size
  } cases[] = {
      {"separator", " | ", '|', false, L"\\d", L"p|q", L"", "file |\"\\d\\p|q\"|  | 0x00001234 | "},
      {"quote", " | ", '|', false, L"\\d", L"say \"hi\"", L"", "file |\"\\d\\say \"\"hi\"\"\"|  | 0x00001234 | "},
      {"no quotes", " | ", '|', false, L"\\d", L"p;q\nr", L"", "file | \\d\\p;q[LF]r |  | 0x00001234 | "},
      {"link", " | ", '|', false, L"\\d", L"a", L"..\\\"b\"", "file | \\d\\a |\"..\\\"\"b\"\"\"| 0x00001234 | "},
      {"split name", " | ", '|', true, L"\\d", L"p|q", L"", "file |\"p|q\"| \\d |  | 0x00001234 | "},
      {"split folder", " | ", '|', true, L"\\x|y", L"a", L"", "file | a |\"\\x|y\"|  | 0x00001234 | "},
      {"split both", " | ", '|', true, L"\\x|y", L"p|q", L"", "file |\"p|q\"|\"\\x|y\"|  | 0x00001234 | "},
      {"no blanks", "|", '|', false, L"\\d", L"p|q", L"", "file|\"\\d\\p|q\"||0x00001234|"},
      {"tab", "\t", '|', false, L"\\d", L"a\tb", L"", "file\t\"\\d\\a\tb\"\t\t0x00001234\t"},
      {"tab, its own character only", "\t", '|', false, L"\\d", L"p|q", L"", "file\t\\d\\p|q\t\t0x00001234\t"},
      {"semicolon", " ; ", 0, false, L"\\d", L"a; b", L"", "file ;\"\\d\\a; b\";  ; 0x00001234 ; "},
  };
  for (const auto& c : cases) {
    dolvern_opts opts;
    opts.m_separator = c.separator;
    opts.m_sep_char = c.sep_char;
    opts.m_split_pathfile = c.split;
    // The header would otherwise come first, and the output has to begin with the file's row for
    // the prefix comparison.
    opts.m_header_pending = false;
    listing_item file = make_item(LISTING_FILE, 42, c.name, false, c.dir);
    file.m_link = c.link;
    opts.m_items.insert(file);
    listing_set subdirs;
    std::ostringstream out;
    write_dir_csv(out, subdirs, opts, c.dir, DIR_ENTRY);
    EXPECT_EQ(out.str().substr(0, c.row.size()), c.row) << c.what << ": " << out.str();
  }
}

TEST(DirListing, TimeBlocks) {
  listing_item item = make_item(LISTING_FILE, 1, L"n", false, L"\\");
  item.m_created = FILETIME_2021;
  filename_info dos, win;
  // Byte 0x41 of a $FILE_NAME value is the name space: 2 is a DOS name, 1 a Win32 name.
  dos.m_file_name[0x41] = 2;
  put_le64(dos.m_file_name + 0x10, FILETIME_2021 + 10000000);
  // Any creation time other than zero makes this name's times count. The value 1 does so and yet
  // prints as a blank, which is why the created line below is empty.
  put_le64(dos.m_file_name + 0x08, 1);
  win.m_file_name[0x41] = 1;  // no creation time: the DOS name's times count
  item.m_names = {win, dos};
  std::ostringstream out;
  print_si_times(item, out);
  print_fn_times(item, out);
  EXPECT_EQ(out.str(),
            "Standard Info Times:\n"
            "  modified:  2021-06-01 08:00:00.000\n"
            "  accessed:   \n"
            "  created:   2021-06-01 08:00:00.000\n"
            "  mft mod:    \n"
            "Filename Attrib Times:\n"
            "  modified:  2021-06-01 08:00:01.000\n"
            "  accessed:   \n"
            "  created:    \n"
            "  mft mod:    \n");
}

}  // namespace

namespace {

TEST(DirListing, PathNodeSet) {
  // A trailing slash is dropped, and the display name is the last component in lower case with
  // blanks as underscores. A path without a slash has no last component, so both derived fields
  // stay empty.
  const struct {
    const char* in;
    const char* full;
    const char* last;
    const char* display;
  } cases[] = {
      {"/data/My Docs/", "/data/My Docs", "My Docs", "my_docs"},
      {"/Users/bob", "/Users/bob", "bob", "bob"},
      {"plain", "plain", "", ""},
  };
  for (const auto& c : cases) {
    path_node node;
    node.set(c.in);
    EXPECT_EQ(node.m_full_path, c.full) << c.in;
    EXPECT_EQ(node.m_last_component, c.last) << c.in;
    EXPECT_EQ(node.m_display_name, c.display) << c.in;
  }
}

}  // namespace

namespace {

// A folder record for an exported $MFT: its $FILE_NAME under parent and an
// index root that lists child (nothing when child is 0).
std::vector<byte> folder_record(ulong64 entry, const char* name, ulong64 parent, ulong64 child) {
  std::vector<byte> r = crafted::file_record();
  put_le16(&r[0x16], 3);  // in use, a directory
  put_le32(&r[0x2C], uint32(entry));
  crafted::add_attribute(r, crafted::resident(0x10, std_info_value(FILETIME_2021)));
  std::vector<byte> fn = fn_value(name, parent);
  // Offset 56 of the value holds the file attributes; 0x10000000 marks the name as that of a
  // directory.
  put_le32(&fn[56], 0x10000000);
  crafted::add_attribute(r, crafted::resident(0x30, fn));
  std::vector<byte> entries;
  if (child) {
    // The index key is a copy of the child's $FILE_NAME value, so its parent is this folder and
    // its name the "d" that the nested records carry.
    std::vector<byte> key = fn_value("d", entry);
    put_le32(&key[56], 0x10000000);
    // An index entry is a 16-byte header and the key, rounded up to a multiple of 8. For "d" the
    // key has 66 + 2 = 68 bytes, and 84 becomes 88.
    std::vector<byte> e((16 + key.size() + 7) & ~size_t(7), 0);
    // The reference has to carry sequence number 3, the one in the crafted records, to match the
    // child's record.
    put_le64(&e[0], child | 3ull << 48);
    put_le16(&e[8], uint32(e.size()));
    put_le16(&e[10], uint32(key.size()));
    std::memcpy(&e[16], key.data(), key.size());
    entries = e;
  }
  // The list ends with an entry that has no key: 16 bytes long, flag 2 for the last one. A folder
  // without a child has just this entry.
  std::vector<byte> end(16, 0);
  put_le16(&end[8], 16);
  put_le16(&end[12], 2);
  entries.insert(entries.end(), end.begin(), end.end());
  // The index root starts with the indexed type 0x30, the file name collation 1 and the index
  // block size. The index header follows at offset 16, and its offsets and sizes count from there:
  // with one child, 16 + 88 + 16 = 120 bytes, without one 32.
  std::vector<byte> root(32, 0);
  put_le32(&root[0], 0x30);
  put_le32(&root[4], 1);
  put_le32(&root[8], 4096);
  root[12] = 1;
  put_le32(&root[16], 16);
  put_le32(&root[20], uint32(16 + entries.size()));
  put_le32(&root[24], uint32(16 + entries.size()));
  root.insert(root.end(), entries.begin(), entries.end());
  crafted::add_attribute(r, crafted::resident(0x90, root));
  return r;
}

// 1,100 folders nested one in the next, listed from the root without a
// depth limit: the listing stops LISTING_MAX_LEVELS levels down.
TEST(DirListing, NestingDeeperThanTheLevelCapStopsThere) {
  // The number of folders has to stay above LISTING_MAX_LEVELS, or the chain would end before the
  // cap is reached.
  const ulong64 first = 16, folders = 1100;
  std::vector<std::vector<byte>> records(first + folders, std::vector<byte>(1024, 0));
  records[0] = crafted::file_record();
  crafted::add_attribute(records[0], crafted::resident(0x30, fn_value("$MFT", 5)));
  records[5] = folder_record(5, ".", 5, first);
  // Each folder names the one before as its parent and lists the one after. Record 16 has parent 5
  // and child 17, record 17 has parent 16 and child 18, and the last, 1115, has child 0 and so an
  // empty index.
  for (ulong64 i = 0; i < folders; ++i)
    records[first + i] = folder_record(first + i, "d", i ? first + i - 1 : 5, i + 1 < folders ? first + i + 1 : 0);
  const std::string dir = nesk_test::make_temp_dir("deep_listing");
  const std::string path = dir + "/deep.mft";
  {
    // The stream closes at the end of this block, so the data is flushed before the file is opened
    // as a volume.
    std::ofstream mft(path, std::ios::binary);
    for (const std::vector<byte>& r : records) mft.write(reinterpret_cast<const char*>(r.data()), long(r.size()));
  }
  CNtfs* raw = nullptr;
  ASSERT_TRUE(open_ntfs_mft_file(path, raw));
  std::unique_ptr<CNtfs> volume(raw);
  std::ostringstream out;
  dolvern_opts opts;
  opts.m_output = &out;
  opts.m_path_list = 1;
  opts.m_depth = -1;
  opts.m_start_path = L"\\";
  opts.m_start_entry = 5;
  ASSERT_TRUE(run_listing(opts, volume.get()));
  // Each level adds one backslash to a path, so the largest count in a line measures how deep the
  // listing went.
  size_t deepest = 0;
  for (const std::string& line : nesk_test::split_lines(out.str()))
    deepest = std::max<size_t>(deepest, size_t(std::count(line.begin(), line.end(), '\\')));
  EXPECT_EQ(deepest, size_t(LISTING_MAX_LEVELS));
  std::filesystem::remove_all(dir);
}

}  // namespace
