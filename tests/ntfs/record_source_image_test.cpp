// Record sources on the feature image and on altered copies of it: the
// in-memory $MFT against the disk, cluster reads of whole clusters only,
// torn records, records in the 3.0 layout, and a record 0 whose $BITMAP
// claims far more than the $MFT.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/ntfs/crafted_records.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "util/le_bytes.h"

using nesk_test::image_path;
using nesk_test::run_capture_quiet;

namespace {

std::unique_ptr<CNtfs> open_volume(const std::string& path) {
  CNtfs* v = nullptr;
  open_ntfs_from_source(utf8_to_wide(path), 0, v);
  return std::unique_ptr<CNtfs>(v);
}

std::vector<byte> record_of(CNtfs& v, ulong64 n) {
  byte_array rec;
  ulong64 pos;
  if (!v.read_file_record(n, rec, pos)) return {};
  return std::vector<byte>(rec.begin(), rec.end());
}

std::string icat(const std::string& image, ulong64 n) {
  std::string out;
  if (run_capture_quiet({"icat", image, std::to_string(n)}, out) != 0) return "<icat failed>";
  return out;
}

using ntfs_image::image_copy;

byte_array file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  const std::string t = s.str();
  return byte_array(t.begin(), t.end());
}

TEST(RecordSourceImage, MemoryMftGivesTheDiskRecords) {
  std::unique_ptr<CNtfs> disk = open_volume(image_path("feature.img"));
  std::unique_ptr<CNtfs> mem = open_volume(image_path("feature.img"));
  ASSERT_TRUE(disk && mem);
  const byte_array mft = file_bytes(image_path("feature.mft"));
  ASSERT_EQ(mft.size(), 5132u * 1024);
  ASSERT_TRUE(mem->set_memory_mft(mft));
  EXPECT_EQ(mem->get_record_count(), 5132u);
  for (ulong64 n = 0; n < 5132; ++n) {
    std::vector<byte> a = record_of(*disk, n), b = record_of(*mem, n);
    ASSERT_FALSE(a.empty()) << n;
    ASSERT_EQ(a, b) << n;
  }
  EXPECT_TRUE(record_of(*mem, 5132).empty());

  // A truncated image: the records past it are refused, not read elsewhere.
  byte_array part(mft.begin(), mft.begin() + 100 * 1024 + 512);
  ASSERT_TRUE(mem->set_memory_mft(part));
  EXPECT_EQ(mem->get_record_count(), 100u);
  EXPECT_EQ(record_of(*mem, 99), record_of(*disk, 99));
  EXPECT_TRUE(record_of(*mem, 100).empty());  // half inside
  EXPECT_TRUE(record_of(*mem, 101).empty());
  EXPECT_FALSE(record_of(*disk, 101).empty());
  byte_array raw;
  ulong64 pos;
  EXPECT_FALSE(mem->read_record_raw(raw, pos, 100));
  EXPECT_FALSE(read_volume_range(*mem, raw, 100 * 1024, 1024));
  EXPECT_TRUE(raw.empty());

  // Back to the disk: every record again.
  mem->drop_memory_mft();
  EXPECT_EQ(mem->get_record_count(), 5132u);
  EXPECT_EQ(record_of(*mem, 4000), record_of(*disk, 4000));
}

TEST(RecordSourceImage, ClusterReadsTakeWholeClustersOnly) {
  std::unique_ptr<CNtfs> v = open_volume(image_path("feature.img"));
  ASSERT_TRUE(v);
  std::vector<byte> disk;
  ASSERT_TRUE(ntfs_image::read_file_range(image_path("feature.img"), 2 * 4096, 8192, disk));
  struct length_case {
    uint32 length;
    bool ok;
  } cases[] = {{4096, true}, {8192, true}, {6144, false}, {4095, false}, {1, false}, {0, false}};
  for (const length_case& c : cases) {
    SCOPED_TRACE(c.length);
    const size_t n = c.length ? c.length : 1;
    std::unique_ptr<byte[]> buf(new byte[n]);
    std::memset(buf.get(), 0xAA, n);
    uint32 len = c.length;
    EXPECT_EQ(v->read_clusters(2, buf.get(), len), c.ok);
    if (c.ok) {
      EXPECT_EQ(len, c.length);
      EXPECT_EQ(std::vector<byte>(buf.get(), buf.get() + n), std::vector<byte>(disk.begin(), disk.begin() + n));
    } else {
      EXPECT_EQ(std::vector<byte>(buf.get(), buf.get() + n), std::vector<byte>(n, 0xAA));  // nothing read
    }
  }
}

// Records read in lists: in order with gaps (read together within a
// window of FILE_RECORD_RUN records), out of order, far apart, repeated,
// past the $MFT's end. Each record given is the one read alone gives, and
// each record that does not read is left out.
TEST(RecordSourceImage, RecordListsGiveWhatSingleReadsGive) {
  std::unique_ptr<CNtfs> v = open_volume(image_path("feature.img"));
  ASSERT_TRUE(v);
  const ulong64 count = v->get_record_count();
  ASSERT_GT(count, 40u);
  const std::vector<std::vector<ulong64>> lists = {
      {0, 2, 4, 6, 8, 10}, {1, 3, 7, 15, 31},
      {5, 3, 1},           {0, FILE_RECORD_RUN - 1, FILE_RECORD_RUN, count - 1},
      {2, 2, 9},           {0, 1, count, count + 1, 3},
      {count + 5},
  };
  for (const std::vector<ulong64>& list : lists) {
    std::vector<std::pair<ulong64, std::vector<byte>>> got, want;
    v->read_file_records(list, [&](ulong64 entry, const byte* record, uint32 length) {
      got.emplace_back(entry, std::vector<byte>(record, record + length));
      return true;
    });
    for (ulong64 entry : list) {
      const std::vector<byte> alone = record_of(*v, entry);
      if (!alone.empty()) want.emplace_back(entry, alone);
    }
    EXPECT_EQ(got, want) << "list of " << list.size() << " from " << list[0];
  }
  // A visit that asks to stop ends the reading.
  size_t visits = 0;
  v->read_file_records({0, 2, 4, 6}, [&](ulong64, const byte*, uint32) { return ++visits < 2; });
  EXPECT_EQ(visits, 2u);
}

// A torn sector, or an update sequence that protects nothing, leaves a
// slot without a readable record: not read, and named in the log.
TEST(RecordSourceImage, TornRecordsAreRefusedAndNamed) {
  std::unique_ptr<CNtfs> orig = open_volume(image_path("feature.img"));
  ASSERT_TRUE(orig);
  const ulong64 pos68 = orig->get_inode_volume_offset(68), pos69 = orig->get_inode_volume_offset(69);
  const std::vector<byte> fixed68 = record_of(*orig, 68), fixed69 = record_of(*orig, 69);
  image_copy copy("feature.img");
  copy.poke(pos68 + 1022, {0x5A, 0xA5});  // tail of sector 1 of record 68
  copy.poke(pos69 + 6, {0, 0});           // update-sequence count 0 in record 69
  std::unique_ptr<CNtfs> v = open_volume(copy.path);
  ASSERT_TRUE(v);
  crafted::captured_log log;
  v->m_log = &log.m_params;
  // Neither is read; the record after them is as it was.
  EXPECT_TRUE(record_of(*v, 68).empty());
  EXPECT_TRUE(record_of(*v, 69).empty());
  EXPECT_FALSE(fixed68.empty());
  EXPECT_FALSE(fixed69.empty());
  EXPECT_EQ(record_of(*v, 70), record_of(*orig, 70));
  byte_array fixed;
  ulong64 pos;
  int32 kind;
  EXPECT_FALSE(v->read_record_fixed(fixed, pos, kind, 68));
  EXPECT_TRUE(v->slot_holds_no_record(68));
  EXPECT_FALSE(v->slot_holds_no_record(70));
  const std::string text = log.text();
  EXPECT_NE(text.find("info: record 68: sector 1 does not end with the update sequence number"), std::string::npos)
      << text;
  EXPECT_NE(text.find("info: record 69: update sequence count 0 protects no sector"), std::string::npos) << text;
  EXPECT_EQ(text.find("record 70"), std::string::npos) << text;
}

// Record 0 with a torn stride (the tail of its first sector changed) is no
// record, by the one rule of a slot's bytes, whether it is read from a
// volume or from an exported $MFT: either is refused.
TEST(RecordSourceImage, ATornRecord0IsRefusedOnAVolumeAndInAnExportedMft) {
  std::unique_ptr<CNtfs> orig = open_volume(image_path("feature.img"));
  ASSERT_TRUE(orig);
  image_copy volume("feature.img");
  volume.poke(orig->get_inode_volume_offset(0) + 510, {0x5A, 0xA5});
  CNtfs* v = nullptr;
  std::string refusal;
  EXPECT_FALSE(open_ntfs_from_source(utf8_to_wide(volume.path), 0, v, &refusal));
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(refusal, "MFT record 0 is not a valid FILE record");
  delete v;

  ASSERT_TRUE(open_ntfs_mft_file(image_path("feature.mft"), v, &refusal)) << refusal;
  delete v;
  v = nullptr;
  image_copy exported("feature.mft");
  exported.poke(510, {0x5A, 0xA5});
  EXPECT_FALSE(open_ntfs_mft_file(exported.path, v, &refusal));
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(refusal, exported.path + ": record 0 is not a valid FILE record");
  delete v;
}

// Moves a record's update-sequence array from 48 to 42 (the 3.0 layout, no
// record-number field); the attributes stay where they are.
void to_v30_layout(byte_array& rec) {
  const uint32 count = le16_at(rec.data() + MFT_REC_USA_COUNT);
  std::vector<byte> usa(rec.begin() + 48, rec.begin() + 48 + 2 * count);
  std::fill(rec.begin() + 42, rec.begin() + 48 + 2 * count, 0);
  std::copy(usa.begin(), usa.end(), rec.begin() + 42);
  put_le16(rec.data() + MFT_REC_USA_OFF, 42);
}

std::string runs_text(const data_run_list& runs) {
  std::string s;
  for (const data_run& r : runs)
    s += std::to_string(r.lcn) + "+" + std::to_string(r.cluster_count) + (r.is_sparse() ? "s " : " ");
  return s;
}

TEST(RecordSourceImage, RecordsOfTheOldLayoutAreRead) {
  std::unique_ptr<CNtfs> orig = open_volume(image_path("feature.img"));
  ASSERT_TRUE(orig);
  const ulong64 records[] = {68, 84, 91, 118};
  image_copy copy("feature.img");
  for (ulong64 n : records) ASSERT_TRUE(copy.edit_record(n, to_v30_layout)) << n;
  std::unique_ptr<CNtfs> v = open_volume(copy.path);
  ASSERT_TRUE(v);
  for (ulong64 n : records) {
    SCOPED_TRACE(n);
    std::vector<byte> old = record_of(*v, n), cur = record_of(*orig, n);
    ASSERT_EQ(old.size(), 1024u);
    EXPECT_EQ(le16_at(old.data() + MFT_REC_USA_OFF), 42u);
    ulong64 self = 0;
    EXPECT_FALSE(get_record_self_number(self, old.data(), 1024));
    const uint32 first = le16_at(cur.data() + MFT_REC_FIRST_ATTR);
    EXPECT_EQ(std::vector<byte>(old.begin() + first, old.end()), std::vector<byte>(cur.begin() + first, cur.end()));
    INODE_STATS a, b;
    ASSERT_TRUE(v->parse_file_record(old.data(), a, n, false, 1024));
    ASSERT_TRUE(orig->parse_file_record(cur.data(), b, n, false, 1024));
    EXPECT_EQ(a.m_name, b.m_name);
    EXPECT_EQ(a.m_data_size, b.m_data_size);
    EXPECT_EQ(a.m_have_data_size, b.m_have_data_size);
    EXPECT_EQ(runs_text(a.m_data_runs), runs_text(b.m_data_runs));
    EXPECT_EQ(a.m_file_name_size, b.m_file_name_size);
    EXPECT_EQ(std::memcmp(a.m_file_name, b.m_file_name, sizeof a.m_file_name), 0);
    ASSERT_EQ(a.m_named_streams.size(), b.m_named_streams.size());
    for (size_t i = 0; i < a.m_named_streams.size(); ++i) {
      EXPECT_EQ(a.m_named_streams[i].m_name, b.m_named_streams[i].m_name);
      EXPECT_EQ(a.m_named_streams[i].m_data_size, b.m_named_streams[i].m_data_size);
    }
    EXPECT_EQ(v->is_directory(n), orig->is_directory(n));
  }
  // The content of the non-resident file reads the same through TSK.
  EXPECT_EQ(icat(copy.path, 84), icat(image_path("feature.img"), 84));
}

// Record 0's $BITMAP may claim a huge run, a sparse run or a run past the end
// of the volume: the last allocated record is still found from what the
// $MFT can need (one cluster here), promptly and without a big allocation.
TEST(RecordSourceImage, RecordBitmapReadIsBounded) {
  std::unique_ptr<CNtfs> orig = open_volume(image_path("feature.img"));
  ASSERT_TRUE(orig);
  const ulong64 real = orig->get_last_allocated_indo_per_mftbitmap();
  ASSERT_GT(real, 5000u);
  struct bitmap_case {
    const char* what;
    std::vector<byte> pairs;  // mapping pairs, end marker included
    ulong64 want;
  } cases[] = {
      {"16 Mi clusters at the real place", {0x13, 0xFF, 0xFF, 0xFF, 0x02, 0x00}, real},
      {"a sparse run of 16 Mi clusters", {0x03, 0xFF, 0xFF, 0xFF, 0x00}, 0},
      {"a sparse run, then the real cluster", {0x01, 0x01, 0x11, 0x01, 0x02, 0x00}, 0},
      {"a run past the end of the volume", {0x23, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, 0},
  };
  for (const bitmap_case& c : cases) {
    SCOPED_TRACE(c.what);
    image_copy copy("feature.img");
    bool found = false;
    ASSERT_TRUE(copy.edit_record(0, [&](byte_array& rec) {
      for (uint32 off = le16_at(rec.data() + MFT_REC_FIRST_ATTR); off + 72 <= rec.size();) {
        const uint32 type = le32_at(rec.data() + off), length = le32_at(rec.data() + off + 4);
        if (type == 0xFFFFFFFF || length == 0) break;
        if (type == 0xB0 && rec[off + 8] == 1) {
          const uint32 pairs = le16_at(rec.data() + off + 32);
          ASSERT_LE(pairs + c.pairs.size(), length);
          std::fill(rec.begin() + off + pairs, rec.begin() + off + length, 0);
          std::copy(c.pairs.begin(), c.pairs.end(), rec.begin() + off + pairs);
          // Allocated, data and initialized size: 3.75 GiB.
          for (uint32 f = 40; f <= 56; f += 8) put_le64(rec.data() + off + f, 0xF0000000ull);
          found = true;
        }
        off += length;
      }
    }));
    ASSERT_TRUE(found);
    std::unique_ptr<CNtfs> v = open_volume(copy.path);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->m_mft_stats.m_bitmap_size, 0xF0000000ull);
    EXPECT_EQ(v->get_last_allocated_indo_per_mftbitmap(), c.want);
  }
}

}  // namespace
