// Attribute data reads on the generated images against icat of the same
// streams.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/ntfs.h"
#include "tests/support/test_support.h"

using nesk_test::image_path;
using nesk_test::run_capture_quiet;

namespace {

std::unique_ptr<CNtfs> open_image(const std::string& name) {
  CNtfs* v = nullptr;
  if (!open_ntfs_from_source(utf8_to_wide(image_path(name)), 0, v, false)) return nullptr;
  return std::unique_ptr<CNtfs>(v);
}

std::string icat(const std::string& image, const std::string& address) {
  std::string out;
  if (run_capture_quiet({"icat", image_path(image), address}, out) != 0) return "<icat failed>";
  return out;
}

// The record of entry n, fixed up, in a buffer of the record size.
std::vector<byte> record_of(CNtfs& v, ulong64 n) {
  byte_array rec;
  ulong64 pos = 0;
  if (!v.read_file_record(n, rec, pos)) return {};
  return std::vector<byte>(rec.begin(), rec.end());
}

TEST(AttributeValueImage, MftBitmapAndResidentValuesMatchIcat) {
  struct {
    const char* image;
    ulong64 entry;
    uint32 type;
    const char* address;
  } cases[] = {
      {"feature.img", 0, 0xB0, "0-176"},    // the $MFT bitmap, non-resident
      {"c512.img", 0, 0xB0, "0-176"},       // the same on 512-byte clusters
      {"feature.img", 3, 0x60, "3-96"},     // $Volume's name, resident
      {"feature.img", 5, 0x90, "5-144-3"},  // the root's index root
      {"feature.img", 5, 0x50, "5-80-2"},   // its security descriptor, non-resident
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + c.address);
    std::unique_ptr<CNtfs> v = open_image(c.image);
    ASSERT_TRUE(v);
    std::vector<byte> rec = record_of(*v, c.entry);
    ASSERT_EQ(rec.size(), v->get_mft_record_size());
    const std::string want = icat(c.image, c.address);
    std::vector<byte> buf(want.size() + 0x10000);
    uint32 length = uint32(buf.size());
    const byte* cursor = nullptr;
    ASSERT_TRUE(v->read_attribute_value(rec.data(), c.type, buf.data(), length, cursor, true));
    ASSERT_GE(length, want.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), want.size()), want);
    EXPECT_NE(cursor, nullptr);
  }
}

}  // namespace

// A read that fails is reported, never handed on as data: a run past the end
// of the volume, and a run whose mapping was lost.
TEST(AttributeValueImage, FailedReadsAreReported) {
  std::unique_ptr<CNtfs> v = open_image("feature.img");
  ASSERT_TRUE(v);
  const ulong64 end = v->m_total_clusters;
  data_run good(16, 1, 0x80, std::string(), false);
  data_run past(end + 8, 2, 0x80, std::string(), false);
  data_run lost(RUN_ALL_ONES, 2, 0x80, std::string(), true);
  lost.missing = true;
  const data_run_list cases[] = {{good, past}, {good, lost}, {past}};
  for (const data_run_list& runs : cases) {
    std::vector<byte> buf(8 * 4096);
    uint32 length = uint32(buf.size());
    EXPECT_FALSE(v->read_attribute_data(runs, buf.data(), length));
    EXPECT_EQ(length, buf.size());
    int32 got = int32(buf.size());
    EXPECT_FALSE(v->read_attribute_range(runs, 0, 3 * 4096, reinterpret_cast<char*>(buf.data()), got));
  }
  std::vector<byte> buf(4096);
  uint32 length = uint32(buf.size());
  ASSERT_TRUE(v->read_attribute_data({good}, buf.data(), length));
  EXPECT_EQ(length, 4096u);
}
