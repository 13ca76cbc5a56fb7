// The volume object against The Sleuth Kit: geometry of every kit volume
// (lone volumes and partitions at an offset) against fsstat, and the records
// of the feature image (sequence, links, attributes, runs) against istat.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "util/le_bytes.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/test_support.h"

using nesk_test::image_path;
using nesk_test::run_capture_quiet;
using nesk_test::split_lines;

namespace {

// Lines without the separator are skipped, the value loses trailing blanks, and a key seen twice
// keeps its first value.
std::map<std::string, std::string> key_values(const std::string& text, const std::string& sep) {
  std::map<std::string, std::string> out;
  for (const std::string& line : split_lines(text)) {
    size_t at = line.find(sep);
    if (at == std::string::npos) continue;
    std::string key = line.substr(0, at), value = line.substr(at + sep.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (!out.count(key)) out[key] = value;
  }
  return out;
}

// "0 - 16382" -> "16383"
std::string range_count(const std::string& range) {
  size_t dash = range.find(" - ");
  if (dash == std::string::npos) return "?";
  return std::to_string(std::stoull(range.substr(dash + 3)) + 1);
}

// Gives the last number as text, with no arithmetic. The "?" for a missing range makes the
// comparison fail instead of throwing.
std::string range_end(const std::string& range) {
  size_t dash = range.find(" - ");
  return dash == std::string::npos ? "?" : range.substr(dash + 3);
}

struct kit_volume {
  const char* image;
  ulong64 sector;      // partition start in sectors of the disk
  uint32 sector_size;  // of the disk
};

// Offsets count sectors of the disk's own size, so {"s4096.img", 256, 4096} and a start at 2048
// with 512-byte sectors both lie at byte 1048576.
const kit_volume kit_volumes[] = {
    {"feature.img", 0, 512}, {"c512.img", 0, 512},     {"r4096.img", 0, 512},       {"c65536.img", 0, 512},
    {"mbr.img", 2048, 512},  {"ebr.img", 4096, 512},   {"ebr.img", 102400, 512},    {"gpt.img", 2048, 512},
    {"gpt.img", 67584, 512}, {"gpt4g.img", 2048, 512}, {"gpt4g.img", 8390656, 512}, {"s4096.img", 256, 4096},
};

TEST(NtfsVolumeImage, GeometryAgreesWithFsstat) {
  for (const kit_volume& k : kit_volumes) {
    SCOPED_TRACE(std::string(k.image) + " sector " + std::to_string(k.sector));
    const std::string img = image_path(k.image);
    // The probe takes bytes while fsstat takes sectors. The product must stay 64-bit: 8390656 *
    // 512 is 4296015872, past the 32-bit range.
    const ulong64 offset = k.sector * k.sector_size;
    std::string probe_out, tsk_out;
    ASSERT_EQ(0, run_capture_quiet({nesk_test::probe_path(), "volume", img, std::to_string(offset)}, probe_out));
    std::vector<std::string> fsstat = {"fsstat", "-o", std::to_string(k.sector)};
    // Inserted after the program name, giving "fsstat -b 4096 -o 256 image", so that fsstat counts
    // the offset in the disk's sectors.
    if (k.sector_size != 512) fsstat.insert(fsstat.begin() + 1, {"-b", std::to_string(k.sector_size)});
    fsstat.push_back(img);
    ASSERT_EQ(0, run_capture_quiet(fsstat, tsk_out));
    auto p = key_values(probe_out, ": ");
    auto t = key_values(tsk_out, ": ");
    EXPECT_EQ(p["cluster_size"], t["Cluster Size"]);
    EXPECT_EQ(p["sector_size"], t["Sector Size"]);
    EXPECT_EQ(p["record_size"] + " bytes", t["Size of MFT Entries"]);
    EXPECT_EQ(p["index_record_size"] + " bytes", t["Size of Index Records"]);
    EXPECT_EQ(p["mft_lcn"], t["First Cluster of MFT"]);
    EXPECT_EQ(p["mftmirr_lcn"], t["First Cluster of MFT Mirror"]);
    // The probe gives a count and fsstat a range starting at 0, hence the added one.
    EXPECT_EQ(p["total_clusters"], range_count(t["Total Cluster Range"]));
    EXPECT_EQ(p["serial"], t["Volume Serial Number"]);
    // TSK numbers one virtual entry ($OrphanFiles) after the last record.
    EXPECT_EQ(p["record_count"], range_end(t["Range"]));
  }
}

TEST(NtfsVolumeImage, RefusesWhatIsNotAVolume) {
  CNtfs* v = nullptr;
  // Sector 0 of this disk holds the partition table; its volume starts at sector 2048. The pointer
  // must stay null after a refusal, so there is nothing to delete.
  EXPECT_FALSE(open_ntfs_from_source(utf8_to_wide(image_path("mbr.img")), 0, v));
  EXPECT_EQ(v, nullptr);
  // This image is a lone volume at offset 0, so 512 points inside it, one sector past the boot
  // sector.
  EXPECT_FALSE(open_ntfs_from_source(utf8_to_wide(image_path("feature.img")), 512, v));
  EXPECT_FALSE(open_ntfs_from_source(utf8_to_wide(image_path("missing.img")), 0, v));
  EXPECT_FALSE(open_ntfs_mft_file(image_path("feature.img"), v));  // a boot sector is no FILE record
}

// The last record the $MFT's $BITMAP marks in use, against the bitmap icat
// extracts.
TEST(NtfsVolumeImage, LastAllocatedRecordAgreesWithIcat) {
  // Record 0 is the $MFT itself and type 176 (0xB0) is $BITMAP.
  std::string bitmap;
  ASSERT_EQ(run_capture_quiet({"icat", image_path("feature.img"), "0-176"}, bitmap), 0);
  ASSERT_GE(bitmap.size(), 512u);
  size_t i = bitmap.size();
  while (i > 0 && bitmap[i - 1] == 0) --i;
  // Here i is one past the last non-zero byte. The assertion guarantees such a byte, without which
  // the bit search below would not end at a set bit.
  ASSERT_GT(i, 0u);
  int bit = 7;
  while (!((byte(bitmap[i - 1]) >> bit) & 1)) --bit;
  CNtfs* v = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(image_path("feature.img")), 0, v));
  // Bit 0 is the lowest bit of a byte: if the last non-zero byte is number 10 and holds 0x05, the
  // highest set bit is 2 and the record is 10 * 8 + 2 = 82.
  EXPECT_EQ(v->get_last_allocated_indo_per_mftbitmap(), ulong64(i - 1) * 8 + bit);
  delete v;
}

// The total data size counts the clusters of non-resident $DATA runs and
// the bytes of resident values; a record without $DATA counts nothing.
TEST(NtfsVolumeImage, TotalDataSizeOfResidentAndNonResidentFiles) {
  CNtfs* v = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(image_path("feature.img")), 0, v));
  std::unique_ptr<CNtfs> hold(v);
  // Starts at a value no case expects, so a call that leaves it untouched is noticed.
  ulong64 size = 1;
  EXPECT_TRUE(total_data_size(*v, 68, size));  // hello.txt, 12 bytes resident
  EXPECT_EQ(size, 12u);
  EXPECT_TRUE(total_data_size(*v, 84, size));  // data.bin, 100000 bytes in 25 clusters
  // 100000 bytes fill 24 clusters and part of a 25th, and whole clusters are counted: 102400.
  EXPECT_EQ(size, 25u * 4096);
  EXPECT_FALSE(total_data_size(*v, 5, size));  // the root folder has no $DATA
  // The size was 102400 before this call, so it must be reset even when the answer is false.
  EXPECT_EQ(size, 0u);
}

// ---- records against istat -------------------------------------------------

struct tsk_attribute {
  std::string key;  // "type-id name resident size init"
  std::vector<ulong64> clusters;
  bool compressed = false;
};

// TSK lists the clusters of a compressed attribute up to its allocated size;
// the rest of the last compression unit is a hole.
void expect_same_clusters(const std::vector<ulong64>& ours, const tsk_attribute& tsk) {
  // A list of ours that is shorter than TSK's is also compared whole: it then fails with both
  // lists shown, and the range below never runs past its end.
  if (!tsk.compressed || ours.size() < tsk.clusters.size()) {
    EXPECT_EQ(ours, tsk.clusters) << tsk.key;
    return;
  }
  EXPECT_EQ(std::vector<ulong64>(ours.begin(), ours.begin() + tsk.clusters.size()), tsk.clusters) << tsk.key;
  // Holes are written as cluster 0 by expand, so if TSK lists 4 clusters and ours has 16, the last
  // 12 must be 0.
  for (size_t i = tsk.clusters.size(); i < ours.size(); ++i) EXPECT_EQ(ours[i], 0u) << tsk.key;
}

struct tsk_record {
  std::string sequence, links;
  bool has_list = false;
  std::vector<tsk_attribute> attributes;
};

// Reads line by line: the "Attributes: " heading opens the section, each "Type: " line starts an
// attribute, and the lines of numbers after it belong to the latest one.
tsk_record parse_istat(const std::string& text) {
  tsk_record r;
  bool in_attrs = false;
  for (const std::string& line : split_lines(text)) {
    if (line.compare(0, 7, "Entry: ") == 0) {
      size_t s = line.find("Sequence: ");
      if (s != std::string::npos) r.sequence = line.substr(s + 10);
    } else if (line.compare(0, 7, "Links: ") == 0) {
      r.links = line.substr(7);
    } else if (line == "Attributes: ") {
      in_attrs = true;
    } else if (in_attrs && line.compare(0, 6, "Type: ") == 0) {
      // Type: $DATA (128-5)   Name: big   Non-Resident   size: 10000  init_size: 10000
      tsk_attribute a;
      size_t open = line.find('('), close = line.find(')');
      std::string type_id = line.substr(open + 1, close - open - 1);
      // The name ends at three spaces, so a name with single spaces inside is kept whole.
      size_t n = line.find("Name: ") + 6, end = line.find("   ", n);
      std::string name = line.substr(n, end - n);
      // The leading spaces matter: in "Non-Resident" the word follows a hyphen and does not match.
      bool resident = line.find("   Resident") != std::string::npos;
      // "init_size: " contains this text too, but stands later on the line, so the first match is
      // the size proper.
      size_t sz = line.find("size: ") + 6;
      std::string size = line.substr(sz, line.find(' ', sz) - sz);
      size_t in = line.find("init_size: ");
      std::string init = in == std::string::npos ? "" : line.substr(in + 11);
      // Type 32 is $ATTRIBUTE_LIST: the file's attributes may then be spread over several records.
      if (type_id.compare(0, 3, "32-") == 0) r.has_list = true;
      a.compressed = line.find("Compressed") != std::string::npos;
      // Must match the key read_ours builds, blanks included. An unnamed attribute leaves two
      // spaces, as in "128-1  res 12 ", and a resident one ends in a space because it has no init
      // size.
      a.key = type_id + " " + (name == "N/A" ? "" : name) + (resident ? " res " : " nonres ") + size + " " + init;
      r.attributes.push_back(a);
    } else if (in_attrs && !r.attributes.empty() && !line.empty()) {
      std::istringstream in(line);
      ulong64 c;
      while (in >> c) r.attributes.back().clusters.push_back(c);
    }
  }
  return r;
}

// Gives one number per cluster, the form istat prints: a run of 3 at cluster 100 becomes 100, 101,
// 102, and a sparse run of 2 becomes 0, 0. Resident runs have no clusters and are skipped.
std::vector<ulong64> expand(const data_run_list& runs) {
  std::vector<ulong64> out;
  for (const data_run& r : runs) {
    if (r.resident) continue;
    for (uint32 i = 0; i < r.cluster_count; ++i) out.push_back(r.is_sparse() ? 0 : r.lcn + i);
  }
  return out;
}

// The attributes are those found in this record alone, while stats comes from parse_file_record,
// whose $DATA is merged over extension records.
struct our_record {
  bool in_use = false;
  std::string sequence, links;
  ulong64 base = 0;
  std::vector<tsk_attribute> attributes;
  INODE_STATS stats;
};

// Returns false, with out untouched, when the record cannot be read. Otherwise numbers become
// decimal text to compare directly with TSK's output.
bool read_ours(CNtfs& v, ulong64 n, our_record& out) {
  byte_array buf(v.record_buffer_size());
  byte* rec = buf.data();
  ulong64 pos;
  uint32 len = uint32(buf.size());
  if (!v.read_file_record(n, rec, pos, len, false)) return false;
  out.in_use = le16_at(rec + MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE;
  out.sequence = std::to_string(le16_at(rec + MFT_REC_SEQUENCE));
  out.links = std::to_string(le16_at(rec + MFT_REC_LINKS));
  // Keeps the 48-bit entry number and drops the sequence in the top 16 bits: 0x0003000000000054
  // gives 84. Callers take a non-zero result as an extension record.
  out.base = le64_at(rec + MFT_REC_BASE) & 0xFFFFFFFFFFFFull;
  for (attribute_iter it(rec, len); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    const byte* c = it.cursor();
    tsk_attribute t;
    t.key = std::to_string(a.m_type) + "-" + std::to_string(a.m_instance) + " " + a.name() +
            (a.m_non_resident ? " nonres " + std::to_string(a.m_data_size) + " " + std::to_string(a.m_initialized_size)
                              : " res " + std::to_string(a.m_value_length) + " ");
    if (a.m_non_resident) {
      data_run_list runs;
      // The run list is decoded from the attribute's raw bytes at the cursor, not from the parsed
      // view.
      decode_mapping_pairs(c, a.m_length, runs);
      t.clusters = expand(runs);
    }
    out.attributes.push_back(t);
  }
  v.parse_file_record(rec, out.stats, n, false, len);
  return true;
}

// Sorted, so the order of attributes does not matter, but duplicates stay and a differing count
// shows.
std::string keys(const std::vector<tsk_attribute>& list) {
  std::vector<std::string> k;
  for (const tsk_attribute& a : list) k.push_back(a.key);
  std::sort(k.begin(), k.end());
  std::string out;
  for (const std::string& s : k) out += s + "\n";
  return out;
}

TEST(NtfsVolumeImage, RecordsAgreeWithIstat) {
  const std::string img = image_path("feature.img");
  CNtfs* v = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(img), 0, v));
  std::unique_ptr<CNtfs> hold(v);
  // Every in-use record the istat comparisons sample.
  std::map<ulong64, our_record> ours = ntfs_image::sampled_in_use<our_record>(*v, read_ours);
  std::vector<ulong64> wanted;
  for (const auto& o : ours) wanted.push_back(o.first);
  // Keeps the test from passing on a sample that came out nearly empty.
  ASSERT_GT(wanted.size(), 300u) << wanted.size();
  const std::vector<std::string> outputs = ntfs_image::istat_outputs(img, wanted);

  size_t compared_lists = 0;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const ulong64 n = wanted[i];
    SCOPED_TRACE("record " + std::to_string(n));
    const our_record& o = ours[n];
    tsk_record t = parse_istat(outputs[i]);
    EXPECT_EQ(o.sequence, t.sequence);
    EXPECT_EQ(o.links, t.links);
    // Sequence and links are compared for these records too, so the skip must come after them.
    if (o.base != 0) continue;  // extension records: TSK lists them partly
    // With an attribute list, istat also shows attributes held in other records, while ours has
    // only this record's, so the keys are not comparable.
    if (!t.has_list) {
      EXPECT_EQ(keys(o.attributes), keys(t.attributes));
      for (const tsk_attribute& ta : t.attributes)
        for (const tsk_attribute& oa : o.attributes)
          if (oa.key == ta.key && !ta.clusters.empty()) {
            expect_same_clusters(oa.clusters, ta);
          }
    }
    // The unnamed $DATA (merged over extension records) against TSK's.
    for (const tsk_attribute& ta : t.attributes) {
      // Two spaces in a row mark an unnamed attribute, so named $DATA streams are passed over.
      // What follows them is the residency and the size.
      if (ta.key.compare(0, 4, "128-") != 0 || ta.key.find("  ") == std::string::npos) continue;
      std::istringstream in(ta.key.substr(ta.key.find("  ") + 2));
      std::string residency, size;
      in >> residency >> size;
      EXPECT_EQ(std::to_string(o.stats.m_data_size), size);
      if (residency == "nonres") {
        expect_same_clusters(expand(o.stats.m_data_runs), ta);
      }
      if (t.has_list) ++compared_lists;
    }
  }
  // At least one file with an attribute list must have had its $DATA compared, or merging over
  // extension records went untested.
  EXPECT_GT(compared_lists, 0u);
}

// Every record against ils: istat is too slow to run on all of them, so the
// whole table is checked for allocation and link count in one call.
TEST(NtfsVolumeImage, EveryRecordAgreesWithIls) {
  const std::string img = image_path("feature.img");
  CNtfs* v = nullptr;
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(img), 0, v));
  std::unique_ptr<CNtfs> hold(v);
  std::string listing;
  ASSERT_EQ(0, run_capture_quiet({"ils", "-e", img}, listing));
  std::map<ulong64, std::pair<bool, std::string>> tsk;  // inode -> (allocated, links)
  for (const std::string& line : nesk_test::split_lines(listing)) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '|');) f.push_back(cell);
    // Skips the heading lines: a record's line has at least 11 cells and begins with a digit.
    if (f.size() < 11 || f[0].empty() || f[0][0] < '0' || f[0][0] > '9') continue;
    tsk[std::stoull(f[0])] = {f[1] == "a", f[9]};
  }
  ASSERT_GT(tsk.size(), 3000u);
  size_t in_use = 0;
  for (ulong64 n = 0; n < v->get_record_count(); ++n) {
    our_record r;
    bool ok = read_ours(*v, n, r);
    auto it = tsk.find(n);
    if (it == tsk.end()) continue;
    SCOPED_TRACE("record " + std::to_string(n));
    // A record that cannot be read counts as not in use, so TSK must list it as unallocated.
    EXPECT_EQ(ok && r.in_use, it->second.first);
    if (ok && r.in_use) {
      ++in_use;
      EXPECT_EQ(r.links, it->second.second);
    }
  }
  // Counts only records found in use on both walks' common numbers, so a listing that hardly
  // overlaps ours cannot pass.
  EXPECT_GT(in_use, 3000u);
}

}  // namespace
