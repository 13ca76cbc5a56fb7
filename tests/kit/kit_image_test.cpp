// Proves the generated image kit: The Sleuth Kit reads every volume and every
// partition table the way tests/fixtures/README.md describes them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"
#include "util/byte_span.h"
#include "util/digests.h"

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

std::string md5_hex(const std::string& data) {
  byte digest[16] = {};
  if (!data.empty()) md5_buffer(data.data(), uint32(data.size()), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (byte b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

// Position of needle in text, or npos; a failed lookup shows the text.
size_t find_in(const std::string& text, const std::string& needle) {
  size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << "\"" << needle << "\" not in:\n" << text;
  return at;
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
    {"s4096.img", "4096", "256", "NTFS", "S4096.txt"}, {"comp512.img", "", "0", "NTFS", "dosnames"},
    {"mftfrag.img", "", "0", "NTFS", "fill.bin"},      {"corner.img", "", "0", "NTFS", "links15"},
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

// A file of the 512-byte-cluster volumes: where fls finds it, what icat
// gives, and lines its istat must show.
struct KitFile {
  const char* image;
  const char* path;
  const char* address;  // as "fls -r -p" prints it
  const char* md5;      // of "icat IMAGE ADDRESS"
  std::vector<std::string> istat_lines;
};

TEST(KitImage, Cluster512FilesReadAsDocumented) {
  const KitFile files[] = {
      {"comp512.img",
       "compressed/text.txt",
       "65-128-2",
       "acf2efbdb20e1d603fb438849d50785c",
       {"Flags: Archive, Compressed", "Non-Resident, Compressed   size: 46127  init_size: 46127"}},
      {"comp512.img",
       "compressed/random.bin",
       "66-128-2",
       "d6bf2764998dd6e958946fcf95d56f6d",
       {"Flags: Archive, Compressed", "Non-Resident, Compressed   size: 20000  init_size: 20000"}},
      {"comp512.img",
       "compressed/mixed.bin",
       "67-128-2",
       "9ee2f5d7a6059c4e8b02532a5089f922",
       {"Flags: Archive, Compressed", "Non-Resident, Compressed   size: 27576  init_size: 27576"}},
      {"comp512.img",
       "dosnames/Long fi.txt",
       "69-128-2",
       "78ab5a7cc5205fa0d2bed423669760b3",
       {"Links: 2", "Name: LONGFI~1.TXT"}},
      {"comp512.img",
       "dosnames/longfilename.txt",
       "70-128-2",
       "8b3014e0a95b80b80e03cf3b87cb01db",
       {"Links: 2", "Name: LONGFI~2.TXT"}},
      {"mftfrag.img",
       "mft/keep.bin",
       "66-128-2",
       "a3243c3bd9f1c804114d0542d47d0616",
       {"Type: $ATTRIBUTE_LIST (32-4)", "Non-Resident   size: 614400  init_size: 614400"}},
      {"mftfrag.img", "fill2.bin", "74-128-2", "2ecec79ad94fd43b35280a2f1fb44018", {"size: 52224"}},
  };
  std::map<std::string, std::string> listings;  // "fls -r -p" of each image
  for (const KitFile& f : files) {
    SCOPED_TRACE(std::string(f.image) + ":" + f.path);
    const std::string img = nesk_test::image_path(f.image);
    ASSERT_TRUE(exists(img)) << img << " is missing: run make images";
    std::string& listing = listings[f.image];
    if (listing.empty()) {
      ASSERT_EQ(nesk_test::run_capture({"fls", "-r", "-p", img}, listing), 0);
    }
    EXPECT_EQ(fls_address(listing, f.path), f.address);
    std::string content, meta;
    ASSERT_EQ(nesk_test::run_capture({"icat", img, f.address}, content), 0);
    EXPECT_EQ(md5_hex(content), f.md5);
    ASSERT_EQ(nesk_test::run_capture({"istat", img, f.address}, meta), 0);
    for (const std::string& line : f.istat_lines) find_in(meta, line);
  }
}

// The $FILE_NAMEs of a file with a DOS name come in value order: the DOS
// name follows an 11-character long name and precedes a 16-character one.
TEST(KitImage, DosNameComesLastOrFirst) {
  const std::string img = nesk_test::image_path("comp512.img");
  ASSERT_TRUE(exists(img)) << img << " is missing: run make images";
  struct Case {
    const char* record;
    const char* first;
    const char* second;
  } cases[] = {{"69", "Name: Long fi.txt", "Name: LONGFI~1.TXT"},
               {"70", "Name: LONGFI~2.TXT", "Name: longfilename.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string meta;
    ASSERT_EQ(nesk_test::run_capture({"istat", img, c.record}, meta), 0);
    EXPECT_LT(find_in(meta, c.first), find_in(meta, c.second));
  }
  std::string stat_out;
  ASSERT_EQ(nesk_test::run_capture({"fsstat", img}, stat_out), 0);
  find_in(stat_out, "Cluster Size: 512\n");
  find_in(stat_out, "Volume Name: COMP512\n");
}

// One 1024-byte record of an exported $MFT with its update sequence applied.
std::vector<byte> mft_record(const std::string& mft, size_t number) {
  std::vector<byte> rec(1024);
  if ((number + 1) * rec.size() > mft.size()) return std::vector<byte>();
  std::copy(mft.begin() + number * rec.size(), mft.begin() + (number + 1) * rec.size(), rec.begin());
  byte_span span(rec);
  const uint32 usa = span.u16(4), count = span.u16(6);
  for (uint32 i = 1; i < count && i * 512 <= rec.size() && span.has(usa + 2 * i, 2); ++i) {
    rec[i * 512 - 2] = rec[usa + 2 * i];
    rec[i * 512 - 1] = rec[usa + 2 * i + 1];
  }
  return rec;
}

// $MFT's $DATA in mftfrag.img: 631 records in 1262 clusters, its run list in
// records 0, 15 and 17 behind a non-resident $ATTRIBUTE_LIST in record 0.
TEST(KitImage, FragmentedMftSpillsIntoExtensionRecords) {
  const std::string img = nesk_test::image_path("mftfrag.img");
  ASSERT_TRUE(exists(img)) << img << " is missing: run make images";
  std::string meta;
  ASSERT_EQ(nesk_test::run_capture({"istat", img, "0"}, meta), 0);
  find_in(meta, "Type: $ATTRIBUTE_LIST (32-4)   Name: N/A   Non-Resident   size: 192");
  const size_t data = find_in(meta, "Type: $DATA (128-1)   Name: N/A   Non-Resident   size: 646144");
  const size_t bitmap = find_in(meta, "Type: $BITMAP");
  ASSERT_LT(data, bitmap);
  find_in(meta, "Type: 128-1 \tMFT Entry: 0 \tVCN: 0\n");
  find_in(meta, "Type: 128-0 \tMFT Entry: 15 \tVCN: 589\n");
  find_in(meta, "Type: 128-0 \tMFT Entry: 17 \tVCN: 1185\n");
  find_in(meta, "Type: 48-0 \tMFT Entry: 16 \tVCN: 0\n");
  // TSK joins the three pieces: 1262 clusters listed.
  std::istringstream clusters(meta.substr(meta.find('\n', data), bitmap - meta.find('\n', data)));
  size_t listed = 0;
  for (std::string lcn; clusters >> lcn;) listed++;
  EXPECT_EQ(listed, 1262u);

  std::string mft, list;
  ASSERT_EQ(nesk_test::run_capture({"icat", img, "0"}, mft), 0);
  EXPECT_EQ(mft.size(), 646144u);
  EXPECT_EQ(md5_hex(mft), "9e9c4e83432d287a3d602c029f3cc42d");

  // The list names the $DATA pieces: (starting VCN, record).
  ASSERT_EQ(nesk_test::run_capture({"icat", img, "0-32"}, list), 0);
  ASSERT_EQ(list.size(), 192u);
  std::vector<std::pair<ulong64, ulong64>> pieces;
  byte_span entries(list);
  for (uint32 off = 0, len; entries.has(off, 26) && (len = entries.u16(off + 4)) != 0; off += len) {
    if (entries.u32(off) == 0x80) pieces.emplace_back(entries.u64(off + 8), entries.u64(off + 16) & 0xffffffffffffULL);
  }
  const std::vector<std::pair<ulong64, ulong64>> want = {{0, 0}, {589, 15}, {1185, 17}};
  EXPECT_EQ(pieces, want);

  // Each record holds its piece: (record, lowest VCN, highest VCN).
  const ulong64 kPieces[][3] = {{0, 0, 588}, {15, 589, 1184}, {17, 1185, 1261}};
  for (const auto& p : kPieces) {
    SCOPED_TRACE(p[0]);
    std::vector<byte> rec = mft_record(mft, size_t(p[0]));
    byte_span r(rec);
    ASSERT_TRUE(r.matches(0, "FILE", 4));
    // An extension record names its base, record 0 sequence 1.
    EXPECT_EQ(r.u64(32), p[0] == 0 ? 0 : (1ULL << 48));
    bool found = false;
    for (uint32 off = r.u16(20), len; r.has(off, 8) && r.u32(off) != 0xffffffff; off += len) {
      len = r.u32(off + 4);
      if (len == 0) break;
      if (r.u32(off) != 0x80) continue;
      found = true;
      EXPECT_EQ(r.u8(off + 8), 1u);  // non-resident
      EXPECT_EQ(r.u64(off + 16), p[1]);
      EXPECT_EQ(r.u64(off + 24), p[2]);
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
