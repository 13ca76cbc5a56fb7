// The FAT and exFAT readers on the kit's volumes (the FAT16 partition of
// ebr.img, fat32.img, exfat.img) and on a FAT12 floppy made here, checked
// against fls, istat, icat and fsstat.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "disk/boot_records.h"
#include "disk/cluster_run_list.h"
#include "disk/fat_records.h"
#include "disk/fs_identify.h"
#include "disk/raw_disk_io.h"
#include "tests/support/test_support.h"

namespace {

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// One volume: its image, its start sector and its FAT kind.
struct fat_volume {
  const char* image;  // a kit image, or "fat12" for the floppy made here
  ulong64 start_sector;
  bool fat32;
  bool fat12;
};

void put_file(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Bytes that differ from cluster to cluster.
std::string pattern(size_t length, int seed) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = char((i * 31 + size_t(seed) * 7 + i / 512) & 0xFF);
  return out;
}

// A 1440 KiB FAT12 floppy with the kit's FAT content (clusters of 512
// bytes): a long name, a folder with a file and a deleted one, three files
// of three clusters whose middle one is deleted and then reused by a file
// of nine clusters, and last, in a folder of its own, a deleted file of five
// clusters that nothing reused. Made once per run.
std::string fat12_image() {
  static std::string path;
  if (!path.empty()) return path;
  const std::string dir = nesk_test::make_temp_dir("fat12");
  const std::string img = dir + "/fat12.img", src = dir + "/src";
  std::string out;
  auto run = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "MTOOLS_SKIP_CHECK=1"});
    EXPECT_EQ(nesk_test::run_capture(argv, out), 0) << argv[2] << ": " << out;
  };
  run({"truncate", "-s", "1440K", img});
  run({"mkfs.vfat", "-F", "12", "-n", "KITFAT12", "-i", "4e455350", "--invariant", img});
  auto copy = [&](const std::string& content, const std::string& name) {
    put_file(src, content);
    run({"mcopy", "-i", img, src, "::/" + name});
  };
  copy("long name\n", "A long file name for the kit.txt");
  run({"mmd", "-i", img, "::/SUBDIR"});
  // The last file's folder, made before any slot of the root is freed.
  run({"mmd", "-i", img, "::/LAST"});
  copy("inside\n", "SUBDIR/inner.txt");
  copy(pattern(3000, 21), "SUBDIR/gone.txt");
  run({"mdel", "-i", img, "::/SUBDIR/gone.txt"});
  copy(pattern(3 * 512, 22), "frag1.bin");
  copy(pattern(3 * 512, 23), "frag2.bin");
  copy(pattern(3 * 512, 24), "frag3.bin");
  run({"mdel", "-i", img, "::/frag2.bin"});
  copy(pattern(8 * 512 + 100, 25), "fragmented.bin");
  copy(pattern(5 * 512 - 7, 26), "LAST/tail.bin");
  run({"mdel", "-i", img, "::/LAST/tail.bin"});
  path = img;
  return path;
}

std::string volume_image(const fat_volume& v) {
  return std::string(v.image) == "fat12" ? fat12_image() : nesk_test::image_path(v.image);
}
void PrintTo(const fat_volume& v, std::ostream* os) { *os << v.image << "@" << v.start_sector; }

std::vector<std::string> at_volume(const fat_volume& v, std::vector<std::string> argv) {
  const std::string img = argv.back();
  argv.pop_back();
  if (v.start_sector) {
    argv.push_back("-o");
    argv.push_back(std::to_string(v.start_sector));
  }
  argv.push_back(img);
  return argv;
}

std::string tool(const fat_volume& v, std::vector<std::string> argv) {
  std::string out;
  EXPECT_EQ(nesk_test::run_capture(at_volume(v, argv), out), 0);
  return out;
}

// fls -r -p: path -> (inode, deleted). The volume label keeps its name; the
// virtual files ($MBR, $FAT1, ...) are left out.
struct fls_entry {
  std::string inode;
  bool deleted;
};
std::map<std::string, fls_entry> fls_paths(const fat_volume& v, const std::string& img) {
  std::map<std::string, fls_entry> paths;
  for (const std::string& line : nesk_test::split_lines(tool(v, {"fls", "-r", "-p", img}))) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.compare(0, 3, "v/v") == 0 || line.compare(0, 3, "V/V") == 0) continue;
    std::string path = line.substr(tab + 1);
    const size_t label = path.find(" (Volume Label Entry)");
    if (label != std::string::npos) path = path.substr(0, path.find_last_not_of(' ', label) + 1);
    std::istringstream cols(line.substr(0, tab));
    std::string type, inode;
    cols >> type >> inode;
    const bool deleted = inode == "*";
    if (deleted) cols >> inode;
    paths[path] = {inode.substr(0, inode.size() - 1), deleted};
  }
  return paths;
}

// A directory entry found by walking the volume.
struct walked_entry {
  std::string path;
  byte_array raw;  // slots and short entry
  fat_dir_entry entry;
};

// Reads the volume: boot records, the first FAT and every directory.
struct fat_reader {
  fat_volume v;
  RAW_DISK_IO disk;
  ulong64 offset;
  FAT_BOOT boot16;  // the FAT12/16 view (also of a FAT32 sector: list_fat_directory takes it)
  FAT32_BOOT boot32;
  byte_array fat;
  std::vector<walked_entry> entries;

  explicit fat_reader(const fat_volume& vol) : v(vol), disk(volume_image(vol)), offset(vol.start_sector * 512) {}

  bool open() {
    if (v.fat32) {
      if (!read_fat32_boot(boot32, &disk, offset)) return false;
      boot16.load(boot32.m_bytes, BOOT_RECORD_SIZE);
      return read_fat32_table(boot32, fat, &disk, offset, 1);
    }
    return read_fat16_boot(boot16, &disk, offset) && read_fat16_table(boot16, fat, &disk, offset, 1);
  }
  uint32 cluster_size() const { return v.fat32 ? boot32.cluster_size() : boot16.cluster_size(); }
  ulong64 data_start() const { return v.fat32 ? boot32.data_start() : fat_root_area_end(boot16); }
  ulong64 cluster_count() const { return v.fat32 ? fat_cluster_count(boot32) : boot16.cluster_count(); }

  // The cluster list of a chain from the first cluster.
  std::vector<uint32> chain(uint32 first) const {
    std::vector<uint32> out;
    if (v.fat32)
      fat32_cluster_chain(out, first, fat.data(), uint32(fat.size()), 0);
    else
      fat16_cluster_chain(out, first, fat.data(), uint32(fat.size()), 0, fat_uses_12bit_entries(boot16));
    return out;
  }
  // The clusters of a directory entry as the file-entry readers give them.
  std::vector<uint32> entry_clusters(const fat_dir_entry& e) const {
    fat_file_entry f;
    f.m_runs.set_geometry(offset + data_start() - 2ull * cluster_size(), cluster_size(), 512);
    if (v.fat32)
      fat32_file_entry(f, e, "", fat.data(), uint32(fat.size()));
    else
      fat16_file_entry(f, e, "", fat.data(), uint32(fat.size()), fat_uses_12bit_entries(boot16));
    std::vector<uint32> out;
    for (const cluster_span& s : f.m_runs.m_spans)
      for (ulong64 c = s.start; c < s.start + s.count(); ++c) out.push_back(uint32(c));
    return out;
  }
  // The runs of a file or folder.
  cluster_run_list runs(uint32 first, ulong64 size) const {
    cluster_run_list r;
    if (v.fat32)
      fat32_chain_runs(boot32, r, first, size, reinterpret_cast<const uint32*>(fat.data()), uint32(fat.size()), offset);
    else
      fat16_chain_runs(boot16, r, first, size, fat.data(), uint32(fat.size()), offset);
    return r;
  }

  // Lists one directory's bytes and walks into its folders.
  void walk(const std::vector<byte>& dir, ulong64 dir_offset, const std::string& prefix, int depth) {
    std::vector<std::string> names;
    std::vector<byte_array> raw;
    std::vector<ulong64> offsets;
    list_fat_directory(names, raw, offsets, boot16, dir.data(), uint32(dir.size()), 0, ~ulong64(0), false, dir_offset);
    for (size_t i = 0; i < names.size(); ++i) {
      walked_entry w;
      w.path = prefix + names[i];
      w.raw = raw[i];
      fat_dir_entry_copy(w.entry, raw[i].data() + raw[i].size() - 32, 32);
      entries.push_back(w);
      const fat_dir_entry& e = w.entry;
      if ((e.attributes() & 0x10) && !e.deleted() && names[i] != "." && names[i] != ".." && depth < 8) {
        std::vector<byte> sub;
        const cluster_run_list r = runs(v.fat32 ? e.first_cluster() : e.cluster_low(), 0);
        if (r.read_content(sub, &disk, 0, r.total_bytes())) walk(sub, r.first_offset(), w.path + "/", depth + 1);
      }
    }
  }

  bool walk_root() {
    std::vector<byte> root;
    ulong64 root_offset;
    if (v.fat32) {
      const cluster_run_list r = runs(boot32.root_cluster(), 0);
      if (!r.read_content(root, &disk, 0, r.total_bytes())) return false;
      root_offset = r.first_offset();
    } else {
      root_offset = offset + boot16.fat_area_end();
      root.resize(size_t(fat_root_area_end(boot16) - boot16.fat_area_end()));
      uint32 len = uint32(root.size());
      if (!disk.read(root.data(), len, root_offset) || len != root.size()) return false;
    }
    walk(root, root_offset, "", 0);
    return true;
  }
};

// istat's sector list as cluster numbers, in order, each once.
std::vector<uint32> istat_clusters(const fat_reader& r, const std::string& img, const std::string& inode) {
  const std::string out = tool(r.v, {"istat", img, inode});
  std::vector<uint32> clusters;
  const size_t at = out.find("Sectors:\n");
  if (at == std::string::npos) return clusters;
  std::istringstream sectors(out.substr(at + 9));
  ulong64 s;
  while (sectors >> s) {
    if (s == 0) continue;
    const uint32 c = uint32((s * 512 - r.data_start()) / r.cluster_size() + 2);
    if (clusters.empty() || clusters.back() != c) clusters.push_back(c);
  }
  return clusters;
}

}  // namespace

class FatVolumes : public ::testing::TestWithParam<fat_volume> {};

TEST_P(FatVolumes, ReadersAgreeWithTheSleuthKit) {
  const fat_volume v = GetParam();
  const std::string img = volume_image(v);
  ASSERT_TRUE(exists(img)) << img << " is missing: run make images";
  fat_reader r(v);
  ASSERT_TRUE(r.open());

  // The cluster count is one past fsstat's last cluster.
  const std::string fsstat = tool(v, {"fsstat", img});
  const size_t range = fsstat.find("Total Cluster Range: 2 - ");
  ASSERT_NE(range, std::string::npos) << fsstat;
  EXPECT_EQ(r.cluster_count(), std::stoull(fsstat.substr(range + 25)) + 1);
  EXPECT_EQ(fat_uses_12bit_entries(r.boot16), v.fat12);
  // The partition's first bytes identify the file system.
  std::vector<byte> head(2048);
  uint32 got = uint32(head.size());
  ASSERT_TRUE(r.disk.read(head.data(), got, r.offset));
  partition_stats item(v.start_sector, 0, 0, 512);
  ASSERT_TRUE(detect_file_system(item, head.data(), got));
  EXPECT_EQ(item.m_file_system, v.fat32 ? "fat32" : v.fat12 ? "fat12" : "fat16");
  const size_t total = fsstat.find("Total Range: 0 - ");
  ASSERT_NE(total, std::string::npos);
  EXPECT_EQ(item.m_sector_count, std::stoull(fsstat.substr(total + 17)) + 1);

  ASSERT_TRUE(r.walk_root());
  const std::map<std::string, fls_entry> fls = fls_paths(v, img);
  std::set<std::string> ours, theirs;
  for (const walked_entry& w : r.entries) {
    const std::string base = w.path.substr(w.path.rfind('/') == std::string::npos ? 0 : w.path.rfind('/') + 1);
    if (base != "." && base != "..") ours.insert(w.path);
  }
  for (const auto& f : fls) theirs.insert(f.first);
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(fls.at("SUBDIR/_one.txt").deleted, true);
  EXPECT_EQ(fls.at("_rag2.bin").deleted, true);

  const uint32 bound = uint32(r.cluster_count());
  int long_names = 0, files = 0, deleted = 0;
  for (const walked_entry& w : r.entries) {
    SCOPED_TRACE(w.path);
    const fat_dir_entry& e = w.entry;
    // Every slot carries the checksum of its short entry's name.
    for (size_t at = 0; at + 32 < w.raw.size(); at += 32) {
      EXPECT_EQ(w.raw[at + 11], 0x0F);
      EXPECT_EQ(w.raw[at + 13], fat_lfn_checksum(e.m_bytes));
      fat_dir_entry slot;
      fat_dir_entry_copy(slot, w.raw.data() + at, 32);
      EXPECT_FALSE(check_fat_dir_entry(slot, true, 0, ~ulong64(0), bound));
      ++long_names;
    }
    // The carving test takes every short entry but the volume label.
    EXPECT_EQ(check_fat_dir_entry(e, true, 0, ~ulong64(0), bound), !e.is_volume_label());

    if (e.is_volume_label() || (e.attributes() & 0x10) || e.size() == 0) continue;
    if (e.deleted()) {
      // A deleted file's clusters end at its size and never follow the
      // chain of a file that took its first cluster over: istat's.
      EXPECT_EQ(r.entry_clusters(e), istat_clusters(r, img, fls.at(w.path).inode));
      ++deleted;
      continue;
    }
    // Chains equal istat's clusters; content read through the runs equals icat.
    const std::string& inode = fls.at(w.path).inode;
    const uint32 first = v.fat32 ? e.first_cluster() : e.cluster_low();
    EXPECT_EQ(r.chain(first), istat_clusters(r, img, inode));
    const cluster_run_list runs = r.runs(first, e.size());
    std::vector<byte> data;
    ASSERT_TRUE(runs.read_content(data, &r.disk, 0, e.size()));
    std::string icat;
    ASSERT_EQ(nesk_test::run_capture(at_volume(v, {"icat", img, inode}), icat), 0);
    EXPECT_EQ(std::string(data.begin(), data.end()), icat);
    ++files;
  }
  EXPECT_GE(long_names, 3);
  EXPECT_EQ(files, 5);
  EXPECT_EQ(deleted, v.fat12 ? 3 : 2);
  // The fragmented file fills the deleted file's gap and goes on after the
  // third file: two runs.
  for (const walked_entry& w : r.entries) {
    if (w.path != "fragmented.bin") continue;
    EXPECT_EQ(r.runs(v.fat32 ? w.entry.first_cluster() : w.entry.cluster_low(), w.entry.size()).m_spans.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Kit, FatVolumes,
                         ::testing::Values(fat_volume{"ebr.img", 38912, false, false},
                                           fat_volume{"fat32.img", 0, true, false},
                                           fat_volume{"fat12", 0, false, true}));

TEST(ExfatVolume, BootRecordRootAndFat) {
  const std::string img = nesk_test::image_path("exfat.img");
  ASSERT_TRUE(exists(img)) << img << " is missing: run make images";
  RAW_DISK_IO disk(img);
  EXFAT_BOOT boot;
  ASSERT_TRUE(read_exfat_boot(boot, &disk, 0));
  EXPECT_TRUE(is_exfat_boot_record(boot));

  std::string fsstat;
  ASSERT_EQ(nesk_test::run_capture({"fsstat", img}, fsstat), 0);
  const size_t at = fsstat.find("*** Root Directory: ");
  ASSERT_NE(at, std::string::npos) << fsstat;
  const ulong64 root_sector = std::stoull(fsstat.substr(at + 20));
  EXPECT_EQ(exfat_root_dir_offset(boot, 0), root_sector * 512);
  EXPECT_EQ(exfat_root_dir_offset(boot, 0x100000), 0x100000 + root_sector * 512);

  byte_array fat;
  ASSERT_TRUE(read_exfat_fat(boot, fat, &disk, 0));
  EXPECT_EQ(fat.size(), boot.fat_bytes());
  // The root directory's chain, as list and as runs, starts where fsstat says.
  std::vector<uint32> root;
  ASSERT_TRUE(exfat_cluster_chain(boot, root, boot.root_dir_cluster(), 0, fat.data(), uint32(fat.size())));
  EXPECT_EQ(root.front(), boot.root_dir_cluster());
  cluster_run_list runs;
  ASSERT_TRUE(exfat_chain_runs(boot, runs, boot.root_dir_cluster(), 0, fat.data(), uint32(fat.size()), 0));
  EXPECT_EQ(runs.first_offset(), root_sector * 512);
  EXPECT_EQ(exfat_cluster_offset(boot, boot.root_dir_cluster()), root_sector * 512);
  // The volume label entry (type 0x83) is the root directory's first entry.
  std::vector<byte> dir;
  ASSERT_TRUE(runs.read_content(dir, &disk, 0, runs.total_bytes()));
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir[0], 0x83);

  // Readers refuse a missing source and an empty FAT length.
  EXPECT_FALSE(read_exfat_fat(boot, fat, nullptr, 0));
  EXPECT_TRUE(fat.empty());
  EXFAT_BOOT no_fat = boot;
  no_fat.m_bytes[84] = no_fat.m_bytes[85] = no_fat.m_bytes[86] = no_fat.m_bytes[87] = 0;
  EXPECT_FALSE(read_exfat_fat(no_fat, fat, &disk, 0));
}
