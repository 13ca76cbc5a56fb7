// The walk over a file of INDX blocks: block sizes from the update-sequence
// counts, gaps, a last block cut short, and the file-size limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "fileio/text_conversions.h"
#include "ntfs/indx_file_text.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

namespace {

size_t separators(const std::string& text) {
  size_t n = 0;
  const std::string line = std::string(indx_block_separator) + "\n";
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// "INDX" with an update-sequence count at offset.
void mark(byte* bytes, size_t offset, uint32 count) {
  std::memcpy(bytes + offset, "INDX", 4);
  put_le16(bytes + offset + 4, 0x28);
  put_le16(bytes + offset + 6, count);
}

TEST(IndxFileText, BlockSizesFollowTheUpdateSequenceCount) {
  struct layout_case {
    const char* what;
    size_t size;
    std::vector<std::pair<size_t, uint32>> marks;  // offset, count
    size_t blocks;
  } cases[] = {
      {"one block", 4096, {{0, 9}}, 1},
      {"a gap walks on by the last block size", 12288, {{0, 9}, {8192, 9}}, 2},
      // A count of 17 makes 8192-byte blocks: "INDX" inside one is no block.
      {"count 17", 16384, {{0, 17}, {4096 + 0, 0}, {8192, 17}}, 2},
      {"a marker inside an 8192-byte block", 16384, {{0, 17}, {4096, 9}, {8192, 9}}, 2},
      // A count up to 8 keeps 4096.
      {"small counts", 8192, {{0, 3}, {4096, 8}}, 2},
      // The last block would reach past the end: not dumped.
      {"cut short", 8192, {{0, 9}, {4096, 17}}, 1},
      {"less than a block", 100, {{0, 9}}, 0},
      {"no INDX at 0", 8192, {{4096, 9}}, 1},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<byte[]> bytes(new byte[c.size]());
    for (const auto& m : c.marks)
      if (m.second) mark(bytes.get(), m.first, m.second);
    std::ostringstream out;
    indx_blocks_text(byte_span(bytes.get(), c.size), out);
    EXPECT_EQ(separators(out.str()), c.blocks);

    // The same file on disk, read a window at a time, gives the same text
    // (when it starts with "INDX"; else it is not taken at all).
    const std::string path = nesk_test::make_temp_dir("indxfile") + "/blocks";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.get()), c.size);
    std::ostringstream file_out;
    const bool starts = c.size >= 4 && std::memcmp(bytes.get(), "INDX", 4) == 0;
    EXPECT_EQ(indx_file_text(utf8_to_wide(path), file_out), starts);
    EXPECT_EQ(file_out.str(), starts ? out.str() : std::string());
  }
}

TEST(IndxFileText, TooLargeFilesAreRefused) {
  // 1 GiB that starts with "INDX": above the limit, not walked.
  const std::string path = nesk_test::make_temp_dir("indxbig") + "/big";
  {
    std::ofstream f(path, std::ios::binary);
    f.write("INDX", 4);
  }
  ASSERT_EQ(truncate(path.c_str(), INDX_FILE_MAX + 1), 0);
  std::ostringstream out;
  EXPECT_FALSE(indx_file_text(utf8_to_wide(path), out));
  EXPECT_TRUE(out.str().empty());
  EXPECT_FALSE(indx_file_text(L"/nonexistent/indx", out));
}

}  // namespace
