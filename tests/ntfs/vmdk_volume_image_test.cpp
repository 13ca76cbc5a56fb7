// NTFS volumes opened on VMDK chains of the kit: without an offset the
// chain's first partition (read through the chain, the newest delta on
// top; GPT included), and a partition start past 256 MiB kept whole.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::wstring> chain(const std::vector<std::string>& names) {
  std::vector<std::wstring> out;
  for (const std::string& n : names) out.push_back(utf8_to_wide(nesk_test::image_path("vmdk/" + n)));
  return out;
}

}  // namespace

TEST(VmdkVolumeImage, OpensAtTheChainsFirstPartition) {
  if (!std::ifstream(nesk_test::image_path("vmdk/far.vmdk")).good()) GTEST_SKIP() << "no kit images";
  const struct {
    std::vector<std::string> files;
    long64 offset;
    ulong64 expected;
  } cases[] = {
      {{"snap2.vmdk", "snap1.vmdk", "base.vmdk"}, 0, 1048576},
      {{"gpt.vmdk"}, 0, 1048576},
      {{"gpt.vmdk"}, 67584 * 512, 67584 * 512},  // the second partition, asked for
      {{"far.vmdk"}, 0, 526336ull * 512},        // 257 MiB: bit 28 of the offset set
      {{"far.vmdk"}, -1, 526336ull * 512},
  };
  for (const auto& c : cases) {
    CNtfs* v = nullptr;
    ASSERT_TRUE(open_ntfs_on_disk_images(chain(c.files), c.offset, v)) << c.files[0] << " " << c.offset;
    EXPECT_EQ(v->m_volume_offset, c.expected) << c.files[0];
    EXPECT_EQ(v->get_partition_start(), c.expected) << c.files[0];
    EXPECT_EQ(v->get_partition_start_sector(), c.expected / 512) << c.files[0];
    EXPECT_TRUE(v->is_valid());
    delete v;
  }
  // The base alone holds the volume too; a missing parent opens nothing.
  CNtfs* v = nullptr;
  EXPECT_FALSE(open_ntfs_on_disk_images(chain({"snap2.vmdk", "base.vmdk"}), 0, v));
  EXPECT_EQ(v, nullptr);
}
