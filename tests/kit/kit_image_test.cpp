// Proves the generated image kit: The Sleuth Kit reads every volume and every
// partition table the way tests/fixtures/README.md describes them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Address (e.g. "68-128-2") of PATH in "fls -r -p" output, or "" when absent.
std::string fls_address(const std::string& listing, const std::string& path) {
  for (const std::string& line : nesk_test::split_lines(listing)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos || line.compare(tab + 1, std::string::npos, path) != 0) continue;
    size_t sp = line.find(' ');
    if (sp == std::string::npos || sp + 1 >= tab) return std::string();
    std::string addr = line.substr(sp + 1, tab - sp - 1);
    if (!addr.empty() && addr.back() == ':') addr.pop_back();
    if (addr.rfind("* ", 0) == 0) addr = addr.substr(2);
    return addr;
  }
  return std::string();
}

TEST(KitImage, FeatureImageHoldsHello) {
  const std::string img = nesk_test::image_path("feature.img");
  ASSERT_TRUE(exists(img)) << img << " is missing: run make images";
  std::string listing;
  ASSERT_EQ(nesk_test::run_capture({"fls", "-r", "-p", img}, listing), 0);
  const std::string addr = fls_address(listing, "Users/alice/Documents/hello.txt");
  ASSERT_FALSE(addr.empty()) << "hello.txt not listed";
  std::string content;
  ASSERT_EQ(nesk_test::run_capture({"icat", img, addr}, content), 0);
  EXPECT_EQ(content, "hello world\n");

  // The exported $MFT is the feature image's: whole records starting with "FILE".
  std::string mft;
  ASSERT_EQ(nesk_test::run_capture({"icat", img, "0"}, mft), 0);
  struct stat st;
  ASSERT_EQ(stat(nesk_test::image_path("feature.mft").c_str(), &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), mft.size());
  EXPECT_EQ(mft.compare(0, 4, "FILE"), 0);
}

struct Volume {
  const char* image;
  const char* sector_size;  // of the partition table ("" for a lone volume)
  const char* start;        // sector of the volume ("0" for a lone volume)
  const char* fs_type;      // as fsstat names it
  const char* known_file;   // a file in the volume's root ("" for none)
};

const Volume kVolumes[] = {
    {"feature.img", "", "0", "NTFS", "hardlink"},      {"c512.img", "", "0", "NTFS", "small.txt"},
    {"r4096.img", "", "0", "NTFS", "small.txt"},       {"c65536.img", "", "0", "NTFS", "small.txt"},
    {"mbr.img", "512", "2048", "NTFS", "MBR1.txt"},    {"ebr.img", "512", "4096", "NTFS", "LOGICAL5.txt"},
    {"ebr.img", "512", "38912", "FAT16", ""},          {"ebr.img", "512", "102400", "NTFS", "PRIMARY2.txt"},
    {"gpt.img", "512", "2048", "NTFS", "GPT1.txt"},    {"gpt.img", "512", "67584", "NTFS", "GPT2.txt"},
    {"gpt4g.img", "512", "2048", "NTFS", "GPT1.txt"},  {"gpt4g.img", "512", "8390656", "NTFS", "GPT2.txt"},
    {"s4096.img", "4096", "256", "NTFS", "S4096.txt"},
};

TEST(KitImage, EveryVolumeAndPartitionIsReadable) {
  for (const Volume& v : kVolumes) {
    SCOPED_TRACE(std::string(v.image) + " @" + v.start);
    const std::string img = nesk_test::image_path(v.image);
    ASSERT_TRUE(exists(img)) << img << " is missing: run make images";
    std::vector<std::string> where;
    if (*v.sector_size) {
      where = {"-b", v.sector_size, "-o", v.start};
      // The partition table lists a partition starting at this sector.
      std::string table;
      ASSERT_EQ(nesk_test::run_capture({"mmls", "-b", v.sector_size, img}, table), 0);
      bool listed = false;
      for (const std::string& line : nesk_test::split_lines(table)) {
        // "002:  000:000   0000002048   0000133119   0000131072   NTFS / exFAT (0x07)"
        std::istringstream cols(line);
        std::string index, slot, start;
        if (!(cols >> index >> slot >> start) || slot == "Meta" || slot == "-------") continue;
        if (start.find_first_not_of("0123456789") == std::string::npos && std::stoull(start) == std::stoull(v.start)) {
          listed = true;
        }
      }
      EXPECT_TRUE(listed) << table;
    }
    std::vector<std::string> fsstat = {"fsstat"};
    fsstat.insert(fsstat.end(), where.begin(), where.end());
    fsstat.push_back(img);
    std::string stat_out;
    ASSERT_EQ(nesk_test::run_capture(fsstat, stat_out), 0);
    EXPECT_NE(stat_out.find(std::string("File System Type: ") + v.fs_type), std::string::npos) << stat_out;
    if (*v.known_file) {
      std::vector<std::string> fls = {"fls"};
      fls.insert(fls.end(), where.begin(), where.end());
      fls.push_back(img);
      std::string listing;
      ASSERT_EQ(nesk_test::run_capture(fls, listing), 0);
      EXPECT_NE(listing.find(std::string("\t") + v.known_file + "\n"), std::string::npos) << listing;
    }
  }
}

}  // namespace
