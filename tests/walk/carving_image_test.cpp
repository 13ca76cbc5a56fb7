// Carving FILE records off feature.img and feature.mft: the rebuilt $MFT
// image against the exported $MFT, copies of a record planted in free
// clusters, carved directory paths against fls, merged extension records
// against istat, and a source that fails one chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "disk/boot_records.h"
#include "disk/fat_records.h"
#include "disk/raw_disk_io.h"
#include "disk/volume_select.h"
#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "ntfs/volume_holder.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"
#include "walk/carved_record.h"

namespace {

using nesk_test::image_path;
using nesk_test::run_capture;
using nesk_test::split_lines;

// Bytes in one FILE record, so record n of the $MFT starts at n * RS; record 68 is at 69632.
const uint32 RS = 1024;
const uint32 CLUSTER = 4096;

std::vector<byte> read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<byte>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The tests that plant records write to a copy, so the shared image stays as it is for the others.
// The copy sits in its own temporary directory, and callers clean up by removing the parent of the
// returned path.
std::string copy_image(const std::string& name, const std::string& tag) {
  std::string dir = nesk_test::make_temp_dir("carve_" + tag);
  std::string path = dir + "/" + name;
  std::filesystem::copy_file(image_path(name), path, std::filesystem::copy_options::overwrite_existing);
  return path;
}

void write_at(const std::string& path, ulong64 offset, const std::vector<byte>& bytes) {
  // Opening with in and out together keeps the existing contents; out alone would truncate the
  // image to nothing before the write.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(std::streamoff(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool rebuild(const std::string& path, byte_array& image) {
  RAW_DISK_IO reader(path);
  return rebuild_mft_image(image, &reader, 0, nullptr);
}

TEST(CarveImage, RebuiltImageHoldsEveryRecordAsStored) {
  byte_array image;
  ASSERT_TRUE(rebuild(image_path("feature.img"), image));
  std::vector<byte> mft = read_all(image_path("feature.mft"));
  // 5132 slots of 1024 bytes make 5255168 bytes. The size is asserted before the loop because the
  // loop indexes both buffers by the image's length.
  ASSERT_EQ(image.size(), 5132u * RS);
  ASSERT_EQ(mft.size(), image.size());
  size_t file_slots = 0;
  for (size_t n = 0; n < image.size() / RS; ++n) {
    const byte* slot = image.data() + n * RS;
    // A slot without the signature is passed over, not failed. The count checked after the loop
    // keeps an image of mostly blank slots from passing.
    if (std::memcmp(slot, "FILE", 4) != 0) continue;
    ++file_slots;
    ASSERT_EQ(std::memcmp(slot, mft.data() + n * RS, RS), 0) << "record " << n;
  }
  EXPECT_GT(file_slots, 800u);
}

// Every record of the copy reads as on the disk, those without a name (the
// reserved 12 to 15, the formatted-but-unused ones stating number 0 or
// holding no attribute) included: the copy takes each record from where
// the $MFT's runs place it.
TEST(CarveImage, MemoryCopyReadsAsTheDisk) {
  CNtfs* raw = nullptr;
  // The volume comes back as a bare pointer, which the unique_ptr below takes over so that a
  // failing ASSERT still frees it.
  ASSERT_TRUE(open_ntfs_from_source(utf8_to_wide(image_path("feature.img")), 0, raw));
  std::unique_ptr<CNtfs> vol(raw);
  ASSERT_TRUE(vol->load_mft_copy(0));
  // Loading the copy must not switch reads over to it. The first loop depends on this: it collects
  // the records from the disk, and use_memory_mft comes after it for the second pass. With the
  // order reversed the copy would be compared with itself.
  EXPECT_FALSE(vol->m_use_memory_mft);
  const byte_array image = vol->m_memory_mft;
  ASSERT_EQ(image.size(), 5132u * RS);
  std::vector<byte_array> disk(5132);
  for (ulong64 n = 0; n < disk.size(); ++n) ASSERT_TRUE(vol->read_record_vector(disk[n], n)) << n;
  ASSERT_TRUE(vol->use_memory_mft());
  for (ulong64 n = 0; n < disk.size(); ++n) {
    // Unlike the rebuilt image, where blank slots are skipped, the memory copy must have the
    // signature in all 5132 slots.
    ASSERT_EQ(std::memcmp(image.data() + n * RS, "FILE", 4), 0) << "record " << n;
    byte_array mem;
    ASSERT_TRUE(vol->read_record_vector(mem, n)) << n;
    ASSERT_EQ(mem, disk[n]) << "record " << n;
  }
}

// Record 68 of feature.img as stored, and a free cluster far from the $MFT.
struct planting {
  // The 1024 bytes as stored on disk, with the update sequence still in place, so they can be
  // written back as a valid record.
  std::vector<byte> record;
  // Byte offset in the image, not a cluster number. It stays 0 when no free cluster is found.
  ulong64 free_offset = 0;
};

planting plan() {
  planting p;
  std::vector<byte> mft = read_all(image_path("feature.mft"));
  p.record.assign(mft.begin() + 68 * RS, mft.begin() + 69 * RS);
  std::string bitmap;
  // File 6 is $Bitmap, which has one bit per cluster, lowest bit first, set when the cluster is in
  // use.
  run_capture({"icat", "-f", "ntfs", image_path("feature.img"), "6"}, bitmap);
  // The highest free cluster below the last one (the backup boot sector).
  for (ulong64 c = 16382; c > 2000; --c) {
    // Cluster 16382 is bit 6 of byte 2047, and if clear gives offset 16382 * 4096 = 67100672. The
    // size test guards against a bitmap shorter than expected, such as an empty one.
    if (c / 8 < bitmap.size() && !(byte(bitmap[c / 8]) & (1u << (c % 8)))) {
      p.free_offset = c * CLUSTER;
      break;
    }
  }
  return p;
}

// The value offset of the record's $STANDARD_INFORMATION (first attribute).
uint32 std_info_value(const std::vector<byte>& rec) {
  // The word at 0x14 of the record is the offset of its first attribute, and the word at 20 of a
  // resident attribute is the offset of its value from the attribute's start. With 56 and 24 the
  // result is 80. This holds only while $STANDARD_INFORMATION comes first in the record.
  uint32 a = le16_at(rec.data() + 0x14);
  return a + le16_at(rec.data() + a + 20);
}

TEST(CarveImage, CopiesOfARecordByTheirSequenceAndChangeTime) {
  planting p = plan();
  ASSERT_EQ(p.record.size(), RS);
  ASSERT_NE(p.free_offset, 0u);
  const uint32 seq = le16_at(p.record.data() + 16);
  // The value opens with four 8-byte times: creation, modification, record change, access. The
  // third, at 16, is the one compared.
  const uint32 c_time = std_info_value(p.record) + 16;
  // The one rule of which copy is the record, -regen_mft's: the sequence
  // number, then the change time, then the LSN.
  struct variant {
    const char* what;
    // The deltas are added to the stored record's own values. Where a higher key differs, the
    // lower ones are set against the expected winner: "higher sequence" has an earlier time and a
    // lower LSN and must still win, so a rule applying the keys in another order fails.
    int seq_delta;
    long64 time_delta;
    long64 lsn_delta;
    bool planted_wins;
  } cases[] = {
      {"lower sequence", -1, 1000, 1000, false},
      {"higher sequence", +1, -1000, -1000, true},
      {"equal sequence, later change", 0, 1000, -1000, true},
      {"equal sequence, earlier change", 0, -1000, 1000, false},
      {"equal sequence and change, higher LSN", 0, 0, 1000, true},
  };
  for (const variant& v : cases) {
    SCOPED_TRACE(v.what);
    // Each case starts from a new copy, so a record planted by one case can't compete in the next.
    std::string path = copy_image("feature.img", "copies");
    std::vector<byte> planted = p.record;
    put_le16(planted.data() + 16, uint16_t(seq + v.seq_delta));
    // Times count units of 100 ns, so a delta of 1000 is a tenth of a millisecond.
    put_le64(planted.data() + c_time, le64_at(planted.data() + c_time) + v.time_delta);
    put_le64(planted.data() + 8, le64_at(planted.data() + 8) + v.lsn_delta);
    // A marker in the record's unused tail tells the copies apart.
    planted[RS - 20] ^= 0x5A;
    write_at(path, p.free_offset, planted);
    byte_array image;
    ASSERT_TRUE(rebuild(path, image));
    ASSERT_GE(image.size(), 69u * RS);
    const byte* slot = image.data() + 68 * RS;
    // The whole slot is compared with the expected winner, so a mix of the two copies fails as
    // well.
    EXPECT_EQ(std::memcmp(slot, (v.planted_wins ? planted : p.record).data(), RS), 0);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
  }
}

TEST(CarveImage, StrayRecordNumberDoesNotSizeTheImage) {
  planting p = plan();
  std::string path = copy_image("feature.img", "stray");
  std::vector<byte> stray = p.record;
  // The field at 0x2C is the record's own number. Taken at its word, 0xFFFFFFFF would call for an
  // image of 4 TiB; the size must remain the 5132 records of the $MFT.
  put_le32(stray.data() + 0x2C, 0xFFFFFFFFu);
  write_at(path, p.free_offset, stray);
  byte_array image;
  ASSERT_TRUE(rebuild(path, image));
  EXPECT_EQ(image.size(), 5132u * RS);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// In-use directories of fls -r -p by number, as carved paths.
std::map<ulong64, std::string> fls_directories() {
  std::string out;
  run_capture({"fls", "-r", "-p", "-f", "ntfs", image_path("feature.img")}, out);
  std::map<ulong64, std::string> dirs;
  for (const std::string& line : split_lines(out)) {
    // An asterisk marks a deleted entry. Dropping lines with one anywhere also drops a live
    // directory with an asterisk in its name.
    if (line.compare(0, 4, "d/d ") != 0 || line.find('*') != std::string::npos) continue;
    size_t tab = line.find('\t');
    std::string path = line.substr(tab + 1);
    for (char& c : path)
      if (c == '/') c = '\\';
    // stoull stops at the dash after the number, so "d/d 66-144-1:", a tab and
    // "Users/alice/Documents" give key 66 and "[root]\Users\alice\Documents\".
    dirs[std::stoull(line.substr(4))] = "[root]\\" + path + "\\";
  }
  return dirs;
}

void expect_fls_paths(const _inode_collection& store, const std::map<ulong64, std::string>& want) {
  // Record 5 is the root directory. fls doesn't list it, so it is checked here, and its path ends
  // in a forward slash where the others use backslashes. m_dirs maps a record number to an index
  // in m_records. A failing ASSERT leaves this helper but not the test that called it.
  ASSERT_TRUE(store.m_dirs.count(5));
  EXPECT_EQ(store.m_records[store.m_dirs.at(5)].m_path, "[root]/");
  ASSERT_GT(want.size(), 30u);
  // The check runs one way: each directory from fls must be in the store, while further carved
  // directories are allowed.
  for (const auto& w : want) {
    auto it = store.m_dirs.find(w.first);
    ASSERT_NE(it, store.m_dirs.end()) << w.second;
    const carved_record& r = store.m_records[it->second];
    EXPECT_EQ(r.m_path, w.second);
    EXPECT_TRUE(r.m_path_rooted) << w.second;
  }
}

TEST(CarveImage, DirectoryPathsOfTheVolumeAndOfTheExportedMft) {
  std::map<ulong64, std::string> want = fls_directories();
  _inode_collection image_store;
  ASSERT_TRUE(image_store.open_and_scan_image(image_path("feature.img"), false, nullptr, nullptr, nullptr));
  expect_fls_paths(image_store, want);
  _inode_collection mft_store;
  ASSERT_TRUE(mft_store.open_and_scan_mft_file(image_path("feature.mft"), false, nullptr, nullptr));
  EXPECT_EQ(mft_store.m_record_size, RS);
  expect_fls_paths(mft_store, want);
  // The stores are compared by number and path, since a record's index may differ between the two.
  // This also covers directories that fls doesn't list.
  std::map<ulong64, std::string> a, b;
  for (const auto& d : image_store.m_dirs) a[d.first] = image_store.m_records[d.second].m_path;
  for (const auto& d : mft_store.m_dirs) b[d.first] = mft_store.m_records[d.second].m_path;
  EXPECT_EQ(a, b);
}

TEST(CarveImage, ExportedMftMustStartWithAFileRecord) {
  std::string dir = nesk_test::make_temp_dir("carve_notfile");
  std::vector<byte> mft = read_all(image_path("feature.mft"));
  // Only the first signature is changed and the later records stay intact, so the refusal must
  // come from the first record.
  std::memcpy(mft.data(), "BAAD", 4);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the scan opens it.
  std::ofstream(dir + "/mft.bin", std::ios::binary).write(reinterpret_cast<const char*>(mft.data()), mft.size());
  _inode_collection store;
  EXPECT_FALSE(store.open_and_scan_mft_file(dir + "/mft.bin", false, nullptr, nullptr));
  EXPECT_EQ(store.m_reader, nullptr);
  EXPECT_TRUE(store.m_records.empty());
  std::filesystem::remove_all(dir);
}

// Clusters of the unnamed $DATA as istat lists them (0 for a hole).
std::vector<ulong64> istat_data_clusters(ulong64 inode) {
  std::string out;
  run_capture({"istat", "-f", "ntfs", image_path("feature.img"), std::to_string(inode)}, out);
  std::vector<ulong64> clusters;
  bool in = false;
  // Each "Type:" line starts an attribute and decides whether the number lines after it count.
  // This keeps out the clusters of other attributes and of named streams.
  for (const std::string& line : split_lines(out)) {
    if (line.compare(0, 5, "Type:") == 0) {
      in = line.find("$DATA (128-") != std::string::npos && line.find("Name: N/A") != std::string::npos;
      continue;
    }
    if (!in) continue;
    std::istringstream words(line);
    ulong64 c;
    while (words >> c) clusters.push_back(c);
  }
  return clusters;
}

TEST(CarveImage, ExtensionRecordsMergeTheDataRuns) {
  std::vector<ulong64> want = istat_data_clusters(423);
  ASSERT_EQ(want.size(), 6000u);
  RAW_DISK_IO reader(image_path("feature.img"));
  _inode_collection store;
  // scan_volume_records is called directly, so the test fills in the settings it reads from the
  // store.
  store.m_reader = &reader;
  store.m_record_size = RS;
  store.m_all_records = true;
  store.m_parse_mode = CARVE_REBUILD_MODE;
  store.m_scan_end = reader.get_disk_size();
  ASSERT_TRUE(scan_volume_records(store, nullptr, nullptr, nullptr));
  // The reader is a local object of the test. Clearing the pointer means the store's teardown
  // can't reach it.
  store.m_reader = nullptr;
  auto it = store.m_by_ref.end();
  // Several carved records may state the number 423, so the walk covers them all and takes one in
  // use, the last if there are several. Its reference then finds the entry in m_by_ref.
  for (auto e = store.m_by_number.find(423); e != store.m_by_number.end() && e->first == 423; ++e)
    if (store.m_records[e->second].m_in_use) it = store.m_by_ref.find(carved_reference(store.m_records[e->second]));
  ASSERT_NE(it, store.m_by_ref.end());
  const carved_record& r = store.m_records[it->second];
  EXPECT_EQ(r.m_related.size(), 18u);
  // The filler is neither a real cluster nor the 0 of a hole, so a cluster no run covers shows up
  // as a difference.
  std::vector<ulong64> got(6000, ~0ull);
  // A run with vcn 100, lcn 5000 and three clusters fills got[100] to got[102] with 5000 to 5002.
  // Flag 2 marks a hole, written as 0 to match istat's listing.
  for (const run_extent& x : r.m_data_runs)
    for (uint32 i = 0; i < x.cluster_count; ++i)
      if (x.vcn + i < got.size()) got[x.vcn + i] = x.flag == 2 ? 0 : x.lcn + i;
  EXPECT_EQ(got, want);
  // 6000 clusters of 4096 bytes.
  EXPECT_EQ(r.m_data_size, 24576000u);
}

// A source that fails every read touching one byte range.
class failing_reader : public RAW_DISK_IO {
 public:
  failing_reader(const std::string& path, ulong64 from, ulong64 to) : RAW_DISK_IO(path), m_from(from), m_to(to) {}
  bool read_at(void* buf, uint32& len, ulong64 offset, bool use_runs) override {
    // Both ranges are half open. With a bad range of 100 to 200, a read of 50 bytes at 50 ends at
    // 100 and passes, while one of 51 bytes fails.
    if (offset < m_to && offset + len > m_from) return false;
    return RAW_DISK_IO::read_at(buf, len, offset, use_runs);
  }
  ulong64 m_from, m_to;
};

std::set<ulong64> carved_offsets(RAW_DISK_IO& reader) {
  _inode_collection store;
  store.m_reader = &reader;
  store.m_all_records = true;
  store.m_scan_end = reader.get_disk_size();
  // The result isn't checked, because the offsets found are what the caller compares, with or
  // without a failed read.
  scan_volume_records(store, nullptr, nullptr, nullptr);
  store.m_reader = nullptr;
  std::set<ulong64> out;
  for (const carved_record& r : store.m_records) out.insert(r.m_disk_offset);
  return out;
}

TEST(CarveImage, AFailedChunkCostsThatChunkOnly) {
  RAW_DISK_IO whole(image_path("feature.img"));
  std::set<ulong64> all = carved_offsets(whole);
  // The bad range is exactly the second chunk, so the records before and after it should still be
  // found.
  const ulong64 from = CARVE_CHUNK_BYTES, to = 2ull * CARVE_CHUNK_BYTES;
  failing_reader broken(image_path("feature.img"), from, to);
  std::set<ulong64> some = carved_offsets(broken);
  std::set<ulong64> want;
  for (ulong64 o : all)
    if (o < from || o >= to) want.insert(o);
  // The lost chunk must hold at least one record, or the test would show nothing. The next
  // assertion needs a record beyond it, which proves the scan went on after the failure.
  ASSERT_LT(want.size(), all.size());
  ASSERT_TRUE(std::any_of(want.begin(), want.end(), [&](ulong64 o) { return o >= to; }));
  EXPECT_EQ(some, want);
}

// The root folder of ebr.img's FAT16 partition carved for entries: every
// short entry fls lists (the deleted one included), no label, no slot.
TEST(CarveImage, FatEntriesOfTheFat16Partition) {
  // The partition starts at sector 38912, the same number fls gets with -o; in bytes that is
  // 19922944.
  const ulong64 part = 38912ull * 512;
  std::vector<byte> boot_bytes;
  RAW_DISK_IO reader(image_path("ebr.img"));
  byte sector[512];
  uint32 len = 512;
  ASSERT_TRUE(reader.read_at(sector, len, part));
  FAT32_BOOT boot;
  ASSERT_TRUE(boot.load(sector, 512));
  // The root folder follows the reserved sectors (word at 14) and the FATs (count at 16, sectors
  // each at 22). With 1 reserved sector and 2 FATs of 64 sectors it would start 129 sectors, or
  // 66048 bytes, into the partition.
  const ulong64 root = part + 512ull * (le16_at(sector + 14) + sector[16] * le16_at(sector + 22));
  // The word at 17 is the number of root entries, 32 bytes each; 512 entries take 16384 bytes.
  const uint32 root_bytes = le16_at(sector + 17) * 32;
  std::vector<byte> dir(root_bytes);
  len = root_bytes;
  ASSERT_TRUE(reader.read_at(dir.data(), len, root));
  std::vector<fat_dir_entry> entries;
  std::vector<ulong64> offsets;
  // The last argument is the disk position of the buffer, so the returned offsets are absolute.
  // The loop below subtracts root to get back to a place in dir.
  uint32 n = carve_fat_dir_entries(entries, offsets, boot, dir.data(), root_bytes, true, 0, ~0ull, false, root);
  std::string out;
  run_capture({"fls", "-o", "38912", image_path("ebr.img")}, out);
  size_t want = 0;
  for (const std::string& line : split_lines(out))
    if ((line.compare(0, 4, "r/r ") == 0 || line.compare(0, 4, "d/d ") == 0) &&
        line.find("Volume Label") == std::string::npos)
      ++want;
  ASSERT_GE(want, 5u);
  EXPECT_EQ(n, want);
  ASSERT_EQ(offsets.size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ((offsets[i] - root) % 32, 0u);
    EXPECT_EQ(std::memcmp(entries[i].m_bytes, dir.data() + (offsets[i] - root), 32), 0);
  }
}

// The probe's carve lists the directories with their paths, then counts.
TEST(CarveImage, ProbeCarveAndRebuild) {
  std::string out;
  ASSERT_EQ(run_capture({nesk_test::probe_path(), "carve", image_path("feature.img")}, out), 0);
  // The closing newline in the pattern pins the end of the path, so a longer path under the same
  // folder doesn't match.
  EXPECT_NE(out.find("dir: 66 seq=1 rooted=1 [root]\\Users\\alice\\Documents\\\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nresult: 1\n"), std::string::npos);
  std::string dir = nesk_test::make_temp_dir("carve_probe");
  ASSERT_EQ(run_capture({nesk_test::probe_path(), "rebuild", image_path("feature.img"), dir + "/mft.bin"}, out), 0);
  EXPECT_EQ(read_all(dir + "/mft.bin").size(), 5132u * RS);
  std::filesystem::remove_all(dir);
}

TEST(CarveImage, StoreScanStartOverARange) {
  RAW_DISK_IO reader(image_path("feature.img"));
  _inode_collection store;
  int user = 0;
  // The range is reversed here. The next call has its range in order but a null user pointer, and
  // must be refused too.
  EXPECT_FALSE(start_inode_store_scan(store, &reader, true, 10, 5, 4096, nullptr, nullptr, &user, 0));
  EXPECT_FALSE(start_inode_store_scan(store, &reader, true, 0, 5, 4096, nullptr, nullptr, nullptr, 0));
  ASSERT_TRUE(
      start_inode_store_scan(store, &reader, true, 0, reader.get_disk_size(), 4096, nullptr, nullptr, &user, 0));
  // With true as the third argument the call succeeds but leaves the store empty; with false,
  // below, the records are there when it returns.
  EXPECT_TRUE(store.m_records.empty());
  ASSERT_TRUE(
      start_inode_store_scan(store, &reader, false, 0, reader.get_disk_size(), 4096, nullptr, nullptr, &user, 0));
  // The test never sets this flag, so the start call must have done it.
  EXPECT_TRUE(store.m_all_records);
  EXPECT_GT(store.m_records.size(), 800u);
  EXPECT_EQ(store.m_records[store.m_dirs.at(66)].m_path, "[root]\\Users\\alice\\Documents\\");
  EXPECT_EQ(store.m_reader, &reader);
  store.m_reader = nullptr;
}

// The snapshot-list check gives what the wide check gives on the same chain.
TEST(CarveImage, VolumeInASnapshotList) {
  std::ostringstream text;
  ulong64 offset = 7;
  // Starts as true so that the check below proves the call resets it for an empty list.
  bool found = true;
  EXPECT_FALSE(select_volume_in_snapshot_list(text, {}, offset, found, false));
  EXPECT_FALSE(found);
  EXPECT_TRUE(text.str().empty());
  const std::string dir = image_path("vmdk");
  // The skip comes after the empty-list checks, which need no images and so run everywhere.
  if (!std::filesystem::exists(dir + "/snap2.vmdk")) GTEST_SKIP() << "no VMDK images";
  const std::vector<std::vector<std::string>> lists = {
      {dir + "/base.vmdk"},
      {dir + "/snap2.vmdk", dir + "/snap1.vmdk", dir + "/base.vmdk"},
      {dir + "/gpt.vmdk"},
      {dir + "/missing.vmdk"},
  };
  for (const auto& list : lists) {
    for (ulong64 asked : {ulong64(0), ulong64(0x100000), ulong64(0x200000)}) {
      std::ostringstream narrow_text, wide_text;
      // The offset is passed by reference and may be changed, so each call gets its own copy of
      // the one asked for.
      ulong64 narrow_offset = asked, wide_offset = asked;
      // The flags start out opposite, so if neither call sets its flag the comparison fails.
      bool narrow_found = true, wide_found = false;
      std::vector<std::wstring> wide;
      for (const std::string& p : list) wide.push_back(utf8_to_wide(p));
      bool narrow = select_volume_in_snapshot_list(narrow_text, list, narrow_offset, narrow_found, false);
      // The wide check is the reference: the result, offset, flag and printed text must all agree
      // with it, whether or not a volume is found.
      bool expected = select_ntfs_volume_in_snapshots(wide_text, wide, wide_offset, wide_found, false);
      EXPECT_EQ(narrow, expected) << list[0] << " " << asked;
      EXPECT_EQ(narrow_offset, wide_offset) << list[0] << " " << asked;
      EXPECT_EQ(narrow_found, wide_found) << list[0] << " " << asked;
      EXPECT_EQ(narrow_text.str(), wide_text.str()) << list[0] << " " << asked;
    }
  }
}

}  // namespace
