// The timeline CSV and bodyfile entry builders, the copy-out names and the
// refusals of the stream hashing and copy-out, over entries built by hand
// (no volume: a name held by another record cannot be read and is skipped).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk/write_guard.h"
#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "report/copy_folder.h"
#include "report/entry_output.h"
#include "report/timeline_entry.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

// Builds MFT entries and attribute bytes by hand and passes them to the timeline, bodyfile,
// hashing and copy-out functions, then checks the text, counters and files that result. The small
// builders make an entry with known times and names, and writer_ctx runs a record writer on it and
// splits the output into lines. The copy tests work in real temporary folders and must hold the
// copy folder through hold_copy_folder before a copy can succeed. Offsets and lengths in the
// attribute bytes are chosen so that a wrong read shows up as a wrong size, name or refusal.
const ulong64 k_entry = 40;
const ulong64 k_dir = 0x0001000000000030ull;    // entry 0x30, sequence 1
const ulong64 k_other = 0x0001000000000031ull;  // entry 0x31, sequence 1
// 2021-06-01 08:00:00 and one second later, as FILETIMEs.
const ulong64 k_t0 = 132670080000000000ull;
// A FILETIME counts 100 ns units, so ten million of them are one second, enough to differ in the
// bodyfile's whole seconds.
const ulong64 k_t1 = k_t0 + 10000000ull;

// The raw $FILE_NAME value has the parent reference at 0 and four times from 0x08 to 0x20. All
// four get the same time, so a name adds a single $FN row to the timeline. The decoded name and
// the DOS mark are set apart from the raw bytes, which hold neither here.
filename_info name_under(ulong64 parent, const std::wstring& name, ulong64 time, bool dos = false) {
  filename_info fn;
  put_le64(fn.m_file_name, parent);
  for (uint32 off : {0x08u, 0x10u, 0x18u, 0x20u}) put_le64(fn.m_file_name + off, time);
  fn.m_wname = name;
  fn.m_is_dos = dos;
  fn.m_owner = k_entry;
  return fn;
}

// An in-use file with $SI times at k_t0 and no names.
mft_entry_info bare_file(uint32 flags = 1) {
  // The record header's flags are at 0x16: bit 0 is in use, bit 1 is directory. The four $SI times
  // fill the first 32 bytes of the attribute value.
  mft_entry_info e;
  e.m_entry = k_entry;
  put_le16(e.m_header + 0x16, ushort16(flags));
  si_attr_rec si;
  for (uint32 off : {0u, 8u, 16u, 24u}) put_le64(si.m_raw + off, k_t0);
  e.m_std_infos[0] = si;
  return e;
}

// The map's size makes each key new: "0_name", then "1_name". Each parent gets the same path text,
// so a second link under k_other also shows as [root]\dir\. A DOS name adds no path record; it
// relies on a long name under the same parent to bring one.
void add_name(mft_entry_info& e, ulong64 parent, const std::wstring& name, ulong64 time, bool dos = false,
              bool with_parent = true) {
  e.m_file_names[std::to_string(e.m_file_names.size()) + "_name"] = name_under(parent, name, time, dos);
  if (with_parent && !dos) e.m_parent_names[parent] = name_path_rec(parent, L"[root]\\dir\\", name);
  if (!dos) e.m_names_lower[name] = "";
}

// One in-use file "a.txt" in [root]\dir\ whose $FILE_NAME times differ.
mft_entry_info one_name_file(uint32 flags = 1) {
  mft_entry_info e = bare_file(flags);
  add_name(e, k_dir, L"a.txt", k_t1);
  return e;
}

std::vector<std::string> lines_of(const std::string& text) { return nesk_test::split_lines(text); }

std::vector<std::string> fields(const std::string& line, char sep) { return nesk_test::split_fields(line, sep); }

struct writer_ctx {
  mft_entries_ctx ctx;
  writer_ctx() {
    // With no header pending, the first line of output is already a record, so the tests can count
    // lines as rows.
    ctx.m_header_pending = false;
    ctx.m_progress = false;
    ctx.m_separator = ",";
    ctx.m_sep_char = ',';
    ctx.m_sep_replacement = ' ';
  }
  // The entry is taken by non-const reference because a writer may change it: an entry without
  // names gets a stub that stays.
  std::vector<std::string> l2t(mft_entry_info& e) {
    std::ostringstream out;
    write_l2t_record(e, out, ctx);
    return lines_of(out.str());
  }
  std::vector<std::string> body(mft_entry_info& e, const data_attr_rec* stream = nullptr) {
    std::ostringstream out;
    write_bodyfile_record(e, out, ctx, stream);
    return lines_of(out.str());
  }
};

// Timeline columns: 6 type, 9 short, 10 desc, 13 inode, 14 notes.
struct l2t_row {
  std::string type, short_name, desc, inode, notes;
};
// A line of the wrong width is reported and left out, so the fixed indexes stay in range. The
// callers' row counts then show the loss as well.
std::vector<l2t_row> l2t_rows(const std::vector<std::string>& lines) {
  std::vector<l2t_row> rows;
  for (const std::string& l : lines) {
    const std::vector<std::string> f = fields(l, ',');
    EXPECT_EQ(f.size(), 17u) << l;
    if (f.size() == 17) rows.push_back({f[6], f[9], f[10], f[13], f[14]});
  }
  return rows;
}

TEST(TimelineEntry, NotesPrefixByRecordState) {
  const struct {
    uint32 flags;
    const char* notes;
  } cases[] = {
      {1, "file"},
      {3, "dir"},
      {0, "deleted"},
      {2, "deleted (dir)"},
  };
  for (const auto& c : cases) {
    writer_ctx w;
    mft_entry_info e = one_name_file(c.flags);
    const std::vector<l2t_row> rows = l2t_rows(w.l2t(e));
    // The four equal $SI times fold into one row, as do the four equal $FN times one second later.
    ASSERT_EQ(rows.size(), 2u) << c.flags;  // one $SI instant, one $FN instant
    for (const l2t_row& r : rows) {
      EXPECT_EQ(r.notes, c.notes) << c.flags;
      EXPECT_EQ(r.desc, "[root]\\dir\\a.txt");
      // The timeline's inode is eight hex digits: entry 40 is 0x00000028. The bodyfile writes the
      // same entry as "40".
      EXPECT_EQ(r.inode, "0x00000028");
    }
    EXPECT_EQ(rows[0].type.rfind("$SI:", 0), 0u);
    EXPECT_EQ(rows[1].type.rfind("$FN:", 0), 0u);
  }
}

// Each name brings its own $SI row followed by its $FN row, so two names give four rows. A parent
// without a path record falls back to "[root]/" with a forward slash, and a hidden DOS name loses
// both of its rows.
TEST(TimelineEntry, NamesAndTheirRows) {
  struct row_case {
    const char* what;
    std::function<void(mft_entry_info&)> build;
    bool hide_dos;
    std::vector<std::string> descs;  // desc of each row, in order
    std::string note;                // in every row's notes
  };
  const row_case cases[] = {
      {"hard link in two folders",
       [](mft_entry_info& e) {
         add_name(e, k_dir, L"a.txt", k_t1);
         add_name(e, k_other, L"b.txt", k_t1);
       },
       false,
       {"[root]\\dir\\a.txt", "[root]\\dir\\a.txt", "[root]\\dir\\b.txt", "[root]\\dir\\b.txt"},
       "multinames [2]; multiroots [2]"},
      {"parent without a path record",
       [](mft_entry_info& e) { add_name(e, k_dir, L"a.txt", k_t1, false, false); },
       false,
       {"[root]/a.txt", "[root]/a.txt"},
       "file"},
      {"DOS name hidden",
       [](mft_entry_info& e) {
         // Both names share one parent. With DOS names hidden, only the long name's two rows are
         // left.
         add_name(e, k_dir, L"LONGNAME.TXT", k_t1);
         add_name(e, k_dir, L"LONGNA~1.TXT", k_t1, true);
       },
       true,
       {"[root]\\dir\\LONGNAME.TXT", "[root]\\dir\\LONGNAME.TXT"},
       "file"},
      {"DOS name shown",
       [](mft_entry_info& e) {
         // The DOS name goes in first, so its rows come first, yet it prints with the full path
         // because the long name added after it supplies the parent's record.
         add_name(e, k_dir, L"LONGNA~1.TXT", k_t1, true);
         add_name(e, k_dir, L"LONGNAME.TXT", k_t1);
       },
       false,
       {"[root]\\dir\\LONGNA~1.TXT", "[root]\\dir\\LONGNA~1.TXT", "[root]\\dir\\LONGNAME.TXT",
        "[root]\\dir\\LONGNAME.TXT"},
       "file"},
      {"no file name at all", [](mft_entry_info&) {}, false, {""}, ""},
  };
  for (const row_case& c : cases) {
    writer_ctx w;
    w.ctx.m_hide_dos_fn_times = c.hide_dos;
    mft_entry_info e = bare_file();
    c.build(e);
    const std::vector<l2t_row> rows = l2t_rows(w.l2t(e));
    std::vector<std::string> descs;
    for (const l2t_row& r : rows) {
      descs.push_back(r.desc);
      EXPECT_NE(r.notes.find(c.note), std::string::npos) << c.what << ": " << r.notes;
    }
    EXPECT_EQ(descs, c.descs) << c.what;
  }
  // The DOS name's rows carry its marks.
  writer_ctx w;
  mft_entry_info e = bare_file();
  add_name(e, k_dir, L"LONGNA~1.TXT", k_t1, true);
  // The first row holds the $SI times, so the 8.3 mark is looked for on the second, in both the
  // type and the notes.
  const std::vector<l2t_row> rows = l2t_rows(w.l2t(e));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].type.rfind("$FN8.3:", 0), 0u);
  EXPECT_EQ(rows[1].notes, "file; FN8.3");
}

TEST(TimelineEntry, NoNameStubStaysInTheEntry) {
  writer_ctx w;
  mft_entry_info e = bare_file();
  const std::vector<l2t_row> rows = l2t_rows(w.l2t(e));
  // There is no $FILE_NAME to take times from, so only the $SI row is written.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type.rfind("$SI:", 0), 0u);
  EXPECT_EQ(rows[0].notes, "");
  ASSERT_EQ(e.m_file_names.count("stub"), 1u);
  EXPECT_EQ(e.m_file_names["stub"].m_wname, L"<no filename attribute>");
  // The stub's parent is the all-ones reference, the key under which its "<no path>" record is
  // kept.
  ASSERT_EQ(e.m_parent_names.count(~0ull), 1u);
  EXPECT_EQ(e.m_parent_names[~0ull].m_path, L"<no path>");
  // A second builder still writes the entry in no-name mode.
  EXPECT_EQ(w.body(e), std::vector<std::string>{"0|<no filename attribute> (SI times)|40||0|0|0|1622534400|1622534400|"
                                                "1622534400|1622534400"});
}

// The desc column is the UTF-8 of the parent's path and the name joined:
// half a surrogate pair at the path's end pairs with the name's first unit,
// and a value no UTF-8 holds ends the text there. Successive names under
// one path reuse its text, so each case runs twice.
TEST(TimelineEntry, DescIsThePathAndNameConvertedAsOne) {
  // D83D and DE00 form U+1F600, whose UTF-8 is F0 9F 98 80; converting path and name separately
  // would never produce those four bytes. The 0x110000 cases need a wchar_t of 32 bits.
  const struct {
    const char* what;
    std::wstring path, name;
    std::string desc;
  } cases[] = {
      {"plain", L"[root]\\d\\", L"a.txt", "[root]\\d\\a.txt"},
      {"accents", L"[root]\\\u00e9t\u00e9\\", L"\u00fc.txt", "[root]\\\xc3\xa9t\xc3\xa9\\\xc3\xbc.txt"},
      {"pair split at the join", std::wstring(L"[root]\\x") + wchar_t(0xD83D), std::wstring(1, wchar_t(0xDE00)) + L"y",
       "[root]\\x\xf0\x9f\x98\x80y"},
      {"lone high surrogate at the end", std::wstring(L"[root]\\") + wchar_t(0xD83D), L"z", "[root]\\\xed\xa0\xbdz"},
      {"value past U+10FFFF in the path", std::wstring(L"[root]\\") + wchar_t(0x110000) + L"\\", L"a.txt", "[root]\\"},
      {"value past U+10FFFF in the name", L"[root]\\d\\", std::wstring(L"a") + wchar_t(0x110000) + L"b",
       "[root]\\d\\a"},
  };
  for (const auto& c : cases)
    for (int round = 0; round < 2; ++round) {
      writer_ctx w;
      mft_entry_info e = bare_file();
      // The maps are filled directly, not through add_name, because that would give every parent
      // the path [root]\dir\.
      e.m_file_names["0_name"] = name_under(k_dir, c.name, k_t0);
      e.m_parent_names[k_dir] = name_path_rec(k_dir, c.path, c.name);
      const std::vector<l2t_row> rows = l2t_rows(w.l2t(e));
      ASSERT_EQ(rows.size(), 2u) << c.what;
      EXPECT_EQ(rows[0].desc, c.desc) << c.what;
      EXPECT_EQ(rows[1].desc, c.desc) << c.what;
      // The short column is the name converted by itself, so in the split-pair case it holds the
      // lone low half while desc holds the joined character.
      EXPECT_EQ(rows[0].short_name, wide_to_utf8(c.name)) << c.what;
    }
}

TEST(TimelineEntry, NothingForExtensionRecordOrWithoutStandardInformation) {
  writer_ctx w;
  mft_entry_info ext = one_name_file();
  ext.m_is_extension = true;
  mft_entry_info no_si = one_name_file();
  no_si.m_std_infos.clear();
  // Both entries still have a name with times, so the empty output comes from the extension mark
  // in one and from the missing $STANDARD_INFORMATION in the other.
  for (mft_entry_info* e : {&ext, &no_si}) {
    EXPECT_TRUE(w.l2t(*e).empty());
    EXPECT_TRUE(w.body(*e).empty());
  }
}

// A label is added only for the key ZoneId with a value that has one: "3" becomes "3 [internet]",
// while "5", "x" and a HostUrl of "3" stay as they are.
TEST(TimelineEntry, ZoneInfoPairs) {
  const struct {
    const char* key;
    const char* value;
    const char* text;
  } cases[] = {
      {"ZoneId", "3", "'ZoneId':'3 [internet]'"},
      {"ZoneId", "0", "'ZoneId':'0 [local machine]'"},
      {"ZoneId", "4", "'ZoneId':'4 [untrusted]'"},
      {"ZoneId", "5", "'ZoneId':'5'"},
      {"ZoneId", "x", "'ZoneId':'x'"},
      {"HostUrl", "3", "'HostUrl':'3'"},
  };
  for (const auto& c : cases) {
    mft_entry_info e = one_name_file();
    e.m_zone_info[c.key] = c.value;
    EXPECT_EQ(zone_info_pairs(e), c.text);
    writer_ctx w;
    // The same pair text must appear in the timeline notes, after the record's state and inside
    // the braces, on the $SI and $FN rows alike.
    for (const l2t_row& r : l2t_rows(w.l2t(e)))
      EXPECT_EQ(r.notes, std::string("file; ZoneInfo {") + c.text + "}") << c.value;
  }
}

// Unequal times give two lines, $SI first; equal ones give a single line. Without a path record
// the bodyfile prints the bare name, unlike the timeline's "[root]/a.txt". The blank before
// "deleted" is part of the expected text.
TEST(BodyfileEntry, LinesByTimesAndState) {
  const struct {
    const char* what;
    uint32 flags;
    ulong64 fn_time;
    bool with_parent;
    std::vector<std::string> names;
  } cases[] = {
      {"times differ", 1, k_t1, true, {"[root]\\dir\\a.txt (file; SI times)", "[root]\\dir\\a.txt (file; FN times)"}},
      {"times agree", 1, k_t0, true, {"[root]\\dir\\a.txt (file; SI & FN times match)"}},
      {"deleted file", 0, k_t0, true, {"[root]\\dir\\a.txt ( deleted; SI & FN times match)"}},
      {"deleted directory", 2, k_t0, true, {"[root]\\dir\\a.txt ( deleted; dir; SI & FN times match)"}},
      {"no path record", 1, k_t0, false, {"a.txt (file; SI & FN times match)"}},
  };
  for (const auto& c : cases) {
    writer_ctx w;
    mft_entry_info e = bare_file(c.flags);
    add_name(e, k_dir, L"a.txt", c.fn_time, false, c.with_parent);
    std::vector<std::string> names;
    for (const std::string& l : w.body(e)) {
      const std::vector<std::string> f = fields(l, '|');
      ASSERT_EQ(f.size(), 11u) << l;
      names.push_back(f[1]);
      EXPECT_EQ(f[2], "40");
    }
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(BodyfileEntry, StreamNameAndSizeFromTheAttribute) {
  // A non-resident named $DATA copy of exactly 0x40 bytes: data size below
  // the initialized size, which wins.
  data_attr_rec big;
  // The type is at 0, the length at 4 and the non-resident flag at 8. The data size at 0x30 is 100
  // and the initialized size at 0x38 is 300, so 300 is expected. The second field ends exactly at
  // 0x40, the last byte there is.
  big.raw.assign(0x40, 0);
  put_le32(&big.raw[0], 0x80);
  put_le32(&big.raw[4], 0x40);
  big.raw[8] = 1;
  put_le64(&big.raw[0x30], 100);
  put_le64(&big.raw[0x38], 300);
  big.name = L"big";
  big.label = "ads";
  // A resident one: the value length.
  data_attr_rec small;
  // A resident header is 0x18 bytes with the value length at 0x10. Only the length is set to 7; no
  // value bytes follow, and the size must come from the header alone.
  small.raw.assign(0x18, 0);
  put_le32(&small.raw[0], 0x80);
  put_le32(&small.raw[0x10], 7);
  small.label = "unnamed data";
  const struct {
    const data_attr_rec* stream;
    const char* name;
    const char* size;
  } cases[] = {
      {&big, "[root]\\dir\\a.txt:big (file; SI & FN times match)", "300"},
      {&small, "[root]\\dir\\a.txt (file; SI & FN times match)", "7"},
      {nullptr, "[root]\\dir\\a.txt (file; SI & FN times match)", "0"},
  };
  for (const auto& c : cases) {
    writer_ctx w;
    mft_entry_info e = bare_file();
    add_name(e, k_dir, L"a.txt", k_t0);
    const std::vector<std::string> lines = w.body(e, c.stream);
    // The $FILE_NAME times equal the $SI times here, which is why each stream gives one line.
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string> f = fields(lines[0], '|');
    EXPECT_EQ(f[1], c.name);
    EXPECT_EQ(f[6], c.size);
  }
}

TEST(BodyfileEntry, TruncatedAttributeGivesNoSizeAndNoDigest) {
  // An attribute copy cut before its size fields: exact-size buffer.
  data_attr_rec cut;
  // Twelve bytes reach past the non-resident flag at 8 but not to the sizes at 0x30, so a writer
  // that did not check the length would read beyond the buffer.
  cut.raw.assign(0x0C, 0);
  put_le32(&cut.raw[0], 0x80);
  cut.raw[8] = 1;
  cut.label = "unnamed data";
  writer_ctx w;
  // Hashing is switched on, so the "0" in the digest column means that no digest could be made,
  // not that none was asked for.
  w.ctx.m_hash_md5 = true;
  mft_entry_info e = bare_file();
  add_name(e, k_dir, L"a.txt", k_t0);
  const std::vector<std::string> lines = w.body(e, &cut);
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<std::string> f = fields(lines[0], '|');
  EXPECT_EQ(f[0], "0");
  EXPECT_EQ(f[6], "0");
  EXPECT_TRUE(w.ctx.m_current_name.empty());
}

TEST(CopyOutName, ComponentsStayOneSafeName) {
  const std::wstring long_name(300, L'L');
  // Separators and control characters each become one '_'. The names "." and ".." have their dots
  // replaced because they mean the folder itself and its parent, whereas "..." is an ordinary name
  // and stays. The lengths given to wstring keep the embedded NUL in the text.
  const struct {
    std::wstring text;
    std::string suffix;
    std::string want;
  } cases[] = {
      {L"plain.txt", ".bin", "plain.txt.bin"},
      {L"a/b", "", "a_b"},
      {L"a\\b", "", "a_b"},
      {std::wstring(L"x\x01y", 3), "", "x_y"},
      {std::wstring(L"n\0l", 3), "", "n_l"},
      {L"..", "", "__"},
      {L".", "", "_"},
      {L"", "", "_"},
      {L"...", ".bin", "....bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy_name_component(c.text, c.suffix), c.want);

  const std::string cut = copy_name_component(long_name, ".bin");
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".bin");
  // The cut name ends in '~', eight more characters and the four of ".bin", which puts the '~' 13
  // from the end.
  EXPECT_EQ(cut[cut.size() - 13], '~');
  // Two long names that differ only past the cut stay apart.
  EXPECT_NE(cut, copy_name_component(long_name + L"x", ".bin"));
  // A cut never splits a character: 200 three-byte characters.
  const std::string wide_cut = copy_name_component(std::wstring(200, L'\u540D'), "");
  EXPECT_LE(wide_cut.size(), 255u);
  // Nine bytes are the '~' and the eight characters after it; what is left must be whole
  // three-byte characters. At most 82 of them fit: 246 + 9 = 255.
  EXPECT_EQ((wide_cut.size() - 9) % 3, 0u);
}

TEST(CopyOut, RefusesMissingOrEmptyStreams) {
  const std::string dir = nesk_test::make_temp_dir("copy_refusal");
  mft_entries_ctx ctx;
  ctx.m_progress = false;
  ctx.m_copy_folder = std::wstring(dir.begin(), dir.end());
  ctx.m_copy_enabled = true;
  const write_guard guard;
  ctx.m_output_guard = &guard;
  held_place place;
  std::string why;
  int error = 0;
  // Must come before any copy, since it opens the folder that copies are made in.
  ASSERT_TRUE(hold_copy_folder(ctx, place, guard, why, error)) << why;
  // An open source, so that only the checks refuse: a resident stream is
  // read from its own copy.
  ctx.m_mft_fileio = new uni::fileio(byte_array(1024, 0), false);
  mft_entry_info e = one_name_file();
  // Points into the entry's own map, so e must outlive every use of si.
  const si_attr_rec* si = &e.m_std_infos.begin()->second;

  // Exact-size attribute copies.
  data_attr_rec empty;
  data_attr_rec zero_resident;
  zero_resident.raw.assign(0x18, 0);
  put_le32(&zero_resident.raw[0], 0x80);
  zero_resident.label = "unnamed data";
  data_attr_rec zero_allocated;
  // The allocated size at 0x28 is left zero, though the header is long enough to hold all the size
  // fields.
  zero_allocated.raw.assign(0x40, 0);
  put_le32(&zero_allocated.raw[0], 0x80);
  zero_allocated.raw[8] = 1;
  data_attr_rec short_header;  // the value length lies past the copy
  // The copy ends at 0x10, exactly where the four bytes of the value length would begin.
  short_header.raw.assign(0x10, 0);
  put_le32(&short_header.raw[0], 0x80);
  // Given a value length of 8, so that it is not turned away for being empty like the attribute it
  // was copied from.
  data_attr_rec index_root = zero_resident;  // not $DATA: never hashed
  put_le32(&index_root.raw[0], 0x90);
  put_le32(&index_root.raw[0x10], 8);

  const struct {
    const char* what;
    const si_attr_rec* si;
    const data_attr_rec* stream;
  } cases[] = {
      {"no $STANDARD_INFORMATION", nullptr, &zero_resident},
      {"no stream", si, nullptr},
      {"no raw bytes", si, &empty},
      {"resident of length 0", si, &zero_resident},
      {"allocated size 0", si, &zero_allocated},
      {"header cut before the length", si, &short_header},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(hash_data_stream(e, ctx, c.si, c.stream)) << c.what;
    copy_outcome outcome;
    EXPECT_FALSE(copy_stream_to_results(e, ctx, c.si, c.stream, outcome)) << c.what;
    // Nothing to copy is no failure.
    EXPECT_EQ(outcome.why, "") << c.what;
  }
  EXPECT_EQ(ctx.m_copies_failed, 0u);
  EXPECT_FALSE(hash_data_stream(e, ctx, si, &index_root));
  // A resident stream with a value is copied: the refusals above are the
  // checks', not the source's.
  data_attr_rec value = zero_resident;
  // The value starts at 0x18, right after the header, and is three bytes long: 'a' and two zeros.
  // The buffer runs on to 0x20, so a copy that took the whole rest would be eight bytes and fail
  // the comparison.
  value.raw.resize(0x20);
  put_le32(&value.raw[0x10], 3);
  put_le16(&value.raw[0x14], 0x18);
  value.raw[0x18] = 'a';
  // Goes in as the wanted name and comes back as the path of the finished copy, which the lines
  // below read and unlink.
  ctx.m_current_name = L"v.txt";
  copy_outcome outcome;
  ASSERT_TRUE(copy_stream_to_results(e, ctx, si, &value, outcome));
  EXPECT_TRUE(outcome.made);
  EXPECT_EQ(ctx.m_copies_written, 1u);
  EXPECT_EQ(nesk_test::file_contents(wide_to_utf8(ctx.m_current_name)), std::string("a\0\0", 3));
  EXPECT_EQ(::unlink(wide_to_utf8(ctx.m_current_name).c_str()), 0);
  // The deeper folder goes first, because rmdir refuses a folder that still holds anything.
  for (const char* sub : {"/valid/catchall", "/valid"}) EXPECT_EQ(::rmdir((dir + sub).c_str()), 0) << sub;
  // Nothing was left in the results folder, not even a temporary file.
  EXPECT_EQ(::rmdir(dir.c_str()), 0);
}

// A temporary copy is taken back only while its name is still the file
// made: a file put in its place stays.
TEST(CopyOut, ATemporaryCopyTakesBackOnlyTheFileItMade) {
  const std::string dir = nesk_test::make_temp_dir("copy_temp_back");
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const write_guard guard;
  // Kept outside the block because temp is gone by the time the name is checked.
  std::string swapped_name;
  {
    copy_temp_file temp;
    int error = 0;
    ASSERT_TRUE(open_copy_temp_file(temp, folder, &guard, error)) << error;
    swapped_name = temp.name;
    std::ofstream(dir + "/other") << "not the copy";
    // The rename puts another file under the temporary's name, so the name still exists but no
    // longer leads to the file that temp made. The check happens when temp is destroyed at the end
    // of this block.
    ASSERT_EQ(::rename((dir + "/other").c_str(), (dir + "/" + temp.name).c_str()), 0);
  }
  EXPECT_EQ(nesk_test::file_contents(dir + "/" + swapped_name), "not the copy");
  {
    // The ordinary case: nothing touches the name, so leaving the block must remove the file. The
    // tree below then holds only the swapped one.
    copy_temp_file temp;
    int error = 0;
    ASSERT_TRUE(open_copy_temp_file(temp, folder, &guard, error)) << error;
  }
  const std::vector<std::string> left = {"/" + swapped_name};
  EXPECT_EQ(nesk_test::tree_of(dir), left);
  ::close(folder);
}

// The copy folder is opened one way, before any copy: its place held and
// asked of the guard before anything is made. A copy asked before then
// fails and makes nothing; a place the guard refuses makes nothing.
TEST(CopyOut, TheCopyFolderIsMadeOnlyWhereTheGuardAllowsAndBeforeAnyCopy) {
  const std::string top = nesk_test::make_temp_dir("copy_folder_road");
  // Only evidence is created; R is left for hold_copy_folder to make, so its absence from the tree
  // shows that nothing was written.
  const std::string evidence = top + "/evidence", copies = evidence + "/R";
  ASSERT_EQ(::mkdir(evidence.c_str(), 0755), 0);
  // A guard that lets no name be made in any folder.
  struct refusing_guard : write_guard {
    // Ignores the folder it is handed and always refuses, filling in the text that the caller is
    // expected to pass on as its reason.
    bool allows_folder(int, const std::string& what, std::string& refusal) const override {
      refusal = what + " takes nothing here";
      return false;
    }
  } refusing;
  mft_entries_ctx ctx;
  ctx.m_progress = false;
  ctx.m_copy_folder = std::wstring(copies.begin(), copies.end());
  ctx.m_copy_enabled = true;
  ctx.m_output_guard = &refusing;
  ctx.m_mft_fileio = new uni::fileio(byte_array(1024, 0), false);
  mft_entry_info e = one_name_file();
  const si_attr_rec* si = &e.m_std_infos.begin()->second;
  data_attr_rec value;  // resident, 3 bytes: "a\0\0"
  value.raw.assign(0x20, 0);
  put_le32(&value.raw[0], 0x80);
  put_le32(&value.raw[0x10], 3);
  put_le16(&value.raw[0x14], 0x18);
  value.raw[0x18] = 'a';
  value.label = "unnamed data";
  const std::vector<std::string> before = {"/evidence"};

  ctx.m_current_name = L"v.txt";
  copy_outcome outcome;
  // No copy folder is held yet, so the copy fails with EBADF. Unlike an empty stream, this counts
  // as a failed copy and leaves a reason in outcome.
  EXPECT_FALSE(copy_stream_to_results(e, ctx, si, &value, outcome));
  EXPECT_EQ(outcome.why, std::strerror(EBADF));
  EXPECT_EQ(ctx.m_copies_failed, 1u);
  EXPECT_EQ(nesk_test::tree_of(top), before);

  held_place refused;
  std::string why;
  // Starts at -1 so that the 0 checked below must have been set by the call. A refusal by the
  // guard is no system error: its reason is in why.
  int error = -1;
  EXPECT_FALSE(hold_copy_folder(ctx, refused, refusing, why, error));
  EXPECT_EQ(error, 0);
  EXPECT_NE(why.find(" takes nothing here"), std::string::npos) << why;
  EXPECT_EQ(ctx.m_copy_folder_fd, -1);
  EXPECT_EQ(nesk_test::tree_of(top), before);

  const write_guard allowing;
  // The context and the hold_copy_folder call below must be given the same guard, so the refusing
  // one is replaced in both.
  ctx.m_output_guard = &allowing;
  held_place allowed;
  ASSERT_TRUE(hold_copy_folder(ctx, allowed, allowing, why, error)) << why;
  EXPECT_GE(ctx.m_copy_folder_fd, 0);
  // The name is set again, since this field is changed by a copy and is not to be relied on after
  // an earlier attempt.
  ctx.m_current_name = L"v.txt";
  ASSERT_TRUE(copy_stream_to_results(e, ctx, si, &value, outcome));
  EXPECT_TRUE(outcome.made);
  EXPECT_EQ(nesk_test::file_contents(wide_to_utf8(ctx.m_current_name)), std::string("a\0\0", 3));
  // The finished path must begin with the folder asked for, which shows that R and its subfolders
  // were made by the allowed call.
  EXPECT_EQ(wide_to_utf8(ctx.m_current_name).rfind(copies + "/valid/catchall/", 0), 0u);
}

}  // namespace
