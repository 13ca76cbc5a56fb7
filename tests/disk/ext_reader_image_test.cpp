// The ext reader on the kit's ext2 and ext4 volumes: every regular file's
// inode, read where debugfs "imap" places it, gives the block map or the
// extents debugfs "stat" lists, and reading its runs gives debugfs "cat".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "disk/ext_records.h"
#include "disk/raw_disk_io.h"
#include "tests/support/test_support.h"

namespace {

bool exists(const std::string& path) { return std::ifstream(path).good(); }

std::string debugfs(const std::string& img, const std::string& request) {
  std::string out;
  EXPECT_EQ(nesk_test::run_capture_quiet({"debugfs", "-R", request, img}, out), 0);
  return out;
}

// Regular files (inode, path) below a folder, from "ls -p" lines such as
// "/12/100644/0/0/double.bin/307200/".
void regular_files(const std::string& img, const std::string& dir, std::vector<std::pair<uint32, std::string>>& out,
                   int depth) {
  for (const std::string& line : nesk_test::split_lines(debugfs(img, "ls -p " + dir))) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '/');) f.push_back(part);
    if (f.size() < 6 || f[5] == "." || f[5] == ".." || f[5] == "lost+found") continue;
    const std::string path = (dir == "/" ? "/" : dir + "/") + f[5];
    if (f[2].compare(0, 2, "10") == 0)
      out.push_back({uint32(std::stoul(f[1])), path});
    else if (f[2].compare(0, 2, "40") == 0 && depth < 4)
      regular_files(img, path, out, depth + 1);
  }
}

// A stretch of logical blocks mapped onto consecutive disk blocks.
struct mapping {
  ulong64 logical, block, count;
  bool operator==(const mapping& o) const { return logical == o.logical && block == o.block && count == o.count; }
};
std::ostream& operator<<(std::ostream& out, const mapping& m) {
  return out << "(" << m.logical << "):" << m.block << "+" << m.count;
}

void add_mapping(std::vector<mapping>& out, ulong64 logical, ulong64 block, ulong64 count) {
  if (!out.empty() && out.back().logical + out.back().count == logical && out.back().block + out.back().count == block)
    out.back().count += count;
  else
    out.push_back({logical, block, count});
}

// The data blocks of "stat": "(0-11):1000-1011, (IND):1012, (12):1013" or
// "(ETB0):1296, (0):1291, ..."; metadata blocks are left out.
std::vector<mapping> stat_mappings(const std::string& stat) {
  std::vector<mapping> out;
  size_t at = stat.find("BLOCKS:\n");
  if (at == std::string::npos) at = stat.find("EXTENTS:\n");
  if (at == std::string::npos) return out;
  std::istringstream in(stat.substr(stat.find('\n', at) + 1));
  std::string line;
  std::getline(in, line);
  std::istringstream items(line);
  for (std::string item; std::getline(items >> std::ws, item, ',');) {
    if (item.size() < 4 || item[0] != '(' || !isdigit(byte(item[1]))) continue;
    ulong64 l1 = 0, l2 = 0, b1 = 0, b2 = 0;
    if (std::sscanf(item.c_str(), "(%llu-%llu):%llu-%llu", (unsigned long long*)&l1, (unsigned long long*)&l2,
                    (unsigned long long*)&b1, (unsigned long long*)&b2) == 4) {
      add_mapping(out, l1, b1, l2 - l1 + 1);
    } else if (std::sscanf(item.c_str(), "(%llu):%llu", (unsigned long long*)&l1, (unsigned long long*)&b1) == 2) {
      add_mapping(out, l1, b1, 1);
    }
  }
  return out;
}

// Our runs in the same form; sparse runs only move the logical position.
std::vector<mapping> run_mappings(const cluster_run_list& runs) {
  std::vector<mapping> out;
  ulong64 logical = 0;
  for (const cluster_span& s : runs.m_spans) {
    if (!s.sparse()) add_mapping(out, logical, s.start, s.count());
    logical += s.count();
  }
  return out;
}

// Every regular file of the volume: the inode read where imap places it
// (through ext_inode_from_bytes, the volume's inode size) gives the blocks
// stat lists and, read through its runs, the bytes cat gives. tree_seen and
// triple_seen tell whether a file's map had an extent-tree block or a
// triple-indirect block.
void check_volume(const std::string& img, size_t min_files, bool& tree_seen, bool& triple_seen) {
  RAW_DISK_IO disk(img);
  std::vector<byte> sb_bytes(EXT_SUPERBLOCK_SIZE);
  uint32 len = EXT_SUPERBLOCK_SIZE;
  ASSERT_TRUE(disk.read(sb_bytes.data(), len, 1024));
  ext_superblock sb;
  ASSERT_TRUE(sb.load(sb_bytes.data(), len));
  const uint32 block_size = sb.block_size();
  ASSERT_NE(block_size, 0u);

  std::vector<std::pair<uint32, std::string>> files;
  regular_files(img, "/", files, 0);
  ASSERT_GE(files.size(), min_files);
  for (const auto& f : files) {
    SCOPED_TRACE(f.second);
    const std::string n = "<" + std::to_string(f.first) + ">";
    // "Inode 12 is part of block group 0\n\tlocated at block 35, offset 0x0b00"
    const std::string imap = debugfs(img, "imap " + n);
    const size_t at = imap.find("located at block ");
    ASSERT_NE(at, std::string::npos) << imap;
    unsigned long long block = 0;
    unsigned offset = 0;
    ASSERT_EQ(std::sscanf(imap.c_str() + at, "located at block %llu, offset 0x%x", &block, &offset), 2);
    std::vector<byte> raw(sb.inode_size() ? sb.inode_size() : uint32(EXT_INODE_SIZE));
    len = uint32(raw.size());
    ASSERT_TRUE(disk.read(raw.data(), len, block * block_size + offset));
    ext_inode_record record;
    ASSERT_TRUE(ext_inode_from_bytes(record, sb, raw.data(), len, f.first));
    EXPECT_EQ(record.m_block_size, block_size);
    const ext_inode inode = record.inode();

    cluster_run_list runs;
    ASSERT_TRUE(ext_inode_runs(inode, runs, &disk, 0, &sb));
    const std::string stat = debugfs(img, "stat " + n);
    EXPECT_EQ(run_mappings(runs), stat_mappings(stat)) << stat;
    EXPECT_EQ(runs.total_clusters(), (inode.size() + block_size - 1) / block_size);
    tree_seen |= stat.find("(ETB0)") != std::string::npos;
    triple_seen |= stat.find("(TIND)") != std::string::npos;

    std::vector<byte> data;
    ASSERT_TRUE(runs.read_content(data, &disk, 0, inode.size()));
    std::string cat;
    ASSERT_EQ(nesk_test::run_capture_quiet({"debugfs", "-R", "cat " + n, img}, cat), 0);
    EXPECT_EQ(data.size(), cat.size());
    EXPECT_TRUE(std::string(data.begin(), data.end()) == cat);
  }
}

}  // namespace

class ExtVolumes : public ::testing::TestWithParam<const char*> {};

TEST_P(ExtVolumes, InodeRunsAgreeWithDebugfs) {
  const std::string img = nesk_test::image_path(GetParam());
  ASSERT_TRUE(exists(img)) << img << " is missing: run make images";
  bool tree_seen = false, triple_seen = false;
  check_volume(img, 3, tree_seen, triple_seen);
  if (std::string(GetParam()) == "ext4.img") {
    EXPECT_TRUE(tree_seen);
  } else {
    EXPECT_TRUE(triple_seen);
  }
}

// Files whose first blocks are holes, on an ext2 volume (block maps, whose
// first block word is then 0) and an ext4 one (extents), made here.
TEST(ExtHoles, LeadingHolesAgreeWithDebugfs) {
  const std::string dir = nesk_test::make_temp_dir("ext_holes");
  const std::string src = dir + "/src";
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  std::string out;
  // lead.bin: three holes, then data; far.bin: a hole past the direct
  // blocks, then data; holes.bin: nothing but a hole.
  for (const auto& f : {std::make_pair("lead.bin", 3), std::make_pair("far.bin", 20)}) {
    ASSERT_EQ(nesk_test::run_capture({"dd", "if=/dev/urandom", "of=" + src + "/" + f.first, "bs=1024",
                                      "seek=" + std::to_string(f.second), "count=2", "status=none"},
                                     out),
              0);
  }
  ASSERT_EQ(nesk_test::run_capture({"truncate", "-s", "5000", src + "/holes.bin"}, out), 0);
  for (const char* kind : {"ext2", "ext4"}) {
    SCOPED_TRACE(kind);
    const std::string img = dir + "/" + kind + ".img";
    ASSERT_EQ(nesk_test::run_capture_quiet({"mke2fs", "-q", "-F", "-t", kind, "-b", "1024", "-d", src, img, "4M"}, out),
              0)
        << out;
    // The first block really is a hole in the block map.
    EXPECT_NE(debugfs(img, "stat /lead.bin").find("(3-4):"), std::string::npos) << debugfs(img, "stat /lead.bin");
    bool tree_seen = false, triple_seen = false;
    check_volume(img, 3, tree_seen, triple_seen);
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Kit, ExtVolumes, ::testing::Values("ext2.img", "ext4.img"));
