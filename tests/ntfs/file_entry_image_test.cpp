// File entries of the feature image against The Sleuth Kit: names and
// parents, flags, $STANDARD_INFORMATION times and stream names of every
// sampled in-use record (istat), directories (fls), the reparse targets, the
// 201 names of one file, the same entries from the exported $MFT, and the
// free entries (ils -A).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

using nesk_test::image_path;
using nesk_test::split_lines;
using ntfs_image::istat_time;
using ntfs_image::UNIX_EPOCH_FILETIME;

namespace {

// What istat shows of a record.
struct tsk_entry {
  // Set by either of istat's two allocated headings, compared as whole lines, so an unallocated
  // record leaves it false.
  bool allocated = false;
  bool directory = false;
  // A multiset keeps equal pairs apart, so a name repeated under one parent has to appear equally
  // often on both sides of a comparison.
  std::multiset<std::pair<ulong64, std::string>> names;  // (parent, name)
  ulong64 si[4] = {0, 0, 0, 0};                          // create, modify, MFT change, access
  // Starts true and is cleared by the first time that istat_time cannot read, so a record without
  // time lines still counts as parsed.
  bool si_parsed = true;
  // Named $DATA streams, each name once however many lines show it.
  std::set<std::string> streams;
};

// Walks the text once, keeping two pieces of state between lines: the section, held as the first
// three characters of the last heading seen ("$ST", "$FI" or "Att"), and the last file name. The
// same label can occur under several headings, so a line is read according to the section it
// stands in.
tsk_entry parse_istat(const std::string& text) {
  tsk_entry t;
  std::string section, name;
  for (const std::string& line : split_lines(text)) {
    if (line == "Allocated File" || line == "Allocated Directory") t.allocated = true;
    if (line == "Allocated Directory") t.directory = true;
    if (line.rfind("$STANDARD_INFORMATION Attribute", 0) == 0 || line.rfind("$FILE_NAME Attribute", 0) == 0 ||
        line.rfind("Attributes:", 0) == 0)
      section = line.substr(0, 3);
    // The separator is two characters long, so a value starts at tab + 2: for "Created:\t..." the
    // key ends at 7 and the value begins at 9.
    const size_t tab = line.find(":\t");
    if (section == "$ST" && tab != std::string::npos) {
      const std::string key = line.substr(0, tab);
      // The slots follow the order of m_si_times, which the record test compares index by index.
      // Other labels get -1.
      const int slot = key == "Created"         ? 0
                       : key == "File Modified" ? 1
                       : key == "MFT Modified"  ? 2
                       : key == "Accessed"      ? 3
                                                : -1;
      // The slot test has to come first: it keeps -1 from being used as an index into si.
      if (slot >= 0 && !istat_time(line.substr(tab + 2), t.si[slot])) t.si_parsed = false;
    }
    // Held until the parent line arrives, because the pair is stored there; this relies on istat
    // printing the name before the parent.
    if (section == "$FI" && line.rfind("Name: ", 0) == 0) name = line.substr(6);
    // The prefix is 18 characters long, and stoull stops at the first non-digit, so whatever
    // follows the entry number on the line is ignored.
    if (section == "$FI" && line.rfind("Parent MFT Entry: ", 0) == 0)
      t.names.emplace(std::stoull(line.substr(18)), name);
    if (section == "Att" && line.rfind("Type: $DATA (", 0) == 0) {
      // The name runs from six characters past the start of "Name: " to the next three blanks. If
      // no such blanks follow, the count is larger than the line and substr takes the rest of it.
      const size_t at = line.find("Name: ");
      const size_t end = line.find("   ", at);
      const std::string stream = line.substr(at + 6, end - at - 6);
      // istat shows N/A for the unnamed stream, which is the file's ordinary content and is not
      // listed in m_streams either.
      if (stream != "N/A") t.streams.insert(stream);
    }
  }
  return t;
}

// Takes ownership of the volume that the open call hands back through a raw pointer. A failed open
// gives null, which callers assert on before using it.
std::unique_ptr<CNtfs> open_image(const std::string& name) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(name)), 0, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

// Every $FILE_NAME of an entry, DOS names included, as (parent, name).
std::multiset<std::pair<ulong64, std::string>> all_names(CNtfs& v, ulong64 n, bool& any_dos) {
  std::multiset<std::pair<ulong64, std::string>> out;
  byte_array rec;
  ulong64 pos;
  dir_entry_map names;
  any_dos = false;
  // The record must be read first, since the names are collected from its bytes. If either step
  // fails the result is empty and any_dos stays false.
  if (!v.read_file_record(n, rec, pos) ||
      !v.collect_file_names(names, n, rec.data(), uint32(rec.size()), true, name_folder()))
    return out;
  for (const auto& kv : names) {
    // A file reference holds the record number in its low 48 bits and a sequence number in the
    // high 16. The mask turns 0x0002000000000005 into 5, the form istat prints as the parent
    // entry.
    out.emplace(kv.second.m_parent & 0xFFFFFFFFFFFFull, wide_to_utf8(kv.second.m_wname));
    any_dos |= kv.second.m_is_dos != 0;
  }
  return out;
}

// The first attribute list found decides. An unreadable record and one without a list both give
// false, so callers treat them like a resident list.
bool non_resident_list(CNtfs& v, ulong64 n) {
  byte_array rec;
  ulong64 pos;
  if (!v.read_file_record(n, rec, pos)) return false;
  for (attribute_iter it(rec.data(), uint32(rec.size())); it.valid(); it.next())
    if (it->m_type == ATTR_ATTRIBUTE_LIST) return it->m_non_resident;
  return false;
}

}  // namespace

// Works in two passes: the sampled in-use entries are gathered first, then istat's output is
// fetched for the whole set and compared record by record.
TEST(FileEntryImage, EveryInUseRecordMatchesIstat) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  const std::string img = image_path("feature.img");
  std::map<ulong64, file_entry_info> infos;
  for (ulong64 n = 0; n < v->get_record_count(); ++n) {
    file_entry_info info;
    if (ntfs_image::istat_sampled(n) && v->read_file_info(n, info, name_folder()) && !info.m_is_deleted)
      infos.emplace(n, info);
  }
  // Without a lower bound the comparison loop would pass on an empty map.
  ASSERT_GT(infos.size(), 400u);
  std::vector<ulong64> wanted;
  // The map yields ascending record numbers, and outputs[i] is taken to belong to wanted[i], so
  // this order must not change between the two uses.
  for (const auto& kv : infos) wanted.push_back(kv.first);
  const std::vector<std::string> outputs = ntfs_image::istat_outputs(img, wanted);
  size_t with_streams = 0;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const ulong64 n = wanted[i];
    const file_entry_info& info = infos[n];
    const tsk_entry t = parse_istat(outputs[i]);
    SCOPED_TRACE("record " + std::to_string(n));
    EXPECT_TRUE(t.allocated);
    // Every $FILE_NAME with all; the long names are those without the DOS ones.
    bool any_dos = false;
    // This call also sets any_dos, which the stricter check further down depends on.
    EXPECT_EQ(t.names, all_names(*v, n, any_dos));
    std::multiset<std::pair<ulong64, std::string>> longs;
    for (const filename_info& f : info.m_names) {
      EXPECT_EQ(0, f.m_is_dos);
      // The raw $FILE_NAME value begins with the parent reference, so its first eight bytes are
      // masked to the record number as in all_names.
      longs.emplace(le64_at(f.m_file_name) & 0xFFFFFFFFFFFFull, wide_to_utf8(f.m_wname));
    }
    // std::includes needs sorted ranges, which multisets provide, and it respects repeated pairs.
    // Names that are DOS-only may be missing from longs, so a subset is the most that holds for
    // every record.
    EXPECT_TRUE(std::includes(t.names.begin(), t.names.end(), longs.begin(), longs.end()));
    if (!any_dos) {
      EXPECT_EQ(t.names, longs);
    }
    if (!info.m_names.empty()) {
      EXPECT_EQ(info.m_first_name, info.m_names[0].m_wname);
    }
    EXPECT_EQ(t.directory, bool(info.m_is_dir));
    ASSERT_TRUE(t.si_parsed);
    // istat shows times before 1970 wrapped around.
    for (int k = 0; k < 4; ++k)
      if (info.m_si_times[k] >= UNIX_EPOCH_FILETIME) {
        EXPECT_EQ(t.si[k], info.m_si_times[k]) << k;
      }
    std::set<std::string> streams;
    for (const std::wstring& s : info.m_streams) streams.insert(wide_to_utf8(s));
    EXPECT_EQ(t.streams, streams);
    EXPECT_EQ(!streams.empty(), bool(info.m_has_streams));
    with_streams += !streams.empty();
  }
  EXPECT_GT(with_streams, 2u);
}

// Reads each link twice, by record number and from record bytes already in memory, so that the two
// ways of filling an entry must agree on the target.
TEST(FileEntryImage, ReparseTargetsThroughBothFillPaths) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  const std::pair<ulong64, const char*> cases[] = {
      {804, "C:\\Users\\alice"}, {807, "C:\\Windows"}, {810, "..\\Users\\alice\\Documents\\hello.txt"}};
  for (const auto& c : cases) {
    file_entry_info info;
    ASSERT_TRUE(v->read_file_info(c.first, info, name_folder()));
    EXPECT_EQ(1, info.m_is_reparse);
    EXPECT_EQ(c.second, info.m_link_target);
    byte_array rec;
    ulong64 pos;
    ASSERT_TRUE(v->read_file_record(c.first, rec, pos));
    file_entry_info filled;
    ASSERT_TRUE(fill_file_entry_from_record(*v, rec.data(), uint32(rec.size()), c.first, filled, name_folder()));
    EXPECT_EQ(c.second, filled.m_link_target);
    EXPECT_EQ(801u, filled.m_parent);  // the first name's parent
  }
  file_entry_info plain;
  // The folder that holds the links is not a reparse point itself, which shows that the flag is
  // not simply set for each entry.
  ASSERT_TRUE(v->read_file_info(801, plain, name_folder()));
  EXPECT_EQ(0, plain.m_is_reparse);
}

TEST(FileEntryImage, TwoHundredOneNamesKeyedByTheirOwningRecords) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  byte_array rec;
  ulong64 pos;
  ASSERT_TRUE(v->read_file_record(91, rec, pos));
  dir_entry_map names;
  ASSERT_TRUE(v->collect_file_names(names, 91, rec.data(), uint32(rec.size()), false, name_folder()));
  EXPECT_EQ(201u, names.size());
  std::set<ulong64> owners;
  for (const auto& kv : names) {
    ulong64 parent, owner;
    // The key joins parent, name and owner, as in "00000005_base.txt_00000007", and the two
    // numbers are parsed back out of it. The owner is the record that holds the name attribute,
    // which can be an extension record.
    parse_name_key(parent, owner, kv.first);
    EXPECT_EQ(90u, parent);
    EXPECT_EQ(kv.second.m_owner, owner) << kv.first;
    owners.insert(owner);
  }
  // The set is sorted, so its ends are the lowest and highest owners. From 91 to 116 there are 26
  // numbers, so 26 distinct owners mean that no record in the range is without a name.
  EXPECT_EQ(91u, *owners.begin());
  EXPECT_EQ(116u, *owners.rbegin());
  EXPECT_EQ(26u, owners.size());

  // A parent filter of another folder keeps nothing; the entry's own folder all.
  file_entry_info info;
  ASSERT_TRUE(v->read_file_info(91, info, name_folder::of_reference(5)));
  EXPECT_TRUE(info.m_names.empty());
  // With no name kept by the filter, there is no parent to report and the field is 0.
  EXPECT_EQ(0u, info.m_parent);
  ASSERT_TRUE(v->read_file_info(91, info, name_folder::of_reference(90)));
  EXPECT_EQ(201u, info.m_names.size());
  EXPECT_EQ(90u, info.m_parent);

  std::wstring first;
  // Starts at a value other than 91, so the check below can pass only if the call stores the
  // owner.
  ulong64 owner = ANY_ENTRY;
  byte_array header;
  ASSERT_TRUE(v->first_name_and_owner(91, first, owner, header));
  EXPECT_EQ(L"link_000.txt", first);
  EXPECT_EQ(91u, owner);
  EXPECT_EQ(size_t(RECORD_HEADER_COPY), header.size());
}

TEST(FileEntryImage, ExportedMftGivesTheSameEntries) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  CNtfs* m = nullptr;
  ASSERT_TRUE(open_ntfs_mft_file(image_path("feature.mft"), m));
  std::unique_ptr<CNtfs> mft(m);
  size_t compared = 0;
  for (ulong64 n = 0; n < 900; ++n) {
    file_entry_info a, b;
    const bool read = v->read_file_info(n, a, name_folder());
    // A record may be unreadable, but then it has to be unreadable from both sources.
    ASSERT_EQ(read, mft->read_file_info(n, b, name_folder())) << n;
    if (!read) continue;
    EXPECT_EQ(0u, b.m_location);
    EXPECT_EQ(a.m_is_dir, b.m_is_dir) << n;
    EXPECT_EQ(a.m_is_deleted, b.m_is_deleted) << n;
    EXPECT_EQ(a.m_link_target, b.m_link_target) << n;
    EXPECT_EQ(a.m_streams, b.m_streams) << n;
    EXPECT_TRUE(std::equal(a.m_si_times, a.m_si_times + 4, b.m_si_times)) << n;
    // A non-resident attribute list cannot be followed without the volume:
    // such a record keeps the names of its base record only.
    if (non_resident_list(*v, n)) {
      EXPECT_LE(b.m_names.size(), a.m_names.size()) << n;
      if (n == 91) {
        // Five of the file's 201 names sit in the base record; the others need the list's
        // clusters, which the exported table does not contain.
        EXPECT_EQ(5u, b.m_names.size());
      }
      continue;
    }
    // An assertion rather than an expectation, because the loop below indexes both vectors with
    // the same k.
    ASSERT_EQ(a.m_names.size(), b.m_names.size()) << n;
    for (size_t k = 0; k < a.m_names.size(); ++k) EXPECT_EQ(a.m_names[k].m_wname, b.m_names[k].m_wname) << n;
    ++compared;
  }
  EXPECT_GT(compared, 500u);
  // Record 86's 255-unit name crosses a sector tail: fixed up on both paths.
  file_entry_info e;
  ASSERT_TRUE(mft->read_file_info(86, e, name_folder()));
  EXPECT_EQ(std::wstring(255, L'L'), e.m_first_name);
}

TEST(FileEntryImage, FreeEntriesAreTheFileRecordsIlsLists) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::multimap<ulong64, file_entry_info> free_entries;
  ASSERT_TRUE(v->collect_free_entries(free_entries));
  std::set<ulong64> ours;
  for (const auto& kv : free_entries) {
    // The map key is 0 for an entry without names and ANY_ENTRY for one with a name, so the
    // entry's number has to be taken from m_entry.
    EXPECT_EQ(kv.second.m_names.empty() ? 0 : ANY_ENTRY, kv.first);
    EXPECT_EQ(kv.second.m_first_name, kv.second.m_name);
    ours.insert(kv.second.m_entry);
  }
  std::string listing;
  ASSERT_EQ(0, nesk_test::run_capture_quiet({"ils", "-A", image_path("feature.img")}, listing));
  std::set<ulong64> tsk_file_records;
  for (const std::string& line : split_lines(listing)) {
    // Skips the listing's heading lines; on the others stoull reads the leading entry number and
    // stops at the separator.
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    const ulong64 n = std::stoull(line);
    byte_array rec;
    ulong64 pos;
    // The first 24 records are left out as NTFS's own range. The validity test comes last because
    // it looks at bytes that the read has just filled.
    if (n >= 24 && v->read_file_record(n, rec, pos) && is_valid_file_record(rec.data(), uint32(rec.size())))
      tsk_file_records.insert(n);
  }
  ASSERT_GT(tsk_file_records.size(), 1000u);
  // Checked in one direction: each record found through ils must be among ours, while ours may
  // hold more.
  for (ulong64 n : tsk_file_records) EXPECT_TRUE(ours.count(n)) << n;
  EXPECT_TRUE(ours.count(834));

  std::vector<std::pair<ulong64, std::wstring>> names, parents;
  ASSERT_TRUE(v->list_free_entry_names(names, parents));
  EXPECT_NE(names.end(),
            std::find(names.begin(), names.end(), std::make_pair(ulong64(834), std::wstring(L"gone.bin"))));
  EXPECT_NE(parents.end(),
            std::find(parents.begin(), parents.end(), std::make_pair(ulong64(121), std::wstring(L"bigdir"))));
  size_t bigdir_files = 0;
  for (const auto& p : names) bigdir_files += p.second.rfind(L"file_", 0) == 0;
  EXPECT_GT(bigdir_files, 1000u);
}

// A base record (entry 7, a whole record of the volume's size) with one
// long name and a non-resident attribute list of allocated_size bytes, as
// many initialized.
static std::vector<byte> record_with_list(ulong64 allocated_size) {
  std::vector<byte> r = crafted::file_record();
  std::vector<byte> fn = crafted::file_name_bytes("base.txt", 10, 1);
  // The value starts with the parent reference; parent 5 becomes the first part of the expected
  // key.
  put_le64(&fn[0], 5);
  crafted::add_attribute(r, crafted::resident(ATTR_FILE_NAME, fn));
  // One run of allocated_size / 4096 clusters at LCN 16.
  const ulong64 clusters = allocated_size / 4096;
  // Header 0x34 announces four length bytes and three offset bytes; the last 0 ends the list. For
  // 4096 bytes the length is 01 00 00 00, and for 2^40 bytes it is 2^28 clusters, 00 00 00 10,
  // whose top bit stays clear so that the count is positive.
  std::vector<byte> pairs = {
      0x34, byte(clusters), byte(clusters >> 8), byte(clusters >> 16), byte(clusters >> 24), 16, 0, 0, 0};
  std::vector<byte> list = crafted::non_resident(ATTR_ATTRIBUTE_LIST, 64, pairs);
  put_le64(&list[ATTR_H_ALLOCATED_SIZE], allocated_size);
  put_le64(&list[ATTR_H_DATA_SIZE], allocated_size);
  put_le64(&list[ATTR_H_INITIALIZED_SIZE], allocated_size);
  crafted::add_attribute(r, list);
  // Matches the entry number passed to collect_file_names, and shows up as the owner in the name's
  // key.
  put_le32(&r[MFT_REC_SELF], 7);
  return r;
}

// A list claiming more than the cap is said to be cut, and no more of it is
// read than the cap and its runs allow: the base record's name stays.
TEST(FileEntryImage, AttributeListAboveTheCapIsCut) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  crafted::captured_log log;
  v->m_log = &log.m_params;
  // One size below the cap, one a cluster above it (262144 + 4096 = 266240) and one far above it,
  // 2^40 = 1099511627776. The last two are the numbers expected in the log.
  for (ulong64 allocated : {ulong64(4096), ulong64(NTFS_ATTRIBUTE_LIST_MAX) + 4096, ulong64(1) << 40}) {
    const crafted::heap_copy rec(record_with_list(allocated));
    dir_entry_map names;
    ASSERT_TRUE(v->collect_file_names(names, 7, rec.data(), rec.size(), false, name_folder())) << allocated;
    EXPECT_EQ(1u, names.size());
    EXPECT_EQ(1u, names.count("00000005_base.txt_00000007"));
  }
  // The log is declared after the volume and so is destroyed before it; clearing the pointer keeps
  // the volume from holding a dangling one.
  v->m_log = nullptr;
  const std::string text = log.text();
  EXPECT_EQ(std::string::npos, text.find("list of 4096 bytes"));
  EXPECT_NE(std::string::npos,
            text.find("err: record 7: attribute list of 266240 bytes; no more than 262144 are read"));
  EXPECT_NE(std::string::npos,
            text.find("err: record 7: attribute list of 1099511627776 bytes; no more than 262144 are read"));
}

TEST(FileEntryImage, MftBitmapBufferIsCappedAtTheRecordCount) {
  auto v = open_image("feature.img");
  ASSERT_TRUE(v);
  std::multimap<ulong64, file_entry_info> out;
  std::vector<std::pair<ulong64, std::wstring>> names, parents;
  // The $BITMAP of record 0 said to hold far more than one bit per record.
  byte_array saved = v->m_record0;
  // The patches go into the volume object's own copy of record 0, so the image file stays
  // unchanged and the saved bytes can undo them.
  attribute_iter it(v->m_record0.data(), uint32(v->m_record0.size()));
  while (it.valid() && it->m_type != ATTR_BITMAP) it.next();
  ASSERT_TRUE(it.valid());
  ASSERT_TRUE(it->m_non_resident);
  byte* attr = v->m_record0.data() + it.offset();
  put_le64(attr + ATTR_H_ALLOCATED_SIZE, 1ull << 40);
  EXPECT_FALSE(v->collect_free_entries(out));
  EXPECT_FALSE(v->list_free_entry_names(names, parents));
  EXPECT_TRUE(out.empty());
  // A bitmap run before the volume's start: no bitmap read, no entries.
  v->m_record0 = saved;
  // Computed again because the assignment may have moved the buffer. The offset still holds, since
  // the restored bytes are the ones the iterator walked.
  attr = v->m_record0.data() + it.offset();
  const uint32 pairs = le16_at(attr + ATTR_H_PAIRS_OFFSET);
  const byte header = attr[pairs];
  // The low half of the header byte counts the length bytes and the high half the offset bytes.
  // With 0x31 that is 1 and 3, so the top offset byte lies 4 past the header.
  const uint32 length_bytes = header & 0xF, offset_bytes = header >> 4;
  // With no offset bytes the patch below would land on the run's length instead.
  ASSERT_GT(offset_bytes, 0u);
  attr[pairs + length_bytes + offset_bytes] = 0x80;  // the LCN's top byte: negative
  EXPECT_FALSE(v->collect_free_entries(out));
  EXPECT_TRUE(out.empty());
  v->m_record0 = saved;
  // Success after restoring the record shows that the refusals above came from the patches.
  EXPECT_TRUE(v->collect_free_entries(out));
  EXPECT_FALSE(out.empty());
}

TEST(FileEntryImage, ExportedMftRecordsAreCheckedAfterTheirFixUps) {
  const std::string dir = nesk_test::make_temp_dir("nesk_entry");
  const std::string copy = dir + "/damaged.mft";
  std::filesystem::copy_file(image_path("feature.mft"), copy);
  {
    // Opening for both reading and writing keeps the existing content, and the enclosing block
    // closes the stream so that the changes are written out before the copy is opened as an MFT.
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    const byte bad_first[2] = {0xF8, 0x03};  // first attribute at 0x3f8
    // Records are 1024 bytes here, so record 86 starts at 88064. The stored value is
    // little-endian: F8 03 is 0x3F8 = 1016, just 8 bytes before the record's end.
    f.seekp(86 * 1024 + MFT_REC_FIRST_ATTR);
    f.write(reinterpret_cast<const char*>(bad_first), 2);
    const byte bad_usa[2] = {0x00, 0x7F};  // update-sequence array past the record
    f.seekp(87 * 1024 + MFT_REC_USA_OFF);
    f.write(reinterpret_cast<const char*>(bad_usa), 2);
    f.seekp(88 * 1024);  // an index block's signature: fixed up, but no FILE record
    f.write("INDX", 4);
  }
  CNtfs* m = nullptr;
  ASSERT_TRUE(open_ntfs_mft_file(copy, m));
  std::unique_ptr<CNtfs> mft(m);
  file_entry_info info;
  EXPECT_FALSE(mft->read_file_info(86, info, name_folder()));
  EXPECT_TRUE(info.m_first_name.empty());
  EXPECT_FALSE(mft->read_file_info(87, info, name_folder()));
  EXPECT_FALSE(mft->read_file_info(88, info, name_folder()));
  // The undamaged neighbour still reads, so one bad record does not affect the next.
  EXPECT_TRUE(mft->read_file_info(89, info, name_folder()));
  // The volume object is released before the directory holding its file is deleted.
  mft.reset();
  std::filesystem::remove_all(dir);
}

TEST(FileEntryImage, ProbeEntryPrintsTheEntry) {
  const std::string img = image_path("feature.img");
  std::string out;
  ASSERT_EQ(0, nesk_test::run_capture_quiet({nesk_test::probe_path(), "entry", img, "810"}, out));
  // The newlines on both sides tie the match to a whole output line, so a longer name or a
  // different label cannot satisfy it.
  EXPECT_NE(std::string::npos, out.find("\nname: parent=801 owner=810 dos=0 symlink_file.txt\n"));
  EXPECT_NE(std::string::npos, out.find("\nlink_target: ..\\Users\\alice\\Documents\\hello.txt\n"));
  EXPECT_NE(std::string::npos, out.find("\ndirectory: 0\ndeleted: 0\n"));
  ASSERT_EQ(0, nesk_test::run_capture_quiet({nesk_test::probe_path(), "entry", img, "91", "all"}, out));
  const std::vector<std::string> lines = split_lines(out);
  EXPECT_EQ(201, std::count_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("all_name: ", 0) == 0; }));
  ASSERT_EQ(0, nesk_test::run_capture_quiet({nesk_test::probe_path(), "entry", image_path("feature.mft"), "86"}, out));
  EXPECT_NE(std::string::npos, out.find("first_name: " + std::string(255, 'L') + "\n"));
  // A record argument that is not a number must end in a non-zero exit status.
  EXPECT_NE(0, nesk_test::run_capture_quiet({nesk_test::probe_path(), "entry", img, "x"}, out));
}
