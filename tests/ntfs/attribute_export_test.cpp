// The pieces of the attribute export that need no volume: the name part of
// a digest-named file and the index-block fix-ups of raw pieces.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ntfs/attribute_export.h"
#include "util/le_bytes.h"

namespace {

TEST(ExportFileName, EscapesAndCuts) {
  struct row {
    std::string name, want;
  };
  const row rows[] = {
      {"hello.txt", "hello.txt"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"", "%00"},
      {"...", "..."},
      {"a/b\\c", "a%2Fb%5Cc"},
      {"50%", "50%25"},
      {std::string("t\x01\x1b\x7f", 4), "t%01%1B%7F"},
      {"\xC3\xBC.txt", "\xC3\xBC.txt"},
  };
  for (const row& r : rows) EXPECT_EQ(export_file_name(r.name), r.want) << r.name;

  // 196 bytes fit beside the 16 digits, the digest and "_meta.txt"; a longer
  // name is cut on a character boundary and marked with its digest.
  EXPECT_EQ(export_file_name(std::string(196, 'L')), std::string(196, 'L'));
  const std::string cut = export_file_name(std::string(197, 'L'));
  EXPECT_EQ(cut.size(), 196u);
  EXPECT_EQ(cut.substr(0, 187), std::string(187, 'L'));
  EXPECT_EQ(cut[187], '~');
  EXPECT_NE(export_file_name(std::string(197, 'L')), export_file_name(std::string(198, 'L')));
  std::string euros;
  for (int i = 0; i < 255; ++i) euros += "\xE2\x82\xAC";
  const std::string e = export_file_name(euros);
  EXPECT_LE(e.size(), 196u);
  EXPECT_EQ(e.size() % 3, 0u) << "no character is split";
  EXPECT_EQ(e.substr(0, e.size() - 9).find_first_not_of("\xE2\x82\xAC"), std::string::npos);
  // Escapes are not split either.
  const std::string controls = export_file_name(std::string(100, '\x01'));
  EXPECT_EQ((controls.size() - 9) % 3, 0u);
}

// An index block of 4096 bytes with a 9-entry array at 0x28 and its sector
// tails set to the sequence number.
void make_block(byte* b) {
  put_le16(b + 4, 0x28);
  put_le16(b + 6, 9);
  put_le16(b + 0x28, 0x0707);
  for (uint32 j = 1; j < 9; ++j) {
    put_le16(b + 0x28 + 2 * j, ushort16(0x1100 + j));
    put_le16(b + j * 512 - 2, 0x0707);
  }
}

TEST(RestoreIndexBlocks, WholeBlocksInTheirBoundsOnly) {
  // Two blocks and a part of a third, in a buffer of exactly that size.
  const size_t n = 2 * 4096 + 1000;
  std::unique_ptr<byte[]> data(new byte[n]());
  make_block(data.get());
  make_block(data.get() + 4096);
  put_le16(data.get() + 8192 + 4, 0x28);
  put_le16(data.get() + 8192 + 6, 9);
  restore_index_blocks(data.get(), n, 0);
  for (uint32 j = 1; j < 9; ++j) {
    EXPECT_EQ(le16_at(data.get() + j * 512 - 2), 0x1100 + j);
    EXPECT_EQ(le16_at(data.get() + 4096 + j * 512 - 2), 0x1100 + j);
  }

  // Arrays that leave their block, each in a block-sized buffer: untouched.
  struct bad {
    ushort16 offset, count;
  };
  for (const bad& b : {bad{4094, 2}, bad{4090, 9}, bad{0x28, 0xFFFF}}) {
    std::unique_ptr<byte[]> block(new byte[4096]());
    make_block(block.get());
    put_le16(block.get() + 4, b.offset);
    put_le16(block.get() + 6, b.count);
    restore_index_blocks(block.get(), 4096, 0);
    EXPECT_EQ(le16_at(block.get() + 510), 0x0707) << b.offset << " " << b.count;
  }

  // A piece that starts inside a block: only the blocks whole in it, at
  // attribute offsets that are multiples of 4096.
  std::unique_ptr<byte[]> piece(new byte[4096 + 512]());
  make_block(piece.get() + 512);
  restore_index_blocks(piece.get(), 4096 + 512, 4096 - 512);
  EXPECT_EQ(le16_at(piece.get() + 512 + 510), 0x1101);
  restore_index_blocks(nullptr, 4096, 0);
}

}  // namespace
