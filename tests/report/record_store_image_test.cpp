// The record store and the record table on the kit's images, against ils,
// fls and istat, python's MD5 and struct, and a copy of c512.img whose
// directories' parents were patched into a loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "report/record_store.h"
#include "report/record_table.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "util/dict_store.h"
#include "util/le_bytes.h"
#include "walk/filter_entry.h"

using nesk_test::image_path;
using nesk_test::split_lines;

namespace {

// Gives the caller ownership of the opened volume, or null when the open fails, so each user has
// to test the pointer before scanning.
std::unique_ptr<CNtfs> open_image(const std::string& path) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(path), 0, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

// The components are stored from the nearest parent up to the root, so they are walked backwards
// here. {"dosname", "[root]"} with the name longfilename.txt gives
// "[root]\dosname\longfilename.txt"; without components the bare name comes back.
std::string path_of(const dir_rec& rec) {
  std::string p;
  for (auto it = rec.m_components.rbegin(); it != rec.m_components.rend(); ++it) p += *it + "\\";
  return p + rec.m_name;
}

// Entry number that ifind gives for a path inside the image. 0 means that the tool failed; it is
// also the number of the $MFT itself, which no test here looks up, so tests can compare with 0 to
// detect a failed lookup.
ulong64 inode_of(const std::string& image, const std::string& path) {
  std::string out;
  if (nesk_test::run_oracle_cached({"ifind", "-n", path, image_path(image)}, out) != 0) return 0;
  return std::stoull(out);
}

// The cast is needed where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass the comparison. An empty string counts as ASCII.
bool ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Changes A to Z only and leaves the bytes of multi-byte UTF-8 characters alone, so a result can
// be compared with a fully lower-cased name only when the text is ASCII.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// One scan of each small image and of feature.img (with its status lines)
// for the whole program.
struct scans {
  dir_rec_map feature;
  parent_entry_map feature_parents;
  // What the scan of feature.img wrote to the error stream, kept for the test of the status lines.
  std::string feature_status;
  dir_rec_map corner;
  ulong64 feature_count = 0;
};

// The lambda initialises the static once, on the first call, and later calls return the same
// object, which is never freed. An image that fails to open leaves its maps empty, so the tests
// then fail on their sizes or through the exception that at() throws for a missing entry.
const scans& shared() {
  static scans* s = [] {
    auto* r = new scans;
    std::unique_ptr<CNtfs> v = open_image(image_path("feature.img"));
    if (v) {
      std::vector<filter_entry> none;
      // The capture has to exist before the scan starts, and its text has to be taken before the
      // block ends and destroys it.
      nesk_test::console_capture capture;
      scan_all_entries(v.get(), r->feature, r->feature_parents, none, true);
      r->feature_status = capture.take_err();
      // The same map serves as the source of the parents and as the target of the paths: parents
      // are found by entry number while the components are written into the records.
      build_all_parent_paths(r->feature, r->feature);
    }
    std::unique_ptr<CNtfs> c = open_image(image_path("corner.img"));
    if (c) {
      collect_records(c.get(), r->corner);
      build_all_parent_paths(r->corner, r->corner);
    }
    return r;
  }();
  return *s;
}

TEST(RecordStoreImage, OneRecordPerEntryAsIlsListsThem) {
  const scans& s = shared();
  ASSERT_EQ(5132u, s.feature.size());
  std::string out;
  ASSERT_EQ(0, nesk_test::run_oracle_cached({"ils", "-e", image_path("feature.img")}, out));
  std::map<ulong64, bool> listed;  // entry -> allocated
  for (const std::string& l : split_lines(out)) {
    // Header lines of ils are passed over by taking only lines that start with a digit. The entry
    // number runs up to the first bar and the allocation letter follows it, as in "68|a|...".
    if (l.empty() || !isdigit((unsigned char)l[0])) continue;
    const size_t bar = l.find('|');
    const ulong64 inode = std::stoull(l.substr(0, bar));
    // Comparing two characters, the letter and the bar after it, accepts only a field that is
    // exactly "a".
    if (inode < 5132) listed[inode] = l.compare(bar + 1, 2, "a|") == 0;  // not TSK's $OrphanFiles
  }
  ASSERT_GT(listed.size(), 5000u);
  // Three cases are told apart: an extension record that ils leaves out is skipped, any other
  // unlisted entry must be a placeholder for an unreadable record, and a listed entry must have a
  // real name and the same allocation state as in ils.
  for (const auto& kv : s.feature) {
    const auto it = listed.find(kv.first);
    if (it == listed.end() && kv.second.extension_record()) continue;  // ils lists base records only
    if (it == listed.end()) {
      EXPECT_EQ("<bad filerecord>", kv.second.m_name) << kv.first;
      EXPECT_TRUE(kv.second.deleted()) << kv.first;
      // Entry 5 is the root directory of an NTFS volume, so placeholders hang directly below the
      // root.
      EXPECT_EQ(5u, kv.second.parent()) << kv.first;
      continue;
    }
    EXPECT_NE("<bad filerecord>", kv.second.m_name) << kv.first;
    EXPECT_EQ(!it->second, kv.second.deleted()) << kv.first;
    // The deleted state can also be read from a bit inside m_time_kind, and both sources must
    // agree.
    EXPECT_EQ(kv.second.deleted(), (kv.second.m_time_kind & DIR_REC_KIND_DELETED) != 0) << kv.first;
    EXPECT_EQ(kv.first, kv.second.entry());
  }
  // Every readable entry, deleted or not, is in the parent map.
  size_t extensions = 0;
  for (const auto& kv : s.feature) extensions += kv.second.extension_record();
  // 92 to 116 are 25 entries, and 426 to 477 in steps of three are 18 more, which makes 43.
  EXPECT_EQ(43u, extensions);  // 92-116 and 426-477 (every third)
  // Unreadable entries are missing from both sides of this sum: ils does not list them, and the
  // scan puts them in the record map but not in the parent map.
  EXPECT_EQ(listed.size() + extensions, s.feature_parents.size());
}

TEST(RecordStoreImage, StatusLinesEvery99Entries) {
  const std::string& err = shared().feature_status;
  // 5049 is 51 * 99, the last multiple of 99 below 5132, so the final status line is checked as
  // well.
  for (ulong64 i : {0ull, 99ull, 198ull, 5049ull})
    EXPECT_NE(std::string::npos, err.find("analyzing entry " + std::to_string(i) + " of 5132")) << i;
  EXPECT_EQ(std::string::npos, err.find("analyzing entry 1 of"));
  EXPECT_EQ(std::string::npos, err.find("analyzing entry 100 of"));
  size_t lines = 0;
  // The next search starts one character after the last match; starting at the match itself would
  // find it again without end.
  for (size_t at = err.find("analyzing entry "); at != std::string::npos; at = err.find("analyzing entry ", at + 1))
    ++lines;
  // Rounded up, because entry 0 has a line too: (5132 + 98) / 99 is 52, for the multiples 0 * 99
  // to 51 * 99.
  EXPECT_EQ((5132u + 98) / 99, lines);
}

TEST(RecordStoreImage, DirectoryBitsAndPathsAsFlsGivesThem) {
  const scans& s = shared();
  std::string out;
  ASSERT_EQ(0, nesk_test::run_oracle_cached({"fls", "-r", "-p", image_path("feature.img")}, out));
  // A set for each entry, since a file with several hard links is listed once under each path
  // while its record holds a single one.
  std::map<ulong64, std::set<std::string>> paths;
  std::map<ulong64, bool> is_dir;
  for (const std::string& l : split_lines(out)) {
    // "r/r 68-128-2:\tUsers/alice/Documents/hello.txt"; deleted names carry " * ".
    if (l.size() < 6 || l.find(" * ") != std::string::npos) continue;
    const size_t tab = l.find('\t');
    if (tab == std::string::npos) continue;
    // The number starts after the four characters "r/r ", and stoull stops at the first dash, so
    // "68-128-2" is read as 68.
    const ulong64 inode = std::stoull(l.substr(4));
    // A stream of an entry ("$Secure:$SDS", "ads:dirstream") also names it.
    const std::string path = lower_ascii(l.substr(tab + 1));
    // Cuts off a stream name after the colon. Without a colon find returns npos and the whole path
    // is kept.
    paths[inode].insert(path.substr(0, path.find(':')));
    // One d/d line is enough to make the entry a directory, whatever type its other lines show.
    is_dir[inode] = is_dir[inode] || l.compare(0, 3, "d/d") == 0;
  }
  size_t compared = 0;
  for (const auto& kv : s.feature) {
    const dir_rec& rec = kv.second;
    const auto it = paths.find(kv.first);
    if (rec.deleted() || it == paths.end()) continue;
    EXPECT_EQ(is_dir[kv.first], rec.directory()) << kv.first;
    std::string p = path_of(rec);
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix has
    // seven characters, which the next line removes.
    ASSERT_EQ(0u, p.rfind("[root]\\", 0)) << p;
    p = p.substr(7);
    std::replace(p.begin(), p.end(), '\\', '/');
    // Names outside ASCII are left out because lower_ascii did not lower-case them on the fls
    // side.
    if (!ascii(p)) continue;
    EXPECT_EQ(1u, it->second.count(p)) << kv.first << " " << p;
    ++compared;
  }
  // The loop skips deleted, unlisted and non-ASCII entries; this lower bound keeps the test from
  // passing with hardly anything compared.
  EXPECT_GT(compared, 3400u);
}

TEST(RecordStoreImage, NameHashAndExtensionAsPythonGivesThem) {
  const scans& s = shared();
  // A sample of names, the non-ASCII one included, lower-cased by python
  // from the names fls gives.
  std::vector<ulong64> sample = {68, 84, 86, 87, 89, 118, 495, 816};
  // Adds 20 entries spread over the whole image, from 123 to 4892, to the eight picked by hand.
  for (ulong64 e = 123; e < 5132; e += 251) sample.push_back(e);
  std::string fls_out;
  ASSERT_EQ(0, nesk_test::run_oracle_cached({"fls", "-r", "-p", image_path("feature.img")}, fls_out));
  std::map<ulong64, std::string> fls_name;
  for (const std::string& l : split_lines(fls_out)) {
    const size_t tab = l.find('\t');
    if (tab == std::string::npos || l.size() < 6) continue;
    const size_t star = l.find(" * ");
    // A deleted name has " * " before its number, as in "r/r * 86-...". The match is then at index
    // 3 and the digits start three characters later.
    const ulong64 inode = std::stoull(l.substr(star == std::string::npos ? 4 : star + 3));
    const std::string path = l.substr(tab + 1);
    // emplace keeps the first line of each entry, so later lines for its streams or other links do
    // not replace the name. A path without a slash gives npos + 1, which is 0, and is taken whole.
    fls_name.emplace(inode, path.substr(path.rfind('/') + 1));
  }
  const std::string dir = nesk_test::make_temp_dir("nesk_names");
  {
    std::ofstream names(dir + "/names.txt", std::ios::binary);
    // An entry that fls did not name still writes an empty line, which keeps line i of python's
    // output matched to sample[i].
    for (ulong64 e : sample) names << fls_name[e] << "\n";
  }
  std::string out;
  // Python drops the empty piece after the last newline, then prints for each name the 32 hex
  // digits of the MD5, a space, and the lower-cased UTF-8 bytes in hex.
  ASSERT_EQ(0, nesk_test::run_capture({"python3", "-c",
                                       "import hashlib,sys\n"
                                       "for n in open(sys.argv[1],encoding='utf-8').read().split('\\n')[:-1]:\n"
                                       "  l=n.lower(); print(hashlib.md5(l.encode()).hexdigest(), l.encode().hex())",
                                       dir + "/names.txt"},
                                      out));
  const std::vector<std::string> lines = split_lines(out);
  ASSERT_EQ(sample.size(), lines.size());
  // Two hex digits for each byte; the buffer of three leaves room for the terminator that snprintf
  // writes.
  auto hex = [](const byte* p, size_t n) {
    std::string t;
    char b[3];
    for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", p[i]), t += b;
    return t;
  };
  for (size_t i = 0; i < sample.size(); ++i) {
    const dir_rec& rec = s.feature.at(sample[i]);
    const std::string digest = lines[i].substr(0, 32);
    // The name bytes start at column 33, after the digest and the space. Comparing hex shows any
    // difference in the UTF-8 encoding.
    EXPECT_EQ(lines[i].substr(33), hex(reinterpret_cast<const byte*>(rec.m_name.data()), rec.m_name.size()))
        << sample[i];
    // The record keeps 12 of the 16 digest bytes: the first eight are hex digits 0 to 15 and the
    // last four are digits 24 to 31. Digits 16 to 23 have no counterpart to compare.
    EXPECT_EQ(digest.substr(0, 16), hex(rec.m_hash_first, 8)) << sample[i];
    EXPECT_EQ(digest.substr(24, 8), hex(rec.m_hash_last, 4)) << sample[i];
    const size_t dot = rec.m_name.rfind('.');
    // At most four bytes after the last dot count, so "jpeg" stays whole and anything longer is
    // cut; a name without a dot has an empty extension.
    const std::string ext = dot == std::string::npos ? "" : rec.m_name.substr(dot + 1, 4);
    EXPECT_EQ(ext, rec.extension_text()) << sample[i];
  }
  EXPECT_EQ("txt", shared().feature.at(68).extension_text());
  EXPECT_EQ("", shared().feature.at(121).extension_text());  // a directory
}

TEST(RecordStoreImage, Win32NameChosenOverTheDosName) {
  const ulong64 e = inode_of("corner.img", "/dosname/LongFileName.txt");
  ASSERT_NE(0u, e);
  EXPECT_EQ("longfilename.txt", shared().corner.at(e).m_name);
  EXPECT_EQ((std::vector<std::string>{"dosname", "[root]"}), shared().corner.at(e).m_components);
}

// The c512.img copy with dir -> many -> sub -> dir as parents.
TEST(RecordStoreImage, ADirectoryLoopEndsThePath) {
  const std::string dir = nesk_test::make_temp_dir("nesk_loop");
  const std::string copy = dir + "/loop.img";
  std::string bytes = nesk_test::file_contents(image_path("c512.img"));
  // 16 MiB, checked before anything is read or written through the raw pointer below.
  ASSERT_EQ(16u << 20, bytes.size());
  byte* img = reinterpret_cast<byte*>(&bytes[0]);
  // From the NTFS boot sector: bytes per sector at offset 11 times sectors per cluster at offset
  // 13. Offset 0x30 holds the first cluster of the MFT, so the product on the next line is the
  // byte position of entry 0.
  const ulong64 cluster = ulong64(le16_at(img + 11)) * img[13];
  const ulong64 mft = le64_at(img + 0x30) * cluster;
  const ulong64 d = inode_of("c512.img", "/dir"), sub = inode_of("c512.img", "/dir/sub"),
                many = inode_of("c512.img", "/many"), data = inode_of("c512.img", "/dir/sub/data.bin");
  // Each pair is an entry and its new parent. Climbing from data.bin then meets sub, dir, many and
  // sub again.
  const std::pair<ulong64, ulong64> patches[] = {{d, many}, {many, sub}, {sub, d}};
  for (const auto& p : patches) {
    // This position relies on 1024-byte records and on an MFT that is contiguous up to the entry.
    // The magic and the record's own number at 0x2C confirm it before anything is overwritten.
    byte* rec = img + mft + p.first * 1024;
    ASSERT_EQ(0, std::memcmp(rec, "FILE", 4)) << p.first;
    ASSERT_EQ(p.first, le32_at(rec + 0x2C)) << p.first;
    bool patched = false;
    // Walks the attributes: the first one starts at the offset stored at 0x14, each has its type
    // at 0 and its length at 4, and the type 0xFFFFFFFF ends the list. The bound of 24 bytes keeps
    // the header reads inside the record.
    for (uint32 off = le16_at(rec + 0x14); off + 24 < 1024 && le32_at(rec + off) != 0xFFFFFFFF;
         off += le32_at(rec + off + 4)) {
      // A length of zero would never advance the offset and the loop would not end.
      if (le32_at(rec + off + 4) == 0) break;
      // 0x30 is $FILE_NAME. The walk goes on after a patch, because an entry can have more than
      // one name and each carries its own parent reference.
      if (le32_at(rec + off) != 0x30) continue;
      byte* value = rec + off + le16_at(rec + off + 0x14);
      // The value begins with the parent reference: 32 low bits and 16 high bits of the entry
      // number, then the sequence number, which is left as it was.
      put_le32(value, uint32(p.second));
      put_le16(value + 4, 0);
      patched = true;
    }
    ASSERT_TRUE(patched) << p.first;
  }
  {
    // The enclosing block closes the stream, so all bytes are written out before the copy is
    // opened as a volume.
    std::ofstream f(copy, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::unique_ptr<CNtfs> v = open_image(copy);
  ASSERT_TRUE(v);
  dir_rec_map records;
  ASSERT_TRUE(collect_records(v.get(), records));
  dir_rec& rec = records.at(data);
  EXPECT_FALSE(build_parent_path(rec, records));
  // The three real names are kept up to the point where sub would come a second time; there the
  // marker is placed and the root closes the list.
  EXPECT_EQ((std::vector<std::string>{"sub", "dir", "many", "<path corrupted>", "[root]"}), rec.m_components);
  std::remove(copy.c_str());
}

// A record whose magic is broken is stored as a bad record without
// filters, and left out with them.
int32 keep_record(filter_entry*, const void*, int32) { return 1; }

TEST(RecordStoreImage, UnreadableEntriesOnlyWithoutFilters) {
  const std::string dir = nesk_test::make_temp_dir("nesk_bad");
  const std::string copy = dir + "/bad.img";
  std::string bytes = nesk_test::file_contents(image_path("c512.img"));
  ASSERT_EQ(16u << 20, bytes.size());
  byte* img = reinterpret_cast<byte*>(&bytes[0]);
  const ulong64 cluster = ulong64(le16_at(img + 11)) * img[13];
  const ulong64 bad = inode_of("c512.img", "/many/f_001");
  byte* rec = img + le64_at(img + 0x30) * cluster + bad * 1024;
  ASSERT_EQ(0, std::memcmp(rec, "FILE", 4));
  // Only the four magic bytes change. The rest of the record stays intact, so the test depends on
  // the magic alone making the entry unreadable.
  std::memcpy(rec, "BAAD", 4);
  {
    std::ofstream f(copy, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::unique_ptr<CNtfs> v = open_image(copy);
  ASSERT_TRUE(v);
  dir_rec_map records;
  ASSERT_TRUE(collect_records(v.get(), records));
  ASSERT_EQ(1u, records.count(bad));
  EXPECT_EQ("<bad filerecord>", records.at(bad).m_name);
  EXPECT_TRUE(records.at(bad).deleted());
  EXPECT_EQ(5u, records.at(bad).parent());
  EXPECT_EQ(0u, records.at(bad).m_sequence);
  std::vector<filter_entry> filters;
  filters.emplace_back(keep_record, 1);
  // Each filter is loaded before the scan that uses it, here and in the tests below.
  filters.back().load();
  dir_rec_map kept;
  parent_entry_map parents;
  ASSERT_TRUE(scan_all_entries(v.get(), kept, parents, filters, false));
  EXPECT_EQ(0u, kept.count(bad));
  EXPECT_EQ(0u, parents.count(bad));
  // Exactly one record fewer: the filter costs nothing but the broken entry.
  EXPECT_EQ(records.size() - 1, kept.size());
  std::remove(copy.c_str());
}

// Content filters see the data of the entry's last $DATA attribute.
std::vector<std::string> g_seen_data;
int32 keep_all(filter_entry*, const void* data, int32 length) {
  // Copies the bytes, so the test can look at them after the scan has finished. The length is
  // taken from the call, as the data need not end in a zero byte.
  g_seen_data.emplace_back(static_cast<const char*>(data), size_t(length));
  return 1;
}
// Checks the length first, so the entry number is read only from a buffer of the packed record's
// size. It compares the low 32 bits of the entry number.
int32 below_80(filter_entry*, const void* data, int32 length) {
  return length == DIR_REC_PACKED_SIZE && le32_at(static_cast<const byte*>(data) + DIR_REC_P_ENTRY) < 80;
}

TEST(RecordStoreImage, FiltersKeepAndDrop) {
  std::unique_ptr<CNtfs> v = open_image(image_path("corner.img"));
  ASSERT_TRUE(v);
  std::vector<filter_entry> filters;
  filters.emplace_back(below_80, 1);
  // Id 30 makes this a content filter, while id 1 above makes below_80 a record filter. With all
  // filters required, a record needs both an entry number below 80 and data to show.
  filters.emplace_back(keep_all, 30);
  filters.back().m_sample_length = 64;
  for (filter_entry& f : filters) f.load();
  g_seen_data.clear();
  dir_rec_map records;
  parent_entry_map parents;
  ASSERT_TRUE(scan_all_entries(v.get(), records, parents, filters, false));
  const dir_rec_map& all = shared().corner;
  const ulong64 odd = inode_of("corner.img", "/odd"), dos = inode_of("corner.img", "/dosname/LongFileName.txt");
  // A precondition of the checks below: with a higher number below_80 would drop the file whatever
  // its content.
  ASSERT_LT(dos, 80u);
  EXPECT_EQ(0u, records.count(odd));  // a directory: no $DATA
  ASSERT_EQ(1u, records.count(dos));
  EXPECT_TRUE(std::find(g_seen_data.begin(), g_seen_data.end(), "dos name\n") != g_seen_data.end());
  for (const auto& kv : records) {
    EXPECT_LT(kv.first, 80u);
    EXPECT_NE("<bad filerecord>", kv.second.m_name);
  }
  // The parent map holds every readable entry, kept or not.
  size_t readable = 0;
  // Counts from the unfiltered scan of the same image, leaving out the placeholders, which have no
  // place in the parent map.
  for (const auto& kv : all) readable += kv.second.m_name != "<bad filerecord>";
  EXPECT_EQ(readable, parents.size());
  EXPECT_EQ(1u, parents.count(odd));
}

// Python packs records of 4 + 4 + 8 + 4 + 4 + 4 = 28 bytes, with the deleted flag in bit 28 of the
// high time word. Record 0 carries the table size, 5 * 28 = 140, and the others a filler in that
// field. For each record it prints the offset and the four values expected in the store.
TEST(RecordStoreImage, EntryTableWrittenByPythonStruct) {
  const std::string dir = nesk_test::make_temp_dir("nesk_table");
  const std::string path = dir + "/table.bin";
  std::string out;
  ASSERT_EQ(0, nesk_test::run_capture(
                   {"python3", "-c",
                    "import struct,sys\n"
                    "recs=[(132670080000000000+i*7, i%2, 0x0102030405060700+i, b'txt' if i<3 else b'jpeg') "
                    "for i in range(5)]\n"
                    "with open(sys.argv[1],'wb') as f:\n"
                    "  for i,(t,d,h,e) in enumerate(recs):\n"
                    "    size=28*len(recs) if i==0 else 0xdead\n"
                    "    f.write(struct.pack('<IIQ4sI4s', t&0xffffffff, (t>>32)|(d<<28), h, e, size, b'zzzz'))\n"
                    "    print(f.tell()-28, t, h, int.from_bytes(e.ljust(4,b'\\0'),'little'), d)\n",
                    path},
                   out));
  std::ifstream in(path, std::ios::binary);
  dict_store store(false);
  ASSERT_TRUE(load_entry_table(store, in));
  int index = 0;
  for (const std::string& l : split_lines(out)) {
    std::istringstream f(l);
    ulong64 offset, time, hash, ext, deleted;
    f >> offset >> time >> hash >> ext >> deleted;
    std::vector<int> hits;
    // The column numbers are 0 for time, 1 for hash, 2 for extension and 3 for deleted. The time
    // is looked up without the flag, so a loader that left bit 60 in would miss records 1 and 3.
    ASSERT_TRUE(store.lookup_u64_in(time, 0, hits)) << l;
    EXPECT_EQ(std::vector<int>{index}, hits);
    EXPECT_EQ(offset, ENTRY_TABLE_RECORD * ulong64(hits[0]));
    ASSERT_TRUE(store.lookup_u64_in(hash, 1, hits)) << l;
    EXPECT_EQ(std::vector<int>{index}, hits);
    ASSERT_TRUE(store.lookup_u64_in(ext, 2, hits)) << l;
    // Extension and deleted values are shared between records, so here the index only has to be
    // among the hits; times and hashes are unique and must give exactly one.
    EXPECT_NE(hits.end(), std::find(hits.begin(), hits.end(), index));
    ASSERT_TRUE(store.lookup_u64_in(deleted, 3, hits)) << l;
    EXPECT_NE(hits.end(), std::find(hits.begin(), hits.end(), index));
    ++index;
  }
  EXPECT_EQ(5, index);
  std::vector<int> hits;
  store.lookup_u64_in(1, 3, hits);
  EXPECT_EQ((std::vector<int>{1, 3}), hits);
}

// --- the record table on the images -------------------------------------

std::vector<std::string> table_lines(const dir_rec& rec, bool si, bool fn) {
  std::ostringstream out;
  write_record_lines(rec, out, false, "|", false, si, fn);
  return split_lines(out.str());
}

TEST(RecordTableImage, FragmentedFileRunsAsIstatListsItsClusters) {
  const dir_rec& rec = shared().feature.at(495);
  std::vector<std::string> lines = table_lines(rec, false, false);
  std::string data_line;
  for (const std::string& l : lines)
    if (l.find("unnamed data") != std::string::npos) data_line = l;
  ASSERT_FALSE(data_line.empty());
  std::vector<ulong64> clusters;
  std::string runs = data_line.substr(data_line.rfind('|') + 1);
  size_t runs_seen = 0;
  // Expands "0x001234; 0x000040 -> 0x00004f" into single clusters: one for the first run, sixteen
  // for the second. The last run has no "; " after it, so its end is cut to the string's size, and
  // stepping on by 2 ends the loop.
  for (size_t at = 0; at < runs.size();) {
    const size_t end = std::min(runs.find("; ", at), runs.size());
    const std::string run = runs.substr(at, end - at);
    const size_t arrow = run.find(" -> ");
    const ulong64 first = std::stoull(run.substr(0, arrow), nullptr, 16);
    const ulong64 last = arrow == std::string::npos ? first : std::stoull(run.substr(arrow + 4), nullptr, 16);
    for (ulong64 c = first; c <= last; ++c) clusters.push_back(c);
    ++runs_seen;
    at = end + 2;
  }
  EXPECT_EQ(100u, runs_seen);
  std::string out;
  ASSERT_EQ(0, nesk_test::run_oracle_cached({"istat", image_path("feature.img"), "495"}, out));
  std::vector<ulong64> expected;
  bool in_list = false;
  for (const std::string& l : split_lines(out)) {
    // Cluster numbers follow the $DATA line in istat's output, so numbers from earlier sections
    // are not collected.
    if (l.rfind("Type: $DATA", 0) == 0) {
      in_list = true;
      continue;
    }
    if (!in_list) continue;
    std::istringstream f(l);
    for (ulong64 c; f >> c;) expected.push_back(c);
  }
  EXPECT_EQ(expected, clusters);
  // 409600 is 0x64000, printed with nine hex digits.
  EXPECT_NE(std::string::npos, data_line.find("|0x000064000|"));  // 409600 bytes
}

TEST(RecordTableImage, WarningColumnOfTheOddTimes) {
  const dir_rec_map& corner = shared().corner;
  struct row {
    const char* path;
    const char* warning;
  } rows[] = {
      {"/times/fnlater.txt", "  ***  "}, {"/times/noaccess.txt", "  unk  "}, {"/odd/comma,name.txt", "       "}};
  for (const row& r : rows) {
    const ulong64 e = inode_of("corner.img", r.path);
    ASSERT_NE(0u, e) << r.path;
    const std::vector<std::string> lines = table_lines(corner.at(e), true, true);
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> cols;
    std::istringstream split(lines[0]);
    for (std::string c; std::getline(split, c, '|');) cols.push_back(c);
    ASSERT_GT(cols.size(), 23u);
    // Seven leading columns, eight si columns and eight fn columns come first, which puts the
    // warning at index 23.
    EXPECT_EQ(r.warning, cols[23]) << r.path;
  }
}

TEST(RecordTableImage, NoDataLineAndOneLinePerRecord) {
  const dir_rec_map& corner = shared().corner;
  // An empty file: a resident unnamed $DATA of 0 bytes.
  std::unique_ptr<CNtfs> v = open_image(image_path("c512.img"));
  ASSERT_TRUE(v);
  dir_rec_map c512;
  ASSERT_TRUE(collect_records(v.get(), c512));
  const std::vector<std::string> empty = table_lines(c512.at(inode_of("c512.img", "/many/f_000")), false, false);
  ASSERT_EQ(1u, empty.size());
  // The expected ending has 24 characters: a bar, twelve blanks for the data type, another bar and
  // the ten of "<no data> ".
  EXPECT_EQ("|            |<no data> ", empty[0].substr(empty[0].size() - 24));
  // Names with line breaks stay on their record's one line.
  for (const char* p : {"/odd/line\nbreak.txt", "/odd/cr\rname.txt"}) {
    const std::vector<std::string> lines = table_lines(corner.at(inode_of("corner.img", p)), false, false);
    ASSERT_EQ(1u, lines.size()) << p;
    // A raw carriage return need not add a line to the count above, so it is looked for
    // separately.
    EXPECT_EQ(std::string::npos, lines[0].find('\r')) << p;
  }
}

TEST(RecordTableImage, OrdersByTimeAndByExtension) {
  const dir_rec_map& corner = shared().corner;
  // Order 1 sorts by modified time and order 3 by extension; the keys gathered below follow the
  // same choice.
  for (int order : {1, 3}) {
    std::ostringstream out;
    ASSERT_TRUE(write_record_table(out, order, corner, "|"));
    std::vector<ulong64> keys;
    ulong64 last_entry = ~0ull;
    for (const std::string& l : split_lines(out.str())) {
      if (l.rfind("0x", 0) != 0) continue;
      const ulong64 e = std::stoull(l.substr(0, 10), nullptr, 16);
      // Comparing with the previous line is enough because the lines of one record follow each
      // other. The start value ~0 cannot match, as eight hex digits reach only 0xffffffff.
      if (e == last_entry) continue;  // further lines of the same record
      last_entry = e;
      const dir_rec& rec = corner.at(e);
      keys.push_back(order == 1 ? rec.modified_time() : rec.extension_key());
    }
    EXPECT_EQ(corner.size(), keys.size()) << order;
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << order;
  }
  // The oldest modified time with a date comes before every other dated one.
  std::ostringstream out;
  write_record_table(out, 1, corner, "|");
  const std::string text = out.str();
  // Compares the first places where the two dates occur. If the older date were absent, find would
  // give npos and the check would fail.
  EXPECT_LT(text.find("2021-05-30"), text.find("2021-06-01"));
}

}  // namespace
