// The boot-record dumps of kit volumes against python's reading of the same
// sectors and against fsstat; the disk signature against fdisk.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "disk/boot_dumps.h"
#include "disk/drive_stats.h"
#include "disk/raw_disk_io.h"
#include "tests/support/test_support.h"

namespace {

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The BIOS parameter block fields python reads at offset of path, as the
// values the dump writes ("%04x"-style by field width).
std::vector<std::string> python_fields(const std::string& path, ulong64 offset) {
  const std::string script =
      "import struct,sys\n"
      "f=open(sys.argv[1],'rb'); f.seek(int(sys.argv[2])); b=f.read(512)\n"
      "v=struct.unpack_from('<HBHBHHBHHHII',b,11)\n"
      "w=[4,2,4,2,4,4,2,4,4,4,8,8]\n"
      "print(' '.join('%0*x'%(n,x) for n,x in zip(w,v)))\n";
  std::string out;
  if (nesk_test::run_capture({"python3", "-c", script, path, std::to_string(offset)}, out) != 0) return {};
  std::vector<std::string> fields;
  std::istringstream in(out);
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

std::vector<std::string> dump_at(const std::string& path, ulong64 offset) {
  RAW_DISK_IO disk(path);
  std::vector<byte> sector(512);
  uint32 n = 512;
  EXPECT_TRUE(disk.read_at(sector.data(), n, offset));
  std::ostringstream out;
  EXPECT_TRUE(print_boot_sector(out, sector.data(), int(n)));
  return nesk_test::split_lines(out.str());
}

// The value after "0x" on a dump line.
std::string value_of(const std::string& line) {
  size_t at = line.find("0x");
  if (at == std::string::npos) return "";
  size_t end = line.find(' ', at);
  return line.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

void expect_fields(const std::vector<std::string>& lines, const std::vector<std::string>& fields) {
  ASSERT_EQ(14u, lines.size());
  ASSERT_EQ(12u, fields.size());
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(fields[i], value_of(lines[i + 2])) << lines[i + 2];
}

}  // namespace

TEST(BootDumpImages, NtfsAndFat16BootSectors) {
  const std::string feature = nesk_test::image_path("feature.img"), ebr = nesk_test::image_path("ebr.img");
  if (!exists(feature) || !exists(ebr)) GTEST_SKIP() << "no images";
  std::vector<std::string> lines = dump_at(feature, 0);
  expect_fields(lines, python_fields(feature, 0));
  EXPECT_EQ("keyword:                    \"NTFS    \"", lines[1]);
  EXPECT_EQ("bytes/sector:               0x0200 [512]", lines[2]);
  EXPECT_EQ("reserved sectors:           0x0000 [zero for ntfs]", lines[4]);
  EXPECT_EQ("num fat copies (fat):       0x00   [zero for ntfs]", lines[5]);
  EXPECT_EQ("root dir entries (fat):     0x0000 [zero for ntfs]", lines[6]);
  EXPECT_EQ("media descriptor:           0xf8   [hard disk]", lines[8]);
  EXPECT_EQ("total sectors:              0x00000000 [zero for ntfs]", lines[13]);

  const ulong64 fat16 = 38912ULL * 512;
  lines = dump_at(ebr, fat16);
  expect_fields(lines, python_fields(ebr, fat16));
  for (const std::string& l : lines) EXPECT_EQ(std::string::npos, l.find("zero for ntfs")) << l;
}

TEST(BootDumpImages, MftStartAgreesWithFsstat) {
  const std::string feature = nesk_test::image_path("feature.img");
  if (!exists(feature)) GTEST_SKIP() << "no image";
  std::string fsstat;
  ASSERT_EQ(0, nesk_test::run_capture({"fsstat", feature}, fsstat));
  std::string mft;
  for (const std::string& l : nesk_test::split_lines(fsstat))
    if (l.compare(0, 22, "First Cluster of MFT: ") == 0) mft = l.substr(22);
  ASSERT_FALSE(mft.empty());
  RAW_DISK_IO disk(feature);
  NTFS_BOOT boot;
  std::vector<byte> sector(512);
  uint32 n = 512;
  ASSERT_TRUE(disk.read_at(sector.data(), n, 0));
  ASSERT_TRUE(boot.load(sector.data(), n));
  std::ostringstream out;
  print_ntfs_boot_sector(boot, out);
  bool seen = false;
  for (const std::string& l : nesk_test::split_lines(out.str()))
    if (l.compare(0, 14, "mft start lcn:") == 0) {
      seen = true;
      EXPECT_EQ(" [" + mft + "]", l.substr(l.find(' ', l.find("0x"))));
    }
  EXPECT_TRUE(seen) << out.str();
}

TEST(BootDumpImages, DiskSignatureAgreesWithFdisk) {
  const std::string mbr = nesk_test::image_path("mbr.img");
  if (!exists(mbr)) GTEST_SKIP() << "no image";
  std::string fdisk;
  ASSERT_EQ(0, nesk_test::run_capture({"fdisk", "-l", mbr}, fdisk));
  RAW_DISK_IO disk(mbr);
  drive_stats d;
  ASSERT_TRUE(read_disk_partition_headers(d, disk));
  const std::string text = disk_signature_text(d.m_disk_signature);
  EXPECT_EQ("4e45-534b", text);
  std::string hex = text;
  hex.erase(4, 1);
  EXPECT_NE(std::string::npos, fdisk.find("Disk identifier: 0x" + hex)) << fdisk;
}
