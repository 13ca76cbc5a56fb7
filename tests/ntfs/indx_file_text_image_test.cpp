// The walk over INDX blocks saved from a real folder index.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ntfs/indx_file_text.h"
#include "tests/support/test_support.h"

namespace {

// Finds the record number of /bigdir with ifind, has icat extract that record's attribute of type
// 160, and passes the first 8192 bytes to indx_blocks_text. The text must then hold one separator
// per 4096-byte block and at least one directory-entry heading.
TEST(IndxFileText, RealBlocksAreDumped) {
  // Two blocks of bigdir's index allocation.
  const std::string image = nesk_test::image_path("feature.img");
  std::string bytes;
  {
    std::string entry;
    ASSERT_EQ(nesk_test::run_capture({"ifind", "-n", "/bigdir", image}, entry), 0);
    // Drops ifind's line ending, which would otherwise end up inside the icat argument built from
    // entry.
    entry.erase(entry.find_last_not_of("\r\n") + 1);
    std::string all;
    ASSERT_EQ(nesk_test::run_capture_quiet({"icat", image, entry + "-160"}, all), 0);
    bytes = all.substr(0, 8192);
    ASSERT_EQ(bytes.compare(0, 4, "INDX"), 0);
    std::ostringstream out;
    indx_blocks_text(byte_span(reinterpret_cast<const byte*>(bytes.data()), bytes.size()), out);
    size_t separators = 0;
    for (size_t at = out.str().find(indx_block_separator); at != std::string::npos;
         at = out.str().find(indx_block_separator, at + 1))
      ++separators;
    EXPECT_EQ(separators, 2u);
    EXPECT_NE(out.str().find("---- (dir entry) data ----"), std::string::npos);
  }
}

}  // namespace
