// The sequential record reader on the kit images: every record equals the
// single-record reads of the same entry (volumes of every geometry, the
// exported $MFT and the in-memory image, with small chunks too), the
// in-use records equal TSK's allocated entries, ranges and stop requests,
// copies whose $MFT runs were damaged, and copies cut inside the $MFT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "fileio/text_conversions.h"
#include "ntfs/mft_scan.h"
#include "ntfs/ntfs.h"
#include "tests/ntfs/ntfs_image_util.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

using nesk_test::image_path;

namespace {

std::unique_ptr<CNtfs> open_image(const std::string& path) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(path), 0, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

std::unique_ptr<CNtfs> open_mft(const std::string& path) {
  CNtfs* v = nullptr;
  if (!open_ntfs_mft_file(path, v)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

std::vector<byte> span_bytes(const byte_span& s) { return std::vector<byte>(s.data(), s.data() + s.size()); }

// Compares every slot of a whole pass with CNtfs's single-record reads.
void expect_pass_matches_single_reads(CNtfs& v, uint32 chunk) {
  ulong64 expected_entry = 0;
  ulong64 file_records = 0;
  std::vector<byte> buf(v.record_buffer_size());
  ASSERT_TRUE(scan_mft_records(
      v, 0, ~0ull,
      [&](const mft_slot& slot) {
        EXPECT_EQ(slot.entry, expected_entry);
        ++expected_entry;
        SCOPED_TRACE(slot.entry);
        byte* p = buf.data();
        ulong64 pos = 0;
        uint32 len = uint32(buf.size());
        const bool single = v.read_file_record(slot.entry, p, pos, len, false);
        EXPECT_EQ(single, slot.kind == MFT_SLOT_FILE) << "kind " << slot.kind;
        EXPECT_NE(slot.kind, MFT_SLOT_UNREADABLE);
        if (single && slot.kind == MFT_SLOT_FILE) {
          ++file_records;
          EXPECT_TRUE(span_bytes(slot.bytes) == std::vector<byte>(buf.begin(), buf.begin() + len));
          EXPECT_EQ(slot.position, pos);
          byte_array fixed;
          int32 kind = 0;
          EXPECT_TRUE(v.read_record_fixed(fixed, pos, kind, slot.entry));
          EXPECT_EQ(kind, RECORD_KIND_FILE);
          EXPECT_TRUE(span_bytes(slot.bytes) == std::vector<byte>(fixed.begin(), fixed.end()));
        } else if (slot.kind == MFT_SLOT_EMPTY || slot.kind == MFT_SLOT_OTHER) {
          byte_array raw;
          EXPECT_TRUE(v.read_record_raw(raw, pos, slot.entry));
          EXPECT_TRUE(span_bytes(slot.bytes) == std::vector<byte>(raw.begin(), raw.end()));
          if (slot.kind == MFT_SLOT_EMPTY) {
            EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](byte b) { return b == 0; }));
          }
        }
        return true;
      },
      chunk));
  EXPECT_EQ(expected_entry, v.get_record_count());
  EXPECT_GT(file_records, 30u);
}

struct source_case {
  const char* image;
  const char* kind;  // "volume", "file" or "memory"
  uint32 chunk;
};

const source_case source_cases[] = {
    {"feature.img", "volume", mft_record_reader::DEFAULT_CHUNK},
    {"feature.img", "volume", 4096},  // a chunk of one cluster: four records
    {"c512.img", "volume", 1024},     // 512-byte clusters: a record spans two
    {"c512.img", "volume", mft_record_reader::DEFAULT_CHUNK},
    {"r4096.img", "volume", 8192},   // 4096-byte records and sectors
    {"c65536.img", "volume", 4096},  // raised to one 64 KiB cluster
    {"feature.mft", "file", mft_record_reader::DEFAULT_CHUNK},
    {"feature.mft", "file", 3000},  // raised to 4096
    {"feature.mft", "memory", 65536},
};

TEST(MftScanImage, EveryRecordEqualsTheSingleRecordRead) {
  for (const source_case& c : source_cases) {
    SCOPED_TRACE(std::string(c.image) + " " + c.kind + " " + std::to_string(c.chunk));
    std::unique_ptr<CNtfs> v;
    if (std::string(c.kind) == "volume") {
      v = open_image(image_path(c.image));
    } else {
      v = open_mft(image_path(c.image));
    }
    ASSERT_TRUE(v);
    if (std::string(c.kind) == "memory") {
      std::ifstream f(image_path(c.image), std::ios::binary);
      byte_array image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      ASSERT_TRUE(v->set_memory_mft(image));
    }
    expect_pass_matches_single_reads(*v, c.chunk);
  }
}

// 2 MiB clusters (the largest the volume accepts): a chunk is one cluster
// of 2048 records. The kit has no such volume; mkntfs makes one here.
TEST(MftScanImage, TwoMegabyteClusters) {
  const std::string dir = nesk_test::make_temp_dir("nesk_scan2m");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/c2m.img";
  std::ofstream(path).close();
  std::filesystem::resize_file(path, ulong64(1) << 30);  // sparse
  std::string out;
  ASSERT_EQ(0, nesk_test::run_capture_quiet({"mkntfs", "-F", "-Q", "-q", "-T", "-c", "2097152", "-s", "512", "-p", "0",
                                             "-S", "63", "-H", "255", path},
                                            out));
  std::unique_ptr<CNtfs> v = open_image(path);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->m_cluster_size, 2 << 20);
  for (uint32 chunk : {4096u, mft_record_reader::DEFAULT_CHUNK}) {
    SCOPED_TRACE(chunk);
    expect_pass_matches_single_reads(*v, chunk);
  }
  std::filesystem::remove_all(dir);
}

// The base records in use are TSK's allocated entries.
TEST(MftScanImage, RecordsInUseAreTheAllocatedEntriesOfIls) {
  std::unique_ptr<CNtfs> v = open_image(image_path("feature.img"));
  ASSERT_TRUE(v);
  std::string out;
  ASSERT_EQ(0, nesk_test::run_capture_quiet({"ils", "-a", image_path("feature.img")}, out));
  std::set<ulong64> allocated;
  for (const std::string& line : nesk_test::split_lines(out)) {
    if (line.empty() || !isdigit(static_cast<unsigned char>(line[0]))) continue;
    const ulong64 entry = std::stoull(line.substr(0, line.find('|')));
    if (entry < v->get_record_count()) allocated.insert(entry);
  }
  ASSERT_GT(allocated.size(), 3000u);
  std::set<ulong64> in_use;
  ASSERT_TRUE(scan_mft_records(*v, 0, ~0ull, [&](const mft_slot& slot) {
    // TSK lists base records only.
    if (slot.kind == MFT_SLOT_FILE && (slot.bytes.u16(MFT_REC_FLAGS) & MFT_REC_FLAG_IN_USE) &&
        slot.bytes.u64(MFT_REC_BASE) == 0)
      in_use.insert(slot.entry);
    return true;
  }));
  std::vector<ulong64> only_scan, only_ils;
  std::set_difference(in_use.begin(), in_use.end(), allocated.begin(), allocated.end(), std::back_inserter(only_scan));
  std::set_difference(allocated.begin(), allocated.end(), in_use.begin(), in_use.end(), std::back_inserter(only_ils));
  EXPECT_EQ(only_scan, std::vector<ulong64>());
  EXPECT_EQ(only_ils, std::vector<ulong64>());
}

TEST(MftScanImage, RangeAndStopRequest) {
  std::unique_ptr<CNtfs> v = open_image(image_path("feature.img"));
  ASSERT_TRUE(v);
  const ulong64 count = v->get_record_count();
  struct range_case {
    ulong64 first, end, stop_at;  // stop_at: the callback asks to stop there
    ulong64 want_first, want_last, want_calls;
  } cases[] = {
      {101, 250, ~0ull, 101, 249, 149},                     // starts inside a chunk
      {0, ~0ull, 37, 0, 37, 38},                            // stop after entry 37
      {5000, ~0ull, ~0ull, 5000, count - 1, count - 5000},  // end clipped to the count
      {4097, 4099, ~0ull, 4097, 4098, 2},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.first);
    ulong64 calls = 0, first_seen = ~0ull, last_seen = 0;
    ASSERT_TRUE(scan_mft_records(
        *v, c.first, c.end,
        [&](const mft_slot& slot) {
          if (calls == 0) first_seen = slot.entry;
          EXPECT_EQ(slot.entry, first_seen + calls);
          last_seen = slot.entry;
          ++calls;
          return slot.entry != c.stop_at;
        },
        4096));
    EXPECT_EQ(calls, c.want_calls);
    EXPECT_EQ(first_seen, c.want_first);
    EXPECT_EQ(last_seen, c.want_last);
  }
  // A range past the last record is empty, and not an error.
  ulong64 calls = 0;
  EXPECT_TRUE(scan_mft_records(*v, count, ~0ull, [&](const mft_slot&) { return ++calls, true; }));
  EXPECT_EQ(calls, 0u);
}

// Writes a mapping-pairs run: header, count, LCN change (0 bytes: sparse).
void put_run(std::vector<byte>& out, ulong64 count, long64 change, bool sparse) {
  auto width_unsigned = [](ulong64 v) {
    uint32 n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    return n;
  };
  auto width_signed = [](long64 v) {
    uint32 n = 1;
    while (n < 8 && (v < -(1ll << (8 * n - 1)) || v >= (1ll << (8 * n - 1)))) ++n;
    return n;
  };
  const uint32 nc = width_unsigned(count);
  const uint32 no = sparse ? 0 : width_signed(change);
  out.push_back(byte(no << 4 | nc));
  for (uint32 i = 0; i < nc; ++i) out.push_back(byte(count >> (8 * i)));
  for (uint32 i = 0; i < no; ++i) out.push_back(byte(ulong64(change) >> (8 * i)));
}

// Rewrites the $MFT's unnamed $DATA runs of record 0 in the image at path
// (4096-byte clusters, 1024-byte records) with the given pairs; the
// attribute grows by 16 bytes to hold them.
bool rewrite_mft_runs(const std::string& path, ulong64 mft_lcn, const std::vector<byte>& pairs) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  std::vector<byte> r(1024);
  f.seekg(std::streamoff(mft_lcn * 4096));
  f.read(reinterpret_cast<char*>(r.data()), 1024);
  if (!f || !restore_sector_tails(r.data(), 1024)) return false;
  uint32 off = le16_at(&r[MFT_REC_FIRST_ATTR]);
  const uint32 used = le32_at(&r[MFT_REC_USED]);
  while (off + 16 < used && le32_at(&r[off]) != 0x80) off += le32_at(&r[off + 4]);
  if (off + 16 >= used || r[off + 8] != 1) return false;
  const uint32 len = le32_at(&r[off + 4]);
  const uint32 pairs_at = le16_at(&r[off + 0x20]);
  const uint32 grow = 16;
  if (pairs.size() > len - pairs_at + grow || used + grow > 1024) return false;
  std::memmove(&r[off + len + grow], &r[off + len], used - off - len);
  std::memset(&r[off + pairs_at], 0, len + grow - pairs_at);
  std::memcpy(&r[off + pairs_at], pairs.data(), pairs.size());
  put_le32(&r[off + 4], len + grow);
  put_le32(&r[MFT_REC_USED], used + grow);
  if (!protect_record(r.data(), 1024)) return false;
  f.seekp(std::streamoff(mft_lcn * 4096));
  f.write(reinterpret_cast<const char*>(r.data()), 1024);
  return bool(f);
}

// A copy of feature.img whose $MFT (one run of 1283 clusters at LCN 4) is
// split into three runs, the middle one a hole, outside the image, or past
// the volume's last cluster (the image's last cluster holds the backup boot
// sector). A hole's records are unreadable and those after it read as on the
// original. A run outside the volume ends the decode of the run list there
// (the parse says so in an "err: " line): the volume then holds only the
// records of the first run, and they read as on the original.
TEST(MftScanImage, DamagedMftRunGivesUnreadableRecordsAndTheRestIntact) {
  std::unique_ptr<CNtfs> orig = open_image(image_path("feature.img"));
  ASSERT_TRUE(orig);
  ASSERT_EQ(orig->m_mft_stats.m_data_runs.size(), 1u);
  const ulong64 lcn = orig->m_mft_stats.m_data_runs[0].lcn;
  const ulong64 total = orig->m_mft_stats.m_data_runs[0].cluster_count;
  const std::string dir = nesk_test::make_temp_dir("nesk_scan");
  ASSERT_FALSE(dir.empty());
  struct damage_case {
    const char* name;
    bool sparse;
    ulong64 damaged_lcn;  // of the middle run (not sparse)
    ulong64 b;            // its clusters
    bool refused;         // the run list's decode stops at the middle run
  } cases[] = {
      {"hole", true, 0, 100, false},
      {"outside the image", false, 1 << 20, 100, true},
      {"past the volume", false, orig->m_total_clusters, 1, true},
  };
  const ulong64 a = 400;  // clusters before the damage
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(total, a + c.b);
    const std::string copy = dir + "/copy.img";
    std::filesystem::remove(copy);
    std::filesystem::copy_file(image_path("feature.img"), copy);
    std::vector<byte> pairs;
    put_run(pairs, a, long64(lcn), false);
    const ulong64 third_lcn = lcn + a + c.b;
    if (c.sparse) {
      put_run(pairs, c.b, 0, true);
      put_run(pairs, total - a - c.b, long64(third_lcn - lcn), false);
    } else {
      put_run(pairs, c.b, long64(c.damaged_lcn - lcn), false);
      put_run(pairs, total - a - c.b, long64(third_lcn) - long64(c.damaged_lcn), false);
    }
    pairs.push_back(0);
    ASSERT_TRUE(rewrite_mft_runs(copy, lcn, pairs));
    std::unique_ptr<CNtfs> v = open_image(copy);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->m_mft_stats.m_data_runs.size(), c.refused ? 1u : 3u);
    // The record count is capped by the clusters the decoded runs hold.
    ASSERT_EQ(v->get_record_count(), c.refused ? a * 4 : orig->get_record_count());
    const ulong64 first_bad = a * 4, end_bad = c.refused ? a * 4 : (a + c.b) * 4;
    ulong64 unreadable = 0, checked = 0;
    std::vector<byte> buf(1024);
    ASSERT_TRUE(scan_mft_records(
        *v, 0, ~0ull,
        [&](const mft_slot& slot) {
          SCOPED_TRACE(slot.entry);
          const bool damaged = slot.entry >= first_bad && slot.entry < end_bad;
          EXPECT_EQ(slot.kind == MFT_SLOT_UNREADABLE, damaged);
          if (damaged) {
            ++unreadable;
            EXPECT_TRUE(slot.bytes.empty());
            if (c.sparse) {
              EXPECT_EQ(slot.position, 0u);
            }
            return true;
          }
          if (slot.entry == 0 || slot.kind != MFT_SLOT_FILE) return true;
          byte* p = buf.data();
          ulong64 pos;
          uint32 len = 1024;
          EXPECT_TRUE(orig->read_file_record(slot.entry, p, pos, len, false));
          EXPECT_TRUE(span_bytes(slot.bytes) == buf);
          EXPECT_EQ(slot.position, pos);
          ++checked;
          return true;
        },
        65536));
    EXPECT_EQ(unreadable, end_bad - first_bad);
    EXPECT_GT(checked, c.refused ? 1000u : 3000u);
  }
  std::filesystem::remove_all(dir);
}

// The $MFT runs changed in memory: runs that end before the record count,
// and a run flagged sparse that still carries an LCN. The records past the
// runs or in the hole are unreadable, and the scan reaches the last entry.
TEST(MftScanImage, RunsShorterThanTheRecordCountOrSparse) {
  for (bool shorter : {true, false}) {
    SCOPED_TRACE(shorter ? "shorter" : "sparse flag");
    std::unique_ptr<CNtfs> v = open_image(image_path("feature.img"));
    ASSERT_TRUE(v);
    data_run_list& runs = v->m_mft_stats.m_data_runs;
    ASSERT_EQ(runs.size(), 1u);
    const ulong64 lcn = runs[0].lcn;
    const uint32 total = runs[0].cluster_count;
    runs[0].cluster_count = 500;
    ulong64 first_bad = 2000, end_bad = v->get_record_count();
    if (!shorter) {
      runs.push_back(data_run(lcn + 500, 100, 0x80, std::string(), true));
      runs.push_back(data_run(lcn + 600, total - 600, 0x80, std::string(), false));
      end_bad = 2400;
    }
    ulong64 unreadable = 0, last = 0;
    ASSERT_TRUE(scan_mft_records(*v, 0, ~0ull, [&](const mft_slot& slot) {
      const bool bad = slot.entry >= first_bad && slot.entry < end_bad;
      EXPECT_EQ(slot.kind == MFT_SLOT_UNREADABLE, bad) << slot.entry;
      if (bad) {
        ++unreadable;
        EXPECT_EQ(slot.position, 0u);
      }
      last = slot.entry;
      return true;
    }));
    EXPECT_EQ(last + 1, v->get_record_count());
    EXPECT_EQ(unreadable, end_bad - first_bad);
  }
}

// Copies cut inside a cluster of their $MFT: the volume counts the records
// that lie whole before the cut, those that share the cut cluster
// included, and a pass gives each as the whole image does.
TEST(MftScanImage, CopyCutInsideAnMftClusterHoldsTheRecordsBeforeTheCut) {
  const struct {
    const char* image;
    ulong64 records;  // whole records before the cut
    uint32 more;      // bytes of the next record kept
  } cases[] = {
      {"feature.img", 3, 0},    {"feature.img", 2, 600}, {"feature.img", 81, 0},
      {"feature.img", 82, 300}, {"c65536.img", 40, 0},   {"c65536.img", 100, 1000},
  };
  const std::string dir = nesk_test::make_temp_dir("nesk_mftcut");
  for (const auto& c : cases) {
    std::unique_ptr<CNtfs> whole = open_image(image_path(c.image));
    ASSERT_TRUE(whole);
    const ulong64 size = whole->m_mft_file_pos + c.records * whole->m_bytes_per_record + c.more;
    SCOPED_TRACE(std::string(c.image) + " cut at " + std::to_string(size));
    ASSERT_GT(whole->get_record_count(), c.records + 1);
    ASSERT_NE(size % whole->m_cluster_size, 0u);
    const std::string copy = dir + "/" + std::to_string(size) + "-" + c.image;
    std::filesystem::copy_file(image_path(c.image), copy);
    std::filesystem::resize_file(copy, size);
    std::unique_ptr<CNtfs> v = open_image(copy);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get_record_count(), c.records);
    ulong64 seen = 0;
    ASSERT_TRUE(scan_mft_records(*v, 0, ~0ull, [&](const mft_slot& slot) {
      EXPECT_EQ(slot.entry, seen++);
      EXPECT_EQ(slot.kind, MFT_SLOT_FILE) << slot.entry;
      byte_array want;
      ulong64 pos = 0;
      EXPECT_TRUE(whole->read_file_record(slot.entry, want, pos));
      EXPECT_TRUE(span_bytes(slot.bytes) == std::vector<byte>(want.begin(), want.end())) << slot.entry;
      return true;
    }));
    EXPECT_EQ(seen, c.records);
  }
  std::filesystem::remove_all(dir);
}

// An exported $MFT whose record count says more than the file holds: the
// entries past its end are unreadable.
TEST(MftScanImage, ExportedMftShorterThanTheRecordCount) {
  std::unique_ptr<CNtfs> v = open_mft(image_path("feature.mft"));
  ASSERT_TRUE(v);
  const ulong64 in_file = v->get_record_count();
  v->m_record_count = in_file + 3;
  ulong64 calls = 0;
  ASSERT_TRUE(scan_mft_records(*v, in_file - 2, ~0ull, [&](const mft_slot& slot) {
    EXPECT_EQ(slot.kind == MFT_SLOT_UNREADABLE, slot.entry >= in_file) << slot.entry;
    ++calls;
    return true;
  }));
  EXPECT_EQ(calls, 5u);
}

}  // namespace
