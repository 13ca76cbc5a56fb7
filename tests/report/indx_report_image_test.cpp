// The INDX analysis on the kit images against The Sleuth Kit: bigdir/'s
// valid and slack entries (fls, fls -d), many/ on 4096-byte sectors, a file
// of bigdir/'s INDX blocks (icat) through the block-file report, the
// per-file callback, the dump files, and mactime reading the bodyfile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "disk/write_guard.h"
#include "ntfs/volume_inputs.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "report/indx_report.h"
#include "tests/report/indx_maps_report.h"
#include "tests/support/test_support.h"
#include "util/engine_options.h"
#include "util/le_bytes.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

using nesk_test::image_path;
using nesk_test::run_capture_quiet;
using nesk_test::split_lines;

namespace {

// A file reference keeps the record number in its low 48 bits and the sequence number in the top
// 16, so this mask leaves the number alone: 0x0001000000000079 gives 0x79, record 121.
const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

// One directory of an image, ready for the index analysis. The context has the volume attached,
// ref is the full 64-bit reference with the sequence number in it, and flags are those of the
// record header. ref and flags are set together at the end of open, so they hold nothing useful
// unless it returned true.
struct opened {
  mft_entries_ctx ctx;
  ulong64 ref = 0;
  uint32 flags = 0;

  // Attaches the volume, sets default options, resolves dir to a record number and reads that
  // record for its sequence and flags. It returns false at the first step that fails, so callers
  // assert on it before they touch ref or m_ntfs.
  bool open(const std::string& image, const std::string& dir) {
    CNtfs* v = nullptr;
    if (!open_ntfs_from_source(utf8_to_wide(image), 0, v)) return false;
    ctx.attach_volume(v, true);
    std::vector<std::string> options{"nesk"};
    parse_common_options(ctx, options);
    ctx.m_progress = false;
    std::string path = dir, resolved;
    ulong64 n = 0, parent = 0;
    if (!find_inode_by_path(n, parent, resolved, v, path, false, nullptr)) return false;
    byte_array record;
    ulong64 position;
    if (!v->read_file_record(n, record, position)) return false;
    // The sequence is widened to 64 bits before the shift, because shifting a promoted 16-bit
    // value by 48 would be undefined. For bigdir/, record 121 with sequence 1 becomes
    // 0x0001000000000079.
    ref = (n & ENTRY_MASK) | ulong64(byte_span(record).u16(MFT_REC_SEQUENCE)) << 48;
    flags = byte_span(record).u16(MFT_REC_FLAGS);
    return true;
  }
};

// Names fls lists in directory n: in use, or deleted ("*").
std::set<std::string> fls_names(const std::string& image, ulong64 n, bool deleted) {
  std::string out;
  std::set<std::string> names;
  // A failing fls yields an empty set, the same as a directory without matching names, so the
  // comparison in the calling test has to expose it.
  if (run_capture_quiet({"fls", "-f", "ntfs", image, std::to_string(n)}, out) != 0) return names;
  for (const std::string& line : split_lines(out)) {
    // An fls line reads like "r/r * 837-128-1:\tfile_0714": the name starts two characters after
    // the colon, past the tab. Lines without that pair carry no name and are skipped.
    const size_t tab = line.find(":\t");
    if (tab == std::string::npos) continue;
    // Keeps a line only when the presence of the " * " mark agrees with what was asked for, so one
    // test serves both listings.
    if ((line.find(" * ") != std::string::npos) != deleted) continue;
    names.insert(line.substr(tab + 2));
  }
  return names;
}

// Checks the collected entries of a large directory in three ways: valid ones against the volume's
// own index listing and fls, slack ones against fls's deleted names and the labels they carry, and
// the de-duplicated map against keys recomputed from the full one.
TEST(IndxImage, BigdirValidAndSlackEntries) {
  const std::string image = image_path("feature.img");
  opened o;
  ASSERT_TRUE(o.open(image, "bigdir"));
  indx_time_map times;
  indx_unique_map unique;
  byte_array alloc, root;
  ASSERT_TRUE(collect_dir_index_entries(alloc, root, times, unique, o.ctx, o.ref, o.flags, true));
  EXPECT_TRUE(alloc.empty()) << "read in chunks without hex dumps";

  // The valid entries are the directory listing.
  indx_valid_map listed;
  indx_slack_map unused;
  ASSERT_TRUE(o.ctx.m_ntfs->collect_index_entries(listed, unused, o.ref, false));
  // Multisets, so a valid entry collected twice shows up as a difference. The later comparison
  // with fls uses plain sets, because fls_names drops repeats.
  std::multiset<std::string> valid_names, listed_names;
  for (const auto& kv : times)
    if (kv.second.m_valid) valid_names.insert(kv.second.m_name);
  for (const auto& kv : listed) listed_names.insert(kv.second.m_name);
  EXPECT_EQ(valid_names, listed_names);
  const std::set<std::string> present = fls_names(image, o.ref & ENTRY_MASK, false);
  EXPECT_EQ(std::set<std::string>(valid_names.begin(), valid_names.end()), present);

  // Every name fls finds deleted in the index slack is a "deleted" slack
  // entry. fls also names file_4998 by its record's parent reference; the
  // index holds no trace of it.
  std::set<std::string> deleted, stale_ok, stale_other;
  // The two checks on a slack entry do not exclude each other. An entry labelled "deleted" whose
  // name is still present under this directory also lands in stale_other, and so fails the test.
  for (const auto& kv : times) {
    const indx_entry& e = kv.second;
    if (e.m_valid) continue;
    if (e.m_comment == "deleted") deleted.insert(e.m_name);
    // A stale copy of a present name under bigdir/ with the same times.
    if (present.count(e.m_name) && indx_parent_entry(e) == (o.ref & ENTRY_MASK)) {
      (e.m_comment == "exists [dup slack entry]" ? stale_ok : stale_other).insert(e.m_name);
    }
  }
  std::set<std::string> missing;
  // Only one direction is checked: a name fls reports as deleted must be among the slack entries
  // labelled so. Further deleted names found in slack alone are accepted.
  for (const std::string& name : fls_names(image, o.ref & ENTRY_MASK, true))
    if (!deleted.count(name)) missing.insert(name);
  EXPECT_EQ(missing, std::set<std::string>{"file_4998"});
  // Without a lower bound, the empty stale_other below could simply mean that no stale copies were
  // seen.
  EXPECT_GT(stale_ok.size(), 1000u);
  // The streamed message is evaluated only when the expectation fails, which is when the set has a
  // first element to dereference.
  EXPECT_TRUE(stale_other.empty()) << *stale_other.begin();

  // The unique map: each name and time set once, every one of them there.
  std::set<std::string> keys;
  // Entries without a name are left out here, so the size comparison holds only if the unique map
  // leaves them out too. Equal sizes rule out a lost or extra key, and the loop after it checks
  // that each entry is filed under its own key.
  for (const auto& kv : times)
    if (!kv.second.m_name.empty()) keys.insert(indx_duplicate_key(kv.second));
  EXPECT_EQ(keys.size(), unique.size());
  for (const auto& kv : unique) EXPECT_EQ(kv.first, indx_duplicate_key(kv.second));
}

// A valid and a slack entry of bigdir/ in the four forms, offsets shown
// (checked against the raw allocation: the names lie 82 bytes further).
TEST(IndxImage, BigdirEntriesInFourForms) {
  opened o;
  ASSERT_TRUE(o.open(image_path("feature.img"), "bigdir"));
  indx_time_map times;
  indx_unique_map unique;
  byte_array alloc, root;
  ASSERT_TRUE(collect_dir_index_entries(alloc, root, times, unique, o.ctx, o.ref, o.flags, true));
  // These point into times, which therefore has to stay unchanged and alive until the last row has
  // been written.
  const indx_entry *valid = nullptr, *slack = nullptr;
  for (const auto& kv : times) {
    if (kv.second.m_valid && kv.second.m_name == "file_0001") valid = &kv.second;
    // The slack entry is pinned by record number as well as by name, since slack can hold several
    // entries of one name.
    if (!kv.second.m_valid && kv.second.m_name == "file_0714" && kv.second.entry() == 837) slack = &kv.second;
  }
  ASSERT_TRUE(valid && slack);
  // All four times of these entries are equal, so the timeline form folds them into one MACB row
  // and the CSV form repeats one time in four cells. In the bodyfile the same moment is 1622534400
  // seconds.
  const std::string when = "2021-06-01, 08:00:00.000,UTC,MACB,INDX,";
  const std::string time_cells =
      "2021-06-01, 08:00:00.000,2021-06-01, 08:00:00.000,2021-06-01, 08:00:00.000,2021-06-01, 08:00:00.000";
  // Options and the exact text expected for each entry. The offset is that of the index entry
  // within the allocation: 0x23e10 is 146960, and the name follows a 16-byte entry header and 66
  // bytes of file name attribute, hence the 82.
  struct row {
    std::vector<std::string> options;
    std::string valid_text, slack_text;
  } rows[] = {
      {{},
       "Name:                 C:\\bigdir\\file_0001\n"
       "MFT Entry:            0x00000000007c [124]\n"
       "MFT Sequence:         0x0001 [1]\n"
       "Parent Entry:         0x000000000079 [121]\n"
       "Parent Sequence:      0x0001 [1]\n"
       "Entry:                valid\n"
       "Modify time:          2021-06-01 08:00:00.000 [UTC]\n"
       "Access time:          2021-06-01 08:00:00.000 [UTC]\n"
       "MFTChanged time:      2021-06-01 08:00:00.000 [UTC]\n"
       "Create time:          2021-06-01 08:00:00.000 [UTC]\n"
       "Size allocated:       0x00000000 [0]\n"
       "Size used:            0x00000000 [0]\n"
       "Relative Offset:      0x00000040 [64]\n"
       "Type entry:           0x00000020 [ARCHIVE]\n"
       "Source type:          indx alloc\n\n",
       "Name:                 C:\\bigdir\\file_0714\n"
       "MFT Entry:            0x000000000345 [837]\n"
       "MFT Sequence:         0x0001 [1]\n"
       "Parent Entry:         0x000000000079 [121]\n"
       "Parent Sequence:      0x0001 [1]\n"
       "Entry:                slack, deleted\n"
       "Modify time:          2021-06-01 08:00:00.000 [UTC]\n"
       "Access time:          2021-06-01 08:00:00.000 [UTC]\n"
       "MFTChanged time:      2021-06-01 08:00:00.000 [UTC]\n"
       "Create time:          2021-06-01 08:00:00.000 [UTC]\n"
       "Size allocated:       0x00000000 [0]\n"
       "Size used:            0x00000000 [0]\n"
       "Relative Offset:      0x00023e10 [146960]\n"
       "Type entry:           0x00000020 [ARCHIVE]\n"
       "Source type:          indx alloc\n\n"},
      {{"-csv"},
       "0x00000040,0x0000007c,0x0001,0x00000079,0x0001,valid," + time_cells + ",file,,,0x20,C:\\bigdir\\file_0001,\n",
       "0x00023e10,0x00000345,0x0001,0x00000079,0x0001,slack," + time_cells +
           ",file,,,0x20,C:\\bigdir\\file_0714,deleted\n"},
      {{"-csvl2t"},
       when +
           "INDX-valid,Last Modified; Last Access; MFT Change; Created,,,C:\\bigdir\\file_0001,C:\\bigdir\\file_0001 "
           "(parent inode 0x00000079),2,bigdir.indx,0x0000007c,valid file entry,nesk (vantrel),indx offset: "
           "0x00000040\n",
       when +
           "INDX-slack,Last Modified; Last Access; MFT Change; Created,,,C:\\bigdir\\file_0714,C:\\bigdir\\file_0714 "
           "(parent inode 0x00000079),2,bigdir.indx,0x00000345,slack file entry,nesk (vantrel),indx offset: "
           "0x00023e10\n"},
      {{"-bodyfile"},
       "0|C:\\bigdir\\file_0001; indx offset: 0x0040|124||0|0|0|1622534400|1622534400|1622534400|1622534400\n",
       "0|C:\\bigdir\\file_0714; indx offset: 0x23e10 "
       "(slack)|837||0|0|0|1622534400|1622534400|1622534400|1622534400\n"},
  };
  // Each form gets a context of its own, while the two entries of a form share one. The valid
  // entry must be written first: it takes the header with it, and the slack text is then compared
  // without removing anything.
  for (const row& r : rows) {
    mft_entries_ctx ctx;
    std::vector<std::string> options{"nesk"};
    options.insert(options.end(), r.options.begin(), r.options.end());
    ASSERT_TRUE(parse_common_options(ctx, options));
    ctx.m_progress = false;
    ctx.m_indx_path = "C:\\bigdir\\";
    // The name shows up in the timeline rows, and naming a file is also what makes the reports
    // show offsets.
    ctx.m_indx_file = "bigdir.indx";
    std::ostringstream a, b;
    write_indx_entry(a, *valid, alloc, ctx);
    write_indx_entry(b, *slack, alloc, ctx);
    // The row forms write their header before the first row.
    std::string first = a.str();
    // Taking the last line drops the header, and the line break lost in splitting is put back. The
    // text form has no options and is compared whole, including its closing blank line.
    if (!r.options.empty()) first = split_lines(first).back() + "\n";
    EXPECT_EQ(first, r.valid_text);
    EXPECT_EQ(b.str(), r.slack_text);
  }
}

// The same collection on a volume with larger sectors, where a wrong sector size in reading or
// fixing up blocks would lose or spoil entries.
TEST(IndxImage, ManyOnFourKilobyteSectors) {
  const std::string image = image_path("r4096.img");
  opened o;
  ASSERT_TRUE(o.open(image, "many"));
  indx_time_map times;
  indx_unique_map unique;
  byte_array alloc, root;
  ASSERT_TRUE(collect_dir_index_entries(alloc, root, times, unique, o.ctx, o.ref, o.flags, true));
  std::set<std::string> valid;
  // Counted apart from the set, which would hide an entry collected twice.
  size_t count = 0;
  for (const auto& kv : times)
    if (kv.second.m_valid) {
      valid.insert(kv.second.m_name);
      ++count;
    }
  EXPECT_EQ(count, 300u);
  EXPECT_EQ(valid, fls_names(image, o.ref & ENTRY_MASK, false));
}

// bigdir/'s allocation as icat gives it, through the block-file report, and
// the same allocation through the directory path: the same entries.
TEST(IndxImage, BlockFileEqualsDirectoryPath) {
  const std::string image = image_path("feature.img");
  opened o;
  ASSERT_TRUE(o.open(image, "bigdir"));
  std::string istat;
  ASSERT_EQ(run_capture_quiet({"istat", "-f", "ntfs", image, std::to_string(o.ref & ENTRY_MASK)}, istat), 0);
  std::smatch m;
  // Picks the attribute's type and id from istat's listing, 160 being the type number of an index
  // allocation. A match of "160-5" in record 121 makes the icat address "121-160-5".
  ASSERT_TRUE(std::regex_search(istat, m, std::regex(R"(\$INDEX_ALLOCATION \((160-\d+)\))")));
  const std::string dir = nesk_test::make_temp_dir("nesk_indx_blocks");
  const std::string file = dir + "/alloc.bin";
  std::string blocks;
  ASSERT_EQ(
      run_capture_quiet({"icat", "-f", "ntfs", image, std::to_string(o.ref & ENTRY_MASK) + "-" + m[1].str()}, blocks),
      0);
  ASSERT_GE(blocks.size(), 4096u);

  mft_entries_ctx file_ctx;
  std::vector<std::string> options{"nesk", "-bodyfile"};
  ASSERT_TRUE(parse_common_options(file_ctx, options));
  file_ctx.m_progress = false;
  // Both sides have to judge entries against the same number of records, or their labels could
  // differ for reasons unrelated to the blocks.
  file_ctx.m_record_count = o.ctx.m_record_count;
  file_ctx.m_indx_file = file;
  file_ctx.m_indx_valid_only = false;
  std::ostringstream from_file;
  byte_array block_bytes(blocks.begin(), blocks.end());
  ASSERT_TRUE(parse_indx_blocks(from_file, 0, file_ctx, block_bytes, true));

  mft_entry_info info;
  ASSERT_TRUE(info.parse(o.ctx, o.ref & ENTRY_MASK, false));
  indx_time_map times;
  indx_unique_map unique;
  byte_array out;
  // Takes the allocation streams alone. The index root is passed over because the block file does
  // not contain it, and its entries would appear on one side only.
  for (const auto& kv : info.m_streams) {
    if (stream_key_type(kv.first) == ATTR_INDEX_ALLOCATION) {
      ASSERT_TRUE(
          dump_and_parse_indx(out, times, unique, o.ref, o.ctx, kv.second, ATTR_INDEX_ALLOCATION, o.flags, true));
    }
  }
  // The output form is chosen after collecting and matches file_ctx in form, file name and kinds
  // of entry, so any difference left comes from the entries.
  std::vector<std::string> options2{"nesk", "-bodyfile"};
  ASSERT_TRUE(parse_common_options(o.ctx, options2));
  o.ctx.m_indx_file = file;
  o.ctx.m_indx_valid_only = false;
  std::ostringstream from_volume;
  write_indx_report(from_volume, times, unique, byte_array(), out, o.ctx);

  // The order of rows is not compared, only the rows themselves. Sorting keeps repeats, so an
  // entry written twice by one path still differs.
  auto sorted = [](const std::string& text) {
    std::vector<std::string> lines = split_lines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const auto a = sorted(from_file.str()), b = sorted(from_volume.str());
  // Keeps two equally short or empty reports from passing as equal.
  EXPECT_GT(a.size(), 9000u);
  EXPECT_EQ(a, b);

  // mactime reads the bodyfile.
  const std::string body = dir + "/body.txt";
  // The temporary stream is closed at the end of this statement, so the body is fully on disk
  // before mactime opens it.
  std::ofstream(body) << from_file.str();
  std::string timeline;
  EXPECT_EQ(run_capture_quiet({"mactime", "-b", body, "-d", "-z", "UTC"}, timeline), 0);
  EXPECT_NE(timeline.find("file_0001"), std::string::npos);
  EXPECT_NE(timeline.find("(slack)"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// The $I30 allocation of folder dir of image as icat gives it (empty when
// it cannot be had).
std::vector<byte> allocation_blocks(const std::string& image, const std::string& dir) {
  opened o;
  std::string blocks;
  // The directory is opened first, since the address needs its reference. Here "-160" gives only
  // the attribute type, without an id.
  if (!o.open(image, dir) ||
      run_capture_quiet({"icat", "-f", "ntfs", image, std::to_string(o.ref & ENTRY_MASK) + "-160"}, blocks) != 0)
    return {};
  return std::vector<byte>(blocks.begin(), blocks.end());
}

// Files of the kit's INDX blocks, alone, part of them twice over and
// several folders' joined, reported entry by entry as the maps of one
// directory report them, in every output form and choice.
TEST(IndxImage, BlockFilesAsTheMapsReportThem) {
  const std::vector<byte> bigdir = allocation_blocks(image_path("feature.img"), "bigdir"),
                          many = allocation_blocks(image_path("r4096.img"), "many"),
                          shrunk = allocation_blocks(image_path("bigfolders.img"), "shrunk");
  // Also guards the slice below, which takes 40 blocks from the start of bigdir without checking
  // its length.
  ASSERT_GT(bigdir.size(), 1u << 20);
  ASSERT_FALSE(many.empty());
  ASSERT_FALSE(shrunk.empty());
  // The first 40 blocks of bigdir/ twice over, then the other folders'.
  const std::vector<byte> head(bigdir.begin(), bigdir.begin() + 40 * INDX_BLOCK_SIZE);
  // Starts as a copy of head and appends from head itself, never from joined, whose iterators
  // would be invalidated as it grows.
  std::vector<byte> joined = head;
  for (const std::vector<byte>* part : {&head, &shrunk, &many}) joined.insert(joined.end(), part->begin(), part->end());
  const struct {
    const char* what;
    const std::vector<byte>& bytes;
  } rows[] = {{"bigdir/", bigdir}, {"bigdir/'s head twice, shrunk/, many/", joined}};
  // expect_same_reports returns the number of modes that wrote something, and this must be all 17
  // of them: six forms with and without de-duplication, three bodyfile choices, and two with a
  // record count of 500. Two empty reports would otherwise count as the same.
  for (const auto& r : rows)
    EXPECT_EQ(indx_maps_test::expect_same_reports(r.bytes, r.what), indx_maps_test::report_modes().size()) << r.what;
}

// What the callback was handed over a whole walk. Kinds and counters are sets because only the
// distinct values matter: a single counter address shows that every call shared one counter.
struct callback_log {
  std::vector<std::string> paths;
  std::set<ulong64> kinds;
  std::set<const ulong64*> counters;
  void* caller = nullptr;
};

// Copies the path rather than keeping the pointer, so the log stays valid after the call. It
// returns 0 each time, and the test relies on the walk going on after that.
int32 log_file(void* user, void* caller, const std::string* path, ulong64* counter, const file_info* file,
               int32 reserved) {
  callback_log& log = *static_cast<callback_log*>(user);
  log.paths.push_back(*path);
  log.kinds.insert(file->m_info_flags);
  log.counters.insert(counter);
  log.caller = caller;
  EXPECT_EQ(reserved, 0);
  return 0;
}

// Collects the entries once without a callback as the reference, then walks the same directory
// with log_file installed. There must be one call per entry, in the order of the time map, with
// the folder path and the entry's name joined by "/".
TEST(IndxImage, PerFileCallbackOncePerEntry) {
  struct row {
    std::string image, dir;
    // The flag values allowed for the directory. Each value seen must be among them, but not every
    // one listed has to occur.
    std::set<ulong64> kinds;
  } rows[] = {
      {"feature.img", "bigdir", {0x1D, 0x5D}},
      // A folder small enough to live in its index root.
      {"feature.img", "times", {0x2D}},
  };
  for (const row& r : rows) {
    opened o;
    ASSERT_TRUE(o.open(image_path(r.image), r.dir));
    indx_time_map times;
    indx_unique_map unique;
    byte_array alloc, root;
    ASSERT_TRUE(collect_dir_index_entries(alloc, root, times, unique, o.ctx, o.ref, o.flags, true));
    callback_log log;
    o.ctx.m_file_callback = log_file;
    o.ctx.m_file_callback_data = &log;
    // Only the address matters: it has to reach the callback unchanged as its caller argument.
    int caller = 0;
    ASSERT_TRUE(collect_dir_indx(&caller, o.ctx, "C:/" + r.dir, o.ref, o.flags, true));
    EXPECT_EQ(log.paths.size(), times.size()) << r.dir;
    EXPECT_EQ(log.caller, &caller);
    EXPECT_EQ(log.counters.size(), 1u);
    for (const ulong64 k : log.kinds) EXPECT_TRUE(r.kinds.count(k)) << r.dir << " " << k;
    size_t i = 0;
    for (const auto& kv : times) {
      ASSERT_LT(i, log.paths.size());
      EXPECT_EQ(log.paths[i++], "C:/" + r.dir + "/" + kv.second.m_name);
    }
    // The walk leaves the path of the last entry in the context, so a caller that needs the folder
    // path afterwards has to set it again.
    EXPECT_EQ(o.ctx.m_indx_path, log.paths.back());
  }
}

// Index attributes of a directory record that do not hold what they say.
TEST(IndxImage, DamagedIndexAttributesAreRefused) {
  opened o;
  ASSERT_TRUE(o.open(image_path("feature.img"), "bigdir"));
  struct row {
    const char* what;
    size_t raw_size;
    ushort16 value_offset;
  } rows[] = {
      {"shorter than a root attribute", 71, 24},
      {"value offset past the end", 72, 0xFFFF},
      {"value offset leaves no index header", 100, 61},
  };
  // Each attribute states its true length, so only its size or value offset is at fault. In the
  // last row a value at 61 in 100 bytes leaves 39, which must still be refused.
  for (const row& r : rows) {
    data_attr_rec attr;
    attr.raw.assign(r.raw_size, 0);  // exactly the attribute's bytes
    // Fills in the type, the length and the value offset at bytes 0, 4 and 20. The bytes left zero
    // include the non-resident flag, so the attribute reads as resident.
    put_le32(attr.raw.data(), ATTR_INDEX_ROOT);
    put_le32(attr.raw.data() + 4, uint32(r.raw_size));
    put_le16(attr.raw.data() + 20, r.value_offset);
    indx_time_map times;
    indx_unique_map unique;
    byte_array out;
    EXPECT_FALSE(dump_and_parse_indx(out, times, unique, o.ref, o.ctx, attr, ATTR_INDEX_ROOT, o.flags, true)) << r.what;
    EXPECT_TRUE(times.empty()) << r.what;
  }
  // An allocation whose runs claim far more clusters than the volume has
  // is read no further than the volume.
  data_attr_rec huge;
  // Eight runs of 0xFFFFFFFF clusters each, every one starting where the one before ends, claim
  // 34359738360 clusters in all.
  for (int i = 0; i < 8; ++i) {
    cluster_run run;
    run.set_with_count(0, ulong64(i) * 0xFFFFFFFFull, false, 0xFFFFFFFFu);
    huge.runs.push_back(run);
  }
  // With hex dumps on, the blocks read are kept in out. Without them out stays empty and the size
  // limit below would prove nothing.
  o.ctx.m_hexdump = true;
  indx_time_map times;
  indx_unique_map unique;
  byte_array out;
  dump_and_parse_indx(out, times, unique, o.ref, o.ctx, huge, ATTR_INDEX_ALLOCATION, o.flags, true);
  EXPECT_LE(out.size(), o.ctx.m_ntfs->m_total_clusters * ulong64(o.ctx.m_ntfs->m_cluster_size));
}

// Measures the name itself, not what a link points to, and gives -1 when nothing is there. The
// tests read a negative size as "no such file" and a positive one as "written and not empty".
off_t size_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(IndxImage, DumpFilesInTheOutputFolder) {
  // The output folder sits inside a folder of its own, which also holds
  // the file a link points to and catches any escape.
  const std::string top = nesk_test::make_temp_dir("nesk_indx_dumps");
  const std::string dir = top + "/out", outside = top + "/target";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  std::ofstream(outside) << "keep";
  opened o;
  ASSERT_TRUE(o.open(image_path("feature.img"), "bigdir"));
  o.ctx.m_write_indx_files = true;
  o.ctx.m_out_dir = dir;
  // The context holds only the address of the guard, so the guard has to outlive the collections
  // below. The volume's inputs are registered before the first dump is written.
  write_guard guard;
  add_volume_inputs(guard, o.ctx.m_ntfs);
  o.ctx.m_output_guard = &guard;
  o.ctx.m_indx_path = "C:\\dir one\\a,b";
  indx_time_map times;
  indx_unique_map unique;
  byte_array alloc, root;
  ASSERT_TRUE(collect_dir_index_entries(alloc, root, times, unique, o.ctx, o.ref, o.flags, true));
  // The dump's name comes from the index path: the colon, backslashes and comma become dots and
  // the space an underscore.
  const std::string base = dir + "/C..dir_one.a.b";
  // 1081344 is 264 times 4096, so the dump holds whole blocks even though the allocation is read
  // in chunks.
  EXPECT_EQ(size_of(base + ".indx.alloc.bin"), 1081344);
  EXPECT_GT(size_of(base + ".indx.root.bin"), 0);
  struct stat st;
  ASSERT_EQ(::stat((base + ".indx.alloc.bin").c_str(), &st), 0);
  // The mask can only be read by setting it, so it is zeroed and put back at once. It applies to
  // the whole process, and no file may be created in between.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // The mode must be 0644 less the mask: 0644 under 022, 0600 under 077. The first mask strips the
  // file type bits.
  EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask);

  // A name that is already there (here a link to a file elsewhere) is
  // neither followed nor replaced; a path with "/" stays in the folder.
  ASSERT_EQ(::unlink((base + ".indx.root.bin").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (base + ".indx.root.bin").c_str()), 0);
  o.ctx.m_indx_path = "C:\\dir one\\a,b";
  // Both dump names are taken by now, and the collection must still succeed: a dump that cannot be
  // created does not stop the analysis.
  ASSERT_TRUE(collect_dir_index_entries(alloc, root, times, unique, o.ctx, o.ref, o.flags, true));
  std::ifstream kept(outside);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "keep");
  o.ctx.m_indx_path = "../escape";
  ASSERT_TRUE(collect_dir_index_entries(alloc, root, times, unique, o.ctx, o.ref, o.flags, true));
  // The slash of "../escape" becomes an underscore, which makes the path one plain name in the
  // output folder. The two checks after it look where an unchanged path would have led.
  EXPECT_GT(size_of(dir + "/.._escape.indx.root.bin"), 0);
  EXPECT_LT(size_of(top + "/escape.indx.root.bin"), 0);
  EXPECT_LT(size_of(top + "/escape.indx.alloc.bin"), 0);

  // An allocation without a whole block leaves an empty dump: removed.
  data_attr_rec bad;
  cluster_run run;
  // A run of zero clusters, so there is nothing to read and no block to parse.
  run.set_with_count(100, 0, false, 0);
  bad.runs.push_back(run);
  o.ctx.m_indx_path = "unreadable";
  byte_array out;
  indx_time_map none;
  indx_unique_map none_unique;
  // The result is not checked; what counts is that no entry was added and no dump file stayed
  // behind.
  dump_and_parse_indx(out, none, none_unique, o.ref, o.ctx, bad, ATTR_INDEX_ALLOCATION, o.flags, true);
  EXPECT_TRUE(none.empty());
  EXPECT_LT(size_of(dir + "/unreadable.indx.alloc.bin"), 0);
  std::filesystem::remove_all(top);
}

}  // namespace
