/*
 * Checks the ext2/ext4 superblock, inode and block-run decoding on records built byte by byte.
 * Helpers write little-endian fields straight into the superblock, inode and tree-node bytes, and
 * a 64-block in-memory disk holds the indirect and extent blocks that the decoder must follow. A
 * test fills those blocks, writes them to a temporary image, opens it, and lets ext_inode_runs
 * turn an inode into runs, which are compared as simple spans. The order matters: the image is a
 * copy, so blocks changed after it is written never reach the decoder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "disk/ext_records.h"
#include "disk/raw_disk_io.h"
#include "tests/disk/disk_test_util.h"
#include "util/le_bytes.h"

namespace {

// Must match the block size of superblock() with its default argument, 1024 << 0, because the
// block positions and expected counts below are computed from it.
const uint32 k_block = 1024;
const uint32 k_ctime = 1622534400;

// log_block_size is a shift applied to 1024: 0 gives 1024 and 2 gives 4096.
ext_superblock superblock(uint32 log_block_size = 0) {
  ext_superblock sb;
  put_le32(sb.m_bytes + ESB_LOG_BLOCK_SIZE, log_block_size);
  put_le16(sb.m_bytes + ESB_MAGIC, EXT_MAGIC);
  return sb;
}

// A regular file of size bytes whose block area is given by the caller.
ext_inode file_inode(ulong64 size, uint32 mode = 0x81A4) {
  // The link count is 1 because an inode without links is refused, which would hide what a run
  // test is after. The size is split into two 32-bit halves.
  ext_inode in;
  put_le16(in.m_bytes + EI_MODE, mode);
  put_le32(in.m_bytes + EI_SIZE_LOW, uint32(size));
  put_le32(in.m_bytes + EI_SIZE_HIGH, uint32(size >> 32));
  put_le32(in.m_bytes + EI_CTIME, k_ctime);
  put_le16(in.m_bytes + EI_LINKS, 1);
  return in;
}

// Words 0 to 11 are direct blocks, 12 to 14 the single-, double- and triple-indirect ones. The
// index is not checked, so 15 would write past the block area.
void put_block_number(ext_inode& in, uint32 i, uint32 block) { put_le32(in.m_bytes + EI_BLOCK + 4 * i, block); }

// Extent-tree node bytes: header, then entries.
void put_header(byte* node, uint32 entries, uint32 max, uint32 depth) {
  // The entry count and the maximum are independent arguments, so a test can write a node that
  // claims more entries than it holds.
  put_le16(node + EEH_MAGIC, EXT_EXTENT_MAGIC);
  put_le16(node + EEH_ENTRIES, entries);
  put_le16(node + EEH_MAX, max);
  put_le16(node + EEH_DEPTH, depth);
}
void put_leaf(byte* node, uint32 i, uint32 logical, uint32 len, ulong64 start) {
  // The header fills the first 12-byte slot, so entry i sits at slot i + 1: entry 0 at byte 12,
  // entry 3 at byte 48.
  byte* e = node + EXT_EXTENT_SIZE * (i + 1);
  put_le32(e + EEL_BLOCK, logical);
  // A length above 32768 marks an unwritten extent of len - 32768 blocks; 32770 is two unwritten
  // blocks.
  put_le16(e + EEL_LEN, len);
  put_le16(e + EEL_START_HIGH, uint32(start >> 32));
  put_le32(e + EEL_START_LOW, uint32(start));
}
void put_index(byte* node, uint32 i, uint32 logical, ulong64 child) {
  byte* e = node + EXT_EXTENT_SIZE * (i + 1);
  put_le32(e + EEI_BLOCK, logical);
  put_le32(e + EEI_LEAF_LOW, uint32(child));
  put_le16(e + EEI_LEAF_HIGH, uint32(child >> 32));
}

// Spans of a run list as (start, count, sparse) triples.
struct span {
  ulong64 start, count;
  bool sparse;
  bool operator==(const span& o) const { return start == o.start && count == o.count && sparse == o.sparse; }
};
// Lets gtest print spans in a failed comparison, for example "sparse 0+2".
std::ostream& operator<<(std::ostream& out, const span& s) {
  return out << (s.sparse ? "sparse " : "") << s.start << "+" << s.count;
}
std::vector<span> spans_of(const cluster_run_list& runs) {
  std::vector<span> out;
  // A sparse span names no disk block, so its start is normalised to 0 and the expected lists can
  // write 0 for holes.
  for (const cluster_span& s : runs.m_spans) out.push_back({s.sparse() ? 0 : s.start, s.count(), s.sparse()});
  return out;
}

// A disk of 64 blocks of 1024 bytes written to a temporary file.
struct small_disk {
  std::vector<byte> bytes = std::vector<byte>(64 * k_block, 0);
  // at() throws for block 64 and above instead of letting a test write outside the image.
  byte* block(uint32 b) { return &bytes.at(size_t(b) * k_block); }
  std::string write(const std::string& name) { return disk_test::write_image(bytes, name); }
};

}  // namespace

TEST(ExtRecords, SlotsPlausibilityAndReport) {
  ext_inode in = file_inode(0);
  EXPECT_FALSE(ext_inode_plausible(in));  // first block word 0
  put_block_number(in, 0, 7);
  EXPECT_TRUE(ext_inode_plausible(in));
  std::ostringstream quiet;
  EXPECT_TRUE(ext_inode_check_report(in, quiet));
  EXPECT_EQ(quiet.str(), "");
  // Dropping the link count is the single change that turns the silent, passing check into a
  // failing one.
  put_le16(in.m_bytes + EI_LINKS, 0);
  std::ostringstream report;
  EXPECT_FALSE(ext_inode_check_report(in, report));
  EXPECT_EQ(report.str(), "invalid data\n");

  // Left uninitialised on purpose: the slot function is only asked for addresses.
  byte area[EXT_BLOCK_AREA_SIZE];
  EXPECT_EQ(ext_extent_slot(area, 0), area);
  EXPECT_EQ(ext_extent_slot(area, 4), area + 48);
  // The 60-byte area holds five 12-byte slots, the header and four entries. Slot 5 would start at
  // byte 60, its end, so the answer is null.
  EXPECT_EQ(ext_extent_slot(area, 5), nullptr);
  EXPECT_EQ(ext_inode_extent_slot(in, 1), in.m_bytes + EI_BLOCK + 12);
  EXPECT_EQ(ext_inode_extent_slot(in, 5), nullptr);

  ext_superblock sb = superblock();
  EXPECT_FALSE(ext_uses_ext4_features(sb));
  put_le32(sb.m_bytes + ESB_FEATURE_INCOMPAT, 0x40);
  EXPECT_TRUE(ext_uses_ext4_features(sb));
  EXPECT_EQ(superblock(2).block_size(), 4096u);
  // A shift of 7 would mean 131072-byte blocks; the size is reported as 0 instead.
  EXPECT_EQ(superblock(7).block_size(), 0u);
}

TEST(ExtRuns, RefusedInodes) {
  small_disk d;
  RAW_DISK_IO disk(d.write("refused.img"));
  const ext_superblock sb = superblock();
  cluster_run_list runs;
  ext_inode device = file_inode(4096, 0x21A4);
  put_block_number(device, 0, 9);
  // The list starts with a run in it, so finding it empty afterwards proves that a refusal also
  // clears the caller's old runs.
  runs.set_geometry(0, 1024, 512);
  runs.append_run(5, 1);
  EXPECT_FALSE(ext_inode_runs(device, runs, &disk, 0, &sb));
  EXPECT_TRUE(runs.m_spans.empty());

  ext_inode in = file_inode(4096);
  put_block_number(in, 0, 9);
  EXPECT_FALSE(ext_inode_runs(in, runs, &disk, 0, nullptr));
  ext_superblock foreign = superblock();
  put_le16(foreign.m_bytes + ESB_MAGIC, 0xEF54);
  EXPECT_FALSE(ext_inode_runs(in, runs, &disk, 0, &foreign));
  // Without links the inode is refused even with blocks.
  ext_inode unlinked = in;
  put_le16(unlinked.m_bytes + EI_LINKS, 0);
  EXPECT_FALSE(ext_inode_runs(unlinked, runs, &disk, 0, &sb));
  // 1024 << 30 does not fit in 32 bits, so the shift has to be rejected before it is used as a
  // size.
  const ext_superblock huge_blocks = superblock(30);
  EXPECT_FALSE(ext_inode_runs(in, runs, &disk, 0, &huge_blocks));
  // A size of 0 with a first block: decoded, no block.
  ext_inode empty = file_inode(0);
  put_block_number(empty, 0, 9);
  EXPECT_TRUE(ext_inode_runs(empty, runs, &disk, 0, &sb));
  EXPECT_TRUE(runs.m_spans.empty());
}

TEST(ExtRuns, BlockMaps) {
  small_disk d;
  // Single-indirect block 20 naming 30 and 31 for logical blocks 12, 13
  // and 33 for logical 16; double-indirect 21 -> 22 -> 40 (logical 268).
  put_le32(d.block(20) + 0, 30);
  put_le32(d.block(20) + 4, 31);
  // Entries are 4 bytes wide, so byte 16 is entry 4, logical block 12 + 4 = 16. Entries 2 and 3
  // stay zero and become a two-block hole.
  put_le32(d.block(20) + 16, 33);
  put_le32(d.block(21) + 0, 22);
  put_le32(d.block(22) + 0, 40);
  // Triple-indirect 23 -> 24 -> 25 -> 41 at logical 12 + 256 + 65536.
  put_le32(d.block(23) + 0, 24);
  put_le32(d.block(24) + 0, 25);
  put_le32(d.block(25) + 0, 41);
  // A double-indirect block naming single-indirect block 22 twice.
  put_le32(d.block(27) + 0, 22);
  // This entry covers logical blocks 524 to 779. Block 22 was already visited for 268 to 523, so
  // the range becomes a hole rather than a second mapping to block 40.
  put_le32(d.block(27) + 4, 22);
  // The partition starts 0x1000 bytes into the source.
  d.bytes.insert(d.bytes.begin(), 0x1000, byte(0));
  // The insert moved the contents by four blocks, so d.block(20) no longer addresses volume block
  // 20; blocks must be filled before it.
  RAW_DISK_IO disk(d.write("blockmap.img"));
  const ext_superblock sb = superblock();
  // A 1024-byte block holds 256 numbers, so the double-indirect range spans 256 * 256 = 65536
  // blocks and the triple one starts at 65804.
  const ulong64 tind_first = 12 + 256 + 65536;

  struct {
    const char* what;
    ulong64 size;
    // Missing trailing numbers stay zero, meaning holes. Data blocks such as 100 may lie beyond
    // the image, since decoding reads just the indirect blocks.
    std::vector<uint32> block_area;  // the 15 block numbers
    std::vector<span> want;
  } cases[] = {
      {"holes between direct blocks", 4 * k_block, {100, 0, 0, 103}, {{100, 1, false}, {0, 2, true}, {103, 1, false}}},
      {"a hole at the end", 3 * k_block + 1, {100}, {{100, 1, false}, {0, 3, true}}},
      {"a hole as the first block", 3 * k_block, {0, 101, 102}, {{0, 1, true}, {101, 2, false}}},
      {"single-indirect",
       17 * k_block,
       {50, 51, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20},
       {{50, 2, false}, {0, 10, true}, {30, 2, false}, {0, 2, true}, {33, 1, false}}},
      {"double-indirect",
       269 * k_block,
       {50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 21},
       {{50, 1, false}, {0, 267, true}, {40, 1, false}}},
      {"triple-indirect",
       (tind_first + 2) * k_block,
       {50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 23},
       {{50, 1, false}, {0, tind_first - 1, true}, {41, 1, false}, {0, 1, true}}},
      {"an indirect block named twice is read once",
       780 * k_block,
       {50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 27},
       {{50, 1, false}, {0, 267, true}, {40, 1, false}, {0, 511, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ext_inode in = file_inode(c.size);
    for (uint32 i = 0; i < c.block_area.size(); ++i) put_block_number(in, i, c.block_area[i]);
    cluster_run_list runs;
    ASSERT_TRUE(ext_inode_runs(in, runs, &disk, 0x1000, &sb));
    EXPECT_EQ(spans_of(runs), c.want);
    EXPECT_EQ(runs.m_cluster_size, k_block);
    // The volume offset is kept beside the spans, not added to them: starts remain block numbers
    // within the volume.
    EXPECT_EQ(runs.m_volume_offset, 0x1000u);
    // A partial last block counts as a whole one: 3073 bytes give (3073 + 1023) / 1024 = 4 blocks.
    EXPECT_EQ(runs.total_clusters(), (c.size + k_block - 1) / k_block);
  }
}

TEST(ExtRuns, ExtentTrees) {
  small_disk d;
  // Block 10: a leaf of six extents (more than an inode holds), logical
  // order shuffled, one unwritten (length 32768 + 2).
  put_header(d.block(10), 6, 84, 0);
  // 84 is the capacity of a block: (1024 - 12) / 12, rounded down.
  put_leaf(d.block(10), 0, 40, 2, 44);
  put_leaf(d.block(10), 1, 0, 4, 30);
  put_leaf(d.block(10), 2, 10, 1, 35);
  // Expected as a sparse span of two blocks, kept apart from the holes on either side; block 36
  // must not show up in the runs.
  put_leaf(d.block(10), 3, 20, 32768 + 2, 36);
  put_leaf(d.block(10), 4, 30, 1, 38);
  put_leaf(d.block(10), 5, 50, 1, 46);
  // Block 11: a node whose magic is wrong.
  put_le16(d.block(11), 0x1234);
  // Block 12: an index node naming itself.
  put_header(d.block(12), 1, 84, 1);
  put_index(d.block(12), 0, 0, 12);
  // Blocks 15 to 18: index nodes of depths 4 to 1 whose 84 entries all name
  // the next block; block 19: a leaf. Walked without refusing revisits this
  // is 4 x 84^4 reads.
  for (uint32 b = 15; b <= 18; ++b) {
    // Depth falls by one per level, 4 at block 15 to 1 at block 18, so the nodes are valid and the
    // repeated child is the only oddity.
    put_header(d.block(b), 84, 84, 19 - b);
    for (uint32 i = 0; i < 84; ++i) put_index(d.block(b), i, 0, b + 1);
  }
  put_header(d.block(19), 1, 84, 0);
  put_leaf(d.block(19), 0, 0, 2, 30);
  // Block 14: a leaf (depth 0) under a depth-2 root.
  put_header(d.block(14), 1, 84, 0);
  put_leaf(d.block(14), 0, 0, 1, 30);
  // Blocks 50 to 55: a well-formed chain of depths 5 to 0 under a root of
  // depth 6, deeper than any volume makes.
  for (uint32 b = 50; b < 55; ++b) {
    put_header(d.block(b), 1, 84, 55 - b);
    put_index(d.block(b), 0, 0, b + 1);
  }
  put_header(d.block(55), 1, 84, 0);
  put_leaf(d.block(55), 0, 0, 1, 30);
  RAW_DISK_IO disk(d.write("extents.img"));
  const ext_superblock sb = superblock();

  struct {
    const char* what;
    ulong64 blocks;
    // Fills the inode's 60-byte block area. The lambdas capture nothing, so they convert to this
    // plain function pointer.
    void (*root)(byte*);
    std::vector<span> want;
  } cases[] = {
      {"two extents in the inode",
       6,
       [](byte* a) {
         put_header(a, 2, 4, 0);
         put_leaf(a, 0, 0, 3, 200);
         // Follows the first extent logically but not on disk (202, then 300), so the two must
         // stay separate spans.
         put_leaf(a, 1, 3, 3, 300);
       },
       {{200, 3, false}, {300, 3, false}}},
      {"an index over a leaf of six extents",
       52,
       [](byte* a) {
         put_header(a, 1, 4, 1);
         put_index(a, 0, 0, 10);
       },
       {{30, 4, false},
        {0, 6, true},
        {35, 1, false},
        {0, 9, true},
        {0, 2, true},
        {0, 8, true},
        {38, 1, false},
        {0, 9, true},
        {44, 2, false},
        {0, 8, true},
        {46, 1, false},
        {0, 1, true}}},
      {"a child without the magic",
       4,
       [](byte* a) {
         put_header(a, 2, 4, 1);
         put_index(a, 0, 0, 11);
         // The good child is still read after the bad one. Its leaf reaches logical block 51, but
         // the four-block file keeps just the first extent.
         put_index(a, 1, 0, 10);
       },
       {{30, 4, false}}},
      {"an index naming itself",
       2,
       [](byte* a) {
         put_header(a, 1, 4, 2);
         put_index(a, 0, 0, 12);
       },
       {{0, 2, true}}},
      {"every entry naming one child",
       2,
       [](byte* a) {
         put_header(a, 4, 4, 5);
         for (uint32 i = 0; i < 4; ++i) put_index(a, i, 0, 15);
       },
       {{30, 2, false}}},
      {"a depth that does not follow its parent",
       1,
       [](byte* a) {
         put_header(a, 1, 4, 2);
         put_index(a, 0, 0, 14);
       },
       {{0, 1, true}}},
      {"a root deeper than five",
       1,
       [](byte* a) {
         put_header(a, 1, 4, 6);
         put_index(a, 0, 0, 50);
       },
       {{0, 1, true}}},
      {"a root of depth five",
       1,
       [](byte* a) {
         // Enters the same chain one node later, at block 51 of depth 4, so the root's depth is
         // what separates this case from the refused one.
         put_header(a, 1, 4, 5);
         put_index(a, 0, 0, 51);
       },
       {{30, 1, false}}},
      {"a count above what the node holds",
       6,
       [](byte* a) {
         put_header(a, 60, 4, 0);
         // Starts two apart keep neighbouring extents from merging, so each of the four entries
         // shows as its own span.
         for (uint32 i = 0; i < 4; ++i) put_leaf(a, i, i, 1, 100 + 2 * i);
       },
       {{100, 1, false}, {102, 1, false}, {104, 1, false}, {106, 1, false}, {0, 2, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ext_inode in = file_inode(c.blocks * k_block);
    // Neither the superblock's feature bits nor an inode flag is set here; the header magic is
    // what marks the area as a tree and not block numbers.
    c.root(in.m_bytes + EI_BLOCK);
    cluster_run_list runs;
    // Damaged nodes do not make the call fail; the blocks they should have mapped come out as
    // holes.
    ASSERT_TRUE(ext_inode_runs(in, runs, &disk, 0, &sb));
    EXPECT_EQ(spans_of(runs), c.want);
  }
}

TEST(ExtRuns, UnreadableBlocks) {
  small_disk d;
  RAW_DISK_IO disk(d.write("short.img"));
  const ext_superblock sb = superblock();
  // A single-indirect block past the end of the source: the direct block
  // stays, nothing follows it.
  ext_inode in = file_inode(20 * k_block);
  put_block_number(in, 0, 5);
  put_block_number(in, 12, 5000);
  cluster_run_list runs;
  EXPECT_TRUE(ext_inode_runs(in, runs, &disk, 0, &sb));
  // The runs end at the unreadable block with no hole for the other 19 blocks, so a true result
  // does not promise that the runs cover the file's size.
  EXPECT_EQ(spans_of(runs), (std::vector<span>{{5, 1, false}}));
  // An index child past the end: the other children are still read.
  ext_inode tree = file_inode(4 * k_block);
  put_header(tree.m_bytes + EI_BLOCK, 1, 4, 1);
  put_index(tree.m_bytes + EI_BLOCK, 0, 0, 5000);
  EXPECT_TRUE(ext_inode_runs(tree, runs, &disk, 0, &sb));
  // Unlike the block map above, a tree with an unreadable child is padded with a hole to the full
  // four blocks. The earlier run at block 5 is gone, too.
  EXPECT_EQ(spans_of(runs), (std::vector<span>{{0, 4, true}}));
}

TEST(ExtRecords, InodeRecordFromBytes) {
  // An inode table slot of 256 bytes whose bytes count up.
  std::vector<byte> slot(256);
  // Each byte equals its offset, so a misplaced copy or field shows up in the value read.
  for (size_t i = 0; i < slot.size(); ++i) slot[i] = byte(i);
  ext_superblock sb = superblock(2);
  put_le16(sb.m_bytes + ESB_INODE_SIZE, 256);
  put_le32(sb.m_bytes + ESB_FEATURE_INCOMPAT, 0x40);

  ext_inode_record rec;
  // The inode number needs more than 32 bits, so a narrowing anywhere on the way would be noticed.
  ASSERT_TRUE(ext_inode_from_bytes(rec, sb, slot.data(), uint32(slot.size()), 0x1234567890ull));
  EXPECT_EQ(rec.m_number, 0x1234567890ull);
  EXPECT_TRUE(rec.m_ext4);
  EXPECT_EQ(rec.m_inode_size, 256u);
  EXPECT_EQ(rec.m_block_size, 4096u);
  EXPECT_EQ(std::memcmp(rec.m_bytes, slot.data(), 256), 0);
  // The mode is the first two bytes, 00 01, read little-endian.
  EXPECT_EQ(rec.inode().mode(), 0x0100u);

  // A revision 0 volume (inode size field 0) has 128-byte inodes: the rest
  // of the record stays zero.
  ext_superblock old = superblock();
  std::vector<byte> small(slot.begin(), slot.begin() + 128);
  // Reuses the record filled with 256 bytes above. Byte 128 held 128 then, so reading 0 below
  // shows that the old tail is cleared.
  ASSERT_TRUE(ext_inode_from_bytes(rec, old, small.data(), uint32(small.size()), 12));
  EXPECT_EQ(rec.m_inode_size, 128u);
  EXPECT_EQ(rec.m_block_size, 1024u);
  EXPECT_FALSE(rec.m_ext4);
  EXPECT_EQ(rec.m_bytes[127], 127);
  EXPECT_EQ(rec.m_bytes[128], 0);

  // Refusals: the bytes never read beyond the length given.
  ext_superblock foreign = sb;
  put_le16(foreign.m_bytes + ESB_MAGIC, 0xEF54);
  ext_superblock big = sb;
  put_le16(big.m_bytes + ESB_INODE_SIZE, 512);
  struct {
    const char* what;
    const ext_superblock* sb;
    const byte* bytes;
    // The length the caller declares, which may be less than the buffer: the 127 case passes 128
    // real bytes, so the refusal rests on the declared length.
    uint32 length;
  } refused[] = {
      {"foreign magic", &foreign, slot.data(), 256},     {"no bytes", &sb, nullptr, 256},
      {"fewer than 128 bytes", &old, small.data(), 127}, {"inode size above the length", &sb, small.data(), 128},
      {"inode size above 256", &big, slot.data(), 256},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(ext_inode_from_bytes(rec, *r.sb, r.bytes, r.length, 1));
  }
}
