// Attribute values of the feature image against The Sleuth Kit: the four
// $STANDARD_INFORMATION and $FILE_NAME times of every in-use record, and an
// attribute list whose extension records are wiped or reused in a copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <thread>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/test_support.h"
#include "tests/support/test_guard.h"
#include "util/cmd_params.h"
#include "util/le_bytes.h"

using nesk_test::image_path;
using nesk_test::split_lines;
using ntfs_image::istat_time;
using ntfs_image::UNIX_EPOCH_FILETIME;

namespace {

// Create, modify, access, MFT change.
typedef std::array<ulong64, 4> four_times;

// What one istat listing says about a record. The defaults stand for a listing without the
// sections concerned, and parsed stays true until a time string cannot be read.
struct tsk_times {
  bool has_si = false;
  four_times si{};
  // A multimap, because the names of a record and of its extension records can repeat the same
  // parent and name with different times.
  std::multimap<std::string, four_times> names;  // "parent/name" -> times
  size_t name_count = 0;
  bool has_list = false;
  bool parsed = true;
};

// A small state machine over the lines: block says which section the current line belongs to, cur
// gathers that section's times, and close() files them when the section ends.
tsk_times parse_istat_times(const std::string& text) {
  tsk_times t;
  enum { NONE, SI, FN } block = NONE;
  four_times cur{};
  std::string name, parent;
  // Files the gathered times under the section just read and clears cur, so that a time absent
  // from the next section reads 0 and not the value of the one before. With block at NONE nothing
  // is stored, so calling it twice in a row is harmless.
  auto close = [&] {
    if (block == SI) {
      t.has_si = true;
      t.si = cur;
    } else if (block == FN) {
      t.names.insert({parent + "/" + name, cur});
      ++t.name_count;
    }
    block = NONE;
    cur = four_times{};
  };
  for (const std::string& line : split_lines(text)) {
    if (line == "$STANDARD_INFORMATION Attribute Values:") {
      close();
      block = SI;
    } else if (line == "$FILE_NAME Attribute Values:") {
      close();
      // Both section headers also start with '$', so this test has to come after theirs. A blank
      // line, the flags line or any other '$' line ends the section.
      block = FN;
    } else if (line.empty() || line.compare(0, 11, "Attributes:") == 0 || line[0] == '$') {
      close();
      if (line.compare(0, 11, "Attributes:") == 0) block = NONE;
    } else if (line.compare(0, 9, "Type: $AT") == 0) {
      t.has_list = true;
    } else if (block == FN && line.compare(0, 6, "Name: ") == 0) {
      name = line.substr(6);
    } else if (block == FN && line.compare(0, 18, "Parent MFT Entry: ") == 0) {
      // Keeps the number up to the next blank or tab: "Parent MFT Entry: 5 \tSequence: 5" gives
      // "5". With neither after it, the count becomes huge and substr takes the rest of the line.
      parent = line.substr(18, line.find_first_of(" \t", 18) - 18);
    } else if (block != NONE) {
      // The key ends at a colon followed by a tab. The colons inside a time have no tab after
      // them, so they cannot be taken for it.
      size_t tab = line.find(":\t");
      if (tab == std::string::npos) continue;
      std::string key = line.substr(0, tab);
      // The slot follows from the key and not from the line's position, so the order in which
      // istat prints the times does not matter.
      int slot = key == "Created"         ? 0
                 : key == "File Modified" ? 1
                 : key == "Accessed"      ? 2
                 : key == "MFT Modified"  ? 3
                                          : -1;
      if (slot < 0) continue;
      // A time that cannot be read clears parsed and the scan goes on; the caller asserts parsed
      // before it compares anything.
      if (!istat_time(line.substr(tab + 2), cur[size_t(slot)])) t.parsed = false;
    }
  }
  // A listing may end inside a section, with no blank line to close it.
  close();
  return t;
}

// The same facts as read by CNtfs, with the times in the slot order of four_times so that both
// sides compare slot by slot.
struct our_times {
  bool in_use = false;
  bool has_si = false;
  four_times si{};
  std::vector<std::pair<std::string, four_times>> names;
};

// Reads record n into a buffer owned here, hence the final false; the tests below pass a null
// pointer and true instead, and then own the buffer they get back. Returns false when the record
// cannot be read. The attributes come from this record alone, as extension records are not
// followed.
bool read_our_times(CNtfs& v, ulong64 n, our_times& out) {
  byte_array buf(v.record_buffer_size());
  byte* rec = buf.data();
  ulong64 pos;
  uint32 len = uint32(buf.size());
  if (!v.read_file_record(n, rec, pos, len, false)) return false;
  out.in_use = le16_at(rec + MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE;
  for (attribute_iter it(rec, len); it.valid(); it.next()) {
    attrib_info info;
    // An attribute whose value does not parse is skipped, which later shows up as a missing name
    // or a has_si that differs from istat's.
    if (!parse_attribute_info(info, n, n, it.cursor(), it->m_length)) continue;
    if (it->m_type == ATTR_STANDARD_INFORMATION && !out.has_si) {
      out.has_si = true;
      // On disk the MFT change time comes before the access time; naming the accessors puts them
      // into four_times order.
      out.si = {info.si_create_time(), info.si_modify_time(), info.si_access_time(), info.si_mft_change_time()};
    } else if (it->m_type == ATTR_FILE_NAME) {
      // The low 48 bits of a file reference are the record number and the high 16 the sequence
      // number. Parent 0x0003000000000005 thus gives the key "5/name", the form parse_istat_times
      // builds.
      out.names.push_back(
          {std::to_string(info.fn_parent() & 0xFFFFFFFFFFFFull) + "/" + info.m_text,
           four_times{info.fn_create_time(), info.fn_modify_time(), info.fn_access_time(), info.fn_mft_change_time()}});
    }
  }
  return true;
}

// TSK shows times before 1970 wrongly; such values are checked apart.
void expect_times(const four_times& ours, const four_times& tsk, std::set<ulong64>& pre1970, ulong64 record) {
  for (size_t i = 0; i < 4; ++i) {
    // The test is on our value, so a time wrongly read as before 1970 is not lost: its record
    // joins the set, which the caller compares with the exact records expected.
    if (ours[i] < UNIX_EPOCH_FILETIME) {
      pre1970.insert(record);
      continue;
    }
    EXPECT_EQ(ours[i], tsk[i]) << "time " << i;
  }
}

TEST(AttributeImage, TimesOfEveryInUseRecordEqualIstat) {
  const std::string img = image_path("feature.img");
  CNtfs* v = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(img), 0, v));
  std::unique_ptr<CNtfs> hold(v);
  // Every in-use record the istat comparisons sample.
  std::map<ulong64, our_times> ours = ntfs_image::sampled_in_use<our_times>(*v, read_our_times);
  std::vector<ulong64> wanted;
  // The map yields record numbers in ascending order, and outputs[i] below is taken as the listing
  // of wanted[i].
  for (const auto& o : ours) wanted.push_back(o.first);
  // Without a lower bound an empty sample would let the whole comparison pass unnoticed.
  ASSERT_GT(wanted.size(), 300u);
  const std::vector<std::string> outputs = ntfs_image::istat_outputs(img, wanted);

  size_t si_compared = 0, fn_compared = 0;
  std::set<ulong64> pre1970;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const ulong64 n = wanted[i];
    SCOPED_TRACE("record " + std::to_string(n));
    const our_times& o = ours[n];
    const tsk_times t = parse_istat_times(outputs[i]);
    ASSERT_TRUE(t.parsed);
    ASSERT_EQ(o.has_si, t.has_si);
    if (o.has_si) {
      expect_times(o.si, t.si, pre1970, n);
      ++si_compared;
    }
    // Every $FILE_NAME of the record is among TSK's (which also shows those
    // of the extension records of a base record), with the same times.
    if (!t.has_list) {
      // With an attribute list istat also shows names held in extension records, so the counts are
      // comparable only without one.
      EXPECT_EQ(o.names.size(), t.name_count);
    }
    for (const auto& fn : o.names) {
      // Several names can share one key, and one of them with equal times is enough. If none
      // matches, expect_times runs against the first, either to report the time that differs or to
      // note a time before 1970.
      auto range = t.names.equal_range(fn.first);
      ASSERT_NE(range.first, range.second) << fn.first;
      bool same = false;
      for (auto it = range.first; it != range.second && !same; ++it) same = it->second == fn.second;
      if (!same) expect_times(fn.second, range.first->second, pre1970, n);
      ++fn_compared;
    }
  }
  EXPECT_GT(si_compared, 300u);
  EXPECT_GT(fn_compared, 500u);
  // The times before 1970: times/pre1970.txt was created 1965-07-08 09:10:11
  // (both its $STANDARD_INFORMATION and $FILE_NAME say so), and mkntfs left
  // the four $STANDARD_INFORMATION times of $MFT at 0.
  our_times pre, mft;
  ASSERT_TRUE(read_our_times(*v, 825, pre));
  // In units of 100 ns since 1601 this is 11502983411 seconds, which is 141490189 seconds before
  // 1970.
  EXPECT_EQ(pre.si[0], 115029834110000000ull);
  ASSERT_EQ(pre.names.size(), 1u);
  EXPECT_EQ(pre.names[0].second[0], 115029834110000000ull);
  ASSERT_TRUE(read_our_times(*v, 0, mft));
  EXPECT_EQ(mft.si, four_times{});
  // An exact set: a further record with a time before 1970 fails here, as does either of these two
  // read as a later time.
  EXPECT_EQ(pre1970, (std::set<ulong64>{0, 825}));
  // times/all4.txt: the access time (2038) is the fourth time on disk.
  our_times all4;
  ASSERT_TRUE(read_our_times(*v, 822, all4));
  ulong64 access = 0;
  // This second is 2^31 after 1970, one more than a signed 32-bit count holds, and the fraction is
  // a single 100 ns unit, so a lost low digit shows too.
  ASSERT_TRUE(istat_time("2038-01-19 03:14:08.000000100 (UTC)", access));
  EXPECT_EQ(all4.si[2], access);
}

// The clusters of an attribute by VCN as istat lists them (0 for a hole).
std::vector<ulong64> istat_clusters(const std::string& text, const std::string& type_line) {
  // Collects the numbers below each "Type: " line that starts with type_line; the next "Type: "
  // line decides anew. The index in the result is the VCN, which is why holes have to stay in as
  // 0.
  std::vector<ulong64> out;
  bool in = false;
  for (const std::string& line : split_lines(text)) {
    if (line.compare(0, 6, "Type: ") == 0) {
      in = line.compare(0, type_line.size(), type_line) == 0;
      continue;
    }
    if (!in) continue;
    std::istringstream s(line);
    // Extraction stops at the first word that is not a number, so a line of other text adds
    // nothing.
    for (ulong64 c; s >> c;) out.push_back(c);
  }
  return out;
}

// (extension record, first VCN) of each $DATA piece in the attribute list.
std::vector<std::pair<ulong64, ulong64>> istat_data_pieces(const std::string& text) {
  std::vector<std::pair<ulong64, ulong64>> out;
  for (const std::string& line : split_lines(text)) {
    unsigned long long rec, vcn;
    int id;
    // A blank or tab in the format matches any run of white space. All three fields must convert,
    // so list entries of other types are passed over.
    if (std::sscanf(line.c_str(), "Type: 128-%d \tMFT Entry: %llu \tVCN: %llu", &id, &rec, &vcn) == 3)
      out.push_back({rec, vcn});
  }
  return out;
}

bool overwrite(const std::string& path, ulong64 offset, const std::vector<byte>& bytes) {
  // Opening for both input and output keeps the rest of the file and fails if it does not exist;
  // output alone would empty the image.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

// A file that cannot be opened gives an empty string, so the searches for log lines then fail. The
// log must be closed before this is called.
std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// attrlist/runs.bin: its $DATA spreads over 18 extension records. In a copy
// one record in the middle is wiped and another one is reused (its sequence
// number changed): every other piece keeps its VCNs and LCNs, the lost
// pieces read as missing runs, and err lines name the records and pieces.
TEST(AttributeImage, LostExtensionRecordsLeaveMissingRunsInPlace) {
  const std::string img = image_path("feature.img");
  const ulong64 base = 423;
  std::string listing;
  ASSERT_EQ(0, nesk_test::run_capture_quiet({"istat", img, std::to_string(base)}, listing));
  const std::vector<ulong64> tsk = istat_clusters(listing, "Type: $DATA (128-");
  const std::vector<std::pair<ulong64, ulong64>> pieces = istat_data_pieces(listing);
  ASSERT_EQ(tsk.size(), 6000u);
  ASSERT_GE(pieces.size(), 10u);
  // Pieces 2, 5 and 8 are not neighbours, so each lost range has an intact piece on both sides. A
  // piece ends where the next one starts, which is why at least ten are needed.
  const auto wiped = pieces[2], reused = pieces[5], moved = pieces[8];  // record, first VCN
  const ulong64 wiped_end = pieces[3].second, reused_end = pieces[6].second, moved_end = pieces[9].second;

  const std::string dir = nesk_test::make_temp_dir("nesk_list");
  ASSERT_FALSE(dir.empty());
  const std::string copy = dir + "/copy.img";
  std::filesystem::copy_file(img, copy);
  ulong64 wiped_at = 0, reused_at = 0, moved_at = 0;
  {
    CNtfs* v = nullptr;
    ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(img), 0, v));
    std::unique_ptr<CNtfs> hold(v);
    // The offsets come from the intact image. The volume is opened at offset 0, so a volume offset
    // is also the position in the copied file.
    wiped_at = v->get_inode_volume_offset(wiped.first);
    reused_at = v->get_inode_volume_offset(reused.first);
    // The piece's attribute header, whose lowest VCN is made to disagree with
    // the attribute list.
    byte* moved_rec = nullptr;
    ulong64 moved_pos;
    uint32 moved_len = 0;
    ASSERT_TRUE(v->read_file_record(moved.first, moved_rec, moved_pos, moved_len, true));
    std::unique_ptr<byte[]> moved_own(moved_rec);
    const byte* data = nullptr;
    ASSERT_TRUE(find_attribute(moved_rec, ATTR_DATA, data, moved_len));
    // data points into moved_rec, so the difference is the attribute's offset in the record;
    // adding the record's place on the volume and the field's offset gives the byte to overwrite.
    moved_at = v->get_inode_volume_offset(moved.first) + ulong64(data - moved_rec) + ATTR_H_LOWEST_VCN;
    // On its own an extension record numbers its runs from its lowest VCN.
    byte* rec = nullptr;
    ulong64 pos;
    uint32 len = 0;
    ASSERT_TRUE(v->read_file_record(wiped.first, rec, pos, len, true));
    std::unique_ptr<byte[]> own(rec);
    INODE_STATS alone;
    v->parse_file_record(rec, alone, wiped.first, false, len);
    ASSERT_FALSE(alone.m_data_runs.empty());
    EXPECT_EQ(alone.m_data_runs[0].vcn, wiped.second);
  }
  ASSERT_NE(wiped_at, 0u);
  ASSERT_TRUE(overwrite(copy, wiped_at, std::vector<byte>(1024, 0)));
  // The number is little-endian, 0x0077. The list's reference still carries the old sequence
  // number, so the record no longer counts as the one meant.
  ASSERT_TRUE(overwrite(copy, reused_at + MFT_REC_SEQUENCE, {0x77, 0x00}));
  std::vector<byte> vcn(8);
  // One VCN too high is enough for the record to contradict the list; the piece must then be given
  // up and not placed one cluster off.
  put_le64(vcn.data(), moved.second + 1);
  ASSERT_TRUE(overwrite(copy, moved_at, vcn));

  CNtfs* v = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, v));
  std::unique_ptr<CNtfs> hold(v);
  cmd_params log(0, false);
  ASSERT_TRUE(nesk_test::open_log(log, dir + "/diag.txt"));
  v->m_log = &log;
  byte* rec = nullptr;
  ulong64 pos;
  uint32 len = 0;
  ASSERT_TRUE(v->read_file_record(base, rec, pos, len, true));
  std::unique_ptr<byte[]> own(rec);
  INODE_STATS st;
  v->parse_file_record(rec, st, base, false, len);
  // log is declared after hold and so is destroyed before the volume; the pointer must not outlive
  // it.
  v->m_log = nullptr;
  log.close_debug_log();

  // 6000 clusters of 4096 bytes: losing pieces must not shrink the size of the stream.
  EXPECT_EQ(st.m_data_size, 24576000u);
  std::vector<bool> missing(tsk.size(), false);
  ulong64 next_vcn = 0;
  for (const data_run& r : st.m_data_runs) {
    // The runs must join without gap or overlap. A lost piece that was simply dropped would make
    // the next run start too late and fail here.
    ASSERT_EQ(r.vcn, next_vcn);
    for (uint32 i = 0; i < r.cluster_count; ++i) {
      const ulong64 vcn = r.vcn + i;
      ASSERT_LT(vcn, tsk.size());
      if (r.missing) {
        EXPECT_TRUE(r.is_sparse());
        missing[vcn] = true;
      } else {
        // An ordinary hole is sparse but not missing, and istat lists it as 0; a missing run is
        // sparse as well, so missing has to be tested first.
        EXPECT_EQ(r.is_sparse() ? 0 : r.lcn + i, tsk[vcn]) << "vcn " << vcn;
      }
    }
    next_vcn += r.cluster_count;
  }
  EXPECT_EQ(next_vcn, tsk.size());
  for (ulong64 vcn = 0; vcn < tsk.size(); ++vcn) {
    // Each range includes its first VCN and excludes its end, the first VCN of the next piece.
    const bool lost = (vcn >= wiped.second && vcn < wiped_end) || (vcn >= reused.second && vcn < reused_end) ||
                      (vcn >= moved.second && vcn < moved_end);
    EXPECT_EQ(missing[vcn], lost) << "vcn " << vcn;
  }
  const std::string text = read_text(dir + "/diag.txt");
  EXPECT_NE(text.find("extension record " + std::to_string(moved.first) + " holds type 0x80 from VCN " +
                      std::to_string(moved.second + 1) + " where the attribute list says VCN " +
                      std::to_string(moved.second)),
            std::string::npos)
      << text;
  for (const auto& lost : {std::make_pair(wiped, wiped_end), std::make_pair(reused, reused_end)}) {
    // The blank at the end keeps record 43 from matching a line about record 430; the piece text
    // below ends in one for the same reason.
    const std::string rec_text = "extension record " + std::to_string(lost.first.first) + " ";
    const std::string piece = "from VCN " + std::to_string(lost.first.second) + " ";
    // The log names the last missing VCN itself, hence the end less one.
    const std::string hole =
        "$DATA VCNs " + std::to_string(lost.first.second) + " to " + std::to_string(lost.second - 1);
    EXPECT_NE(text.find("err: record 423: " + rec_text), std::string::npos) << text;
    EXPECT_NE(text.find(piece), std::string::npos) << text;
    EXPECT_NE(text.find(hole), std::string::npos) << text;
  }
  std::filesystem::remove_all(dir);
}

// comp512.img: a long name and its DOS 8.3 name in either order; the record
// is named by the long one.
TEST(AttributeImage, LongNamesWinOverDosNamesInEitherOrder) {
  CNtfs* v = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(image_path("comp512.img")), 0, v));
  std::unique_ptr<CNtfs> hold(v);
  const std::pair<ulong64, const char*> rows[] = {{69, "Long fi.txt"}, {70, "longfilename.txt"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.second);
    byte* rec = nullptr;
    ulong64 pos;
    uint32 len = 0;
    ASSERT_TRUE(v->read_file_record(row.first, rec, pos, len, true));
    std::unique_ptr<byte[]> own(rec);
    INODE_STATS st;
    v->parse_file_record(rec, st, row.first, false, len);
    EXPECT_EQ(st.m_name, row.second);
    EXPECT_EQ(st.m_name_namespace, int32(FN_NAMESPACE_WIN32));
    // Byte 65 of a $FILE_NAME value is its namespace, so this checks that the raw copy kept with
    // the record is that of the long name too.
    EXPECT_EQ(st.m_file_name[65], FN_NAMESPACE_WIN32);
  }
}

// mftfrag.img: the $MFT's own run list spreads over extension records 15 and
// 17. Wiping record 15 in a copy leaves its VCNs missing; the records mapped
// by record 17's piece are still found where they are.
TEST(AttributeImage, MftWithAWipedExtensionRecordKeepsItsLaterRecords) {
  const std::string img = image_path("mftfrag.img");
  std::string listing;
  ASSERT_EQ(0, nesk_test::run_capture_quiet({"istat", img, "0"}, listing));
  const std::vector<ulong64> tsk = istat_clusters(listing, "Type: $DATA (128-");
  ASSERT_EQ(tsk.size(), 1262u);
  // Half-open again: VCNs 589 to 1184 are lost, 596 clusters.
  const ulong64 lost_from = 589, lost_to = 1185;  // record 15's piece

  CNtfs* intact = nullptr;
  // Stays open to the end of the test, as its record offsets are the reference for those of the
  // damaged copy.
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(img), 0, intact));
  std::unique_ptr<CNtfs> hold_intact(intact);
  // Record 15 on its own: runs from its lowest VCN, base reference 0-1.
  {
    byte* rec = nullptr;
    ulong64 pos;
    uint32 len = 0;
    ASSERT_TRUE(intact->read_file_record(15, rec, pos, len, true));
    std::unique_ptr<byte[]> own(rec);
    // Sequence number 1 in the high 16 bits and record 0 in the low 48.
    EXPECT_EQ(le64_at(rec + MFT_REC_BASE), 1ull << 48);
    INODE_STATS alone;
    intact->parse_file_record(rec, alone, 15, false, len);
    ASSERT_FALSE(alone.m_data_runs.empty());
    EXPECT_EQ(alone.m_data_runs[0].vcn, lost_from);
    std::string probe;
    ASSERT_EQ(0, nesk_test::run_capture_quiet({nesk_test::probe_path(), "record", img, "15"}, probe));
    EXPECT_NE(probe.find("base_record: 0\nbase_sequence: 1\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("data_run: vcn=589 "), std::string::npos) << probe;
  }
  const ulong64 wiped_at = intact->get_inode_volume_offset(15);
  ASSERT_NE(wiped_at, 0u);

  const std::string dir = nesk_test::make_temp_dir("nesk_mftfrag");
  ASSERT_FALSE(dir.empty());
  const std::string copy = dir + "/copy.img";
  std::filesystem::copy_file(img, copy);
  ASSERT_TRUE(overwrite(copy, wiped_at, std::vector<byte>(1024, 0)));
  CNtfs* v = nullptr;
  // Opening has to succeed although the volume's own map of the $MFT now has a hole.
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(copy), 0, v));
  std::unique_ptr<CNtfs> hold(v);

  ulong64 next_vcn = 0;
  for (const data_run& r : v->get_mft_inode_stats().m_data_runs) {
    ASSERT_EQ(r.vcn, next_vcn);
    for (uint32 i = 0; i < r.cluster_count; ++i) {
      const ulong64 vcn = r.vcn + i;
      ASSERT_LT(vcn, tsk.size());
      EXPECT_EQ(r.missing, vcn >= lost_from && vcn < lost_to) << "vcn " << vcn;
      if (!r.missing) {
        EXPECT_EQ(r.lcn + i, tsk[vcn]) << "vcn " << vcn;
      }
    }
    next_vcn += r.cluster_count;
  }
  EXPECT_EQ(next_vcn, tsk.size());
  // 1024-byte records on 512-byte clusters: record n starts at VCN 2n.
  EXPECT_EQ(v->get_inode_volume_offset(lost_from / 2 + 1), 0u);
  // Record 100 lies before the hole. 1185 / 2 + 1 is 593, on VCNs 1186 and 1187, the first record
  // wholly behind it, and 630 takes the last two of the 1262 VCNs.
  for (ulong64 n : {ulong64(100), lost_to / 2 + 1, ulong64(630)})
    EXPECT_EQ(v->get_inode_volume_offset(n), intact->get_inode_volume_offset(n)) << "record " << n;

  // Parsed again with a log: the err lines name the record and the piece.
  cmd_params log(0, false);
  ASSERT_TRUE(nesk_test::open_log(log, dir + "/diag.txt"));
  // The volume parsed its $MFT while opening, before a log could be attached, so record 0 is read
  // and parsed once more to get the messages.
  v->m_log = &log;
  byte* rec = nullptr;
  ulong64 pos;
  uint32 len = 0;
  ASSERT_TRUE(v->read_file_record(0, rec, pos, len, true));
  std::unique_ptr<byte[]> own(rec);
  INODE_STATS st;
  v->parse_file_record(rec, st, 0, false, len);
  v->m_log = nullptr;
  log.close_debug_log();
  const std::string text = read_text(dir + "/diag.txt");
  EXPECT_NE(text.find("err: record 0: extension record 15 (sequence 15) cannot be used; its attribute of type 0x80 "
                      "from VCN 589 is left out"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("err: record 0: $DATA VCNs 589 to 1184 are missing (before the piece in record 17)"),
            std::string::npos)
      << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
