// Finding the NTFS volume on the kit's sources: the candidate offsets against
// mmls and fsstat, the check's text, and the check as the image options use
// it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "disk/partition_list.h"
#include "disk/raw_disk_io.h"
#include "disk/vmdk_disk.h"
#include "disk/volume_select.h"
#include "fileio/text_conversions.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"
#include "util/cmd_params.h"
#include "util/console_status.h"

namespace {

// Checks volume finding on ready-made disk images against independent tools and fixed
// expectations. The oracle side runs mmls and fsstat, while the probe helpers run a separate
// program and turn its printed lines back into offsets or a select_result. The first group of
// tests compares lists of candidate offsets, the second pins the text, flags and proposed offset
// of the offset check. The last test calls the option parser in this process with the real checks
// plugged in. A test whose main images are absent is skipped, not failed.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// The byte offsets where fsstat finds NTFS: at 0 for a lone volume, else at
// each partition mmls lists.
std::vector<ulong64> oracle_offsets(const std::string& image, uint32 sector_size) {
  // Both tools count in sectors, so a sector size other than 512 has to reach each of them through
  // the same -b argument.
  std::vector<std::string> block;
  if (sector_size != 512) block = {"-b", std::to_string(sector_size)};
  auto is_ntfs_at = [&](ulong64 start) {
    std::vector<std::string> argv = {"fsstat"};
    argv.insert(argv.end(), block.begin(), block.end());
    // fsstat takes -o in sectors, so the start goes in as mmls printed it, not multiplied.
    argv.insert(argv.end(), {"-o", std::to_string(start), image});
    std::string out;
    return nesk_test::run_capture_quiet(argv, out) == 0 && out.find("File System Type: NTFS") != std::string::npos;
  };
  std::vector<std::string> argv = {"mmls"};
  argv.insert(argv.end(), block.begin(), block.end());
  argv.push_back(image);
  std::string out;
  std::vector<ulong64> offsets;
  // When mmls fails, the image is treated as having no partition table, and the whole of it is
  // tried as one volume at 0.
  if (nesk_test::run_capture_quiet(argv, out) != 0) {
    if (is_ntfs_at(0)) offsets.push_back(0);
    return offsets;
  }
  for (const std::string& line : nesk_test::split_lines(out)) {
    std::istringstream in(line);
    std::string index, slot;
    ulong64 start, end, length;
    // Keeps only table rows, whose first word ends in a colon; titles and column headings fail the
    // colon test or the number reads. The stream reads decimal, so a zero-padded 0000002048 gives
    // 2048 and not an octal value.
    if (!(in >> index >> slot >> start >> end >> length) || index.empty() || index.back() != ':') continue;
    // These rows are unallocated gaps and the partition tables themselves, not partitions.
    if (slot == "-------" || slot == "Meta") continue;
    // The result is in bytes like the probe's: start sector 2048 with 512-byte sectors becomes
    // 1048576.
    if (is_ntfs_at(start)) offsets.push_back(start * sector_size);
  }
  return offsets;
}

// Runs the probe's "offsets" command, where source is either one image path or "-vmdk" followed by
// the chain's files. Offsets are read as decimal here, unlike the hexadecimal one in probe_select.
// A probe that exits with an error yields an empty list.
std::vector<ulong64> probe_offsets(const std::vector<std::string>& source) {
  std::vector<std::string> argv = {nesk_test::probe_path(), "offsets"};
  argv.insert(argv.end(), source.begin(), source.end());
  std::string out;
  std::vector<ulong64> offsets;
  if (nesk_test::run_capture(argv, out) != 0) return offsets;
  for (const std::string& line : nesk_test::split_lines(out))
    if (line.compare(0, 8, "offset: ") == 0) offsets.push_back(std::stoull(line.substr(8)));
  return offsets;
}

// One image with the sector size the oracle's tools need; the probe is given only the path.
struct source_case {
  const char* name;
  uint32 sector_size;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of source_case.
// Without it a failing case would be printed as raw bytes, pointer included.
void PrintTo(const source_case& c, std::ostream* os) { *os << c.name; }

}  // namespace

class KitSources : public ::testing::TestWithParam<source_case> {};

TEST_P(KitSources, NtfsOffsetsMatchMmlsAndFsstat) {
  const std::string path = nesk_test::image_path(GetParam().name);
  if (!exists(path)) GTEST_SKIP() << "no image " << path;
  const std::vector<ulong64> expected = oracle_offsets(path, GetParam().sector_size);
  // Two empty lists would compare equal and prove nothing, so the oracle must find at least one
  // volume first.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, probe_offsets({path}));
}

INSTANTIATE_TEST_SUITE_P(Images, KitSources,
                         ::testing::Values(source_case{"feature.img", 512}, source_case{"c512.img", 512},
                                           source_case{"c65536.img", 512}, source_case{"r4096.img", 512},
                                           source_case{"mbr.img", 512}, source_case{"ebr.img", 512},
                                           source_case{"gpt.img", 512}, source_case{"gpt4g.img", 512},
                                           source_case{"s4096.img", 4096}, source_case{"mixed.img", 512}),
                         [](const ::testing::TestParamInfo<source_case>& info) {
                           std::string n = info.param.name;
                           // gtest allows no dot in a test name, so "c512.img" becomes "c512". Two
                           // images that differ only after the first dot would clash.
                           return n.substr(0, n.find('.'));
                         });

TEST(KitSources, PinnedOffsets) {
  const std::string gpt4g = nesk_test::image_path("gpt4g.img"), ebr = nesk_test::image_path("ebr.img");
  if (!exists(gpt4g) || !exists(ebr)) GTEST_SKIP() << "no images";
  // The second offset is 4 GiB + 1 MiB (4294967296 + 1048576). Cut to 32 bits it would turn into
  // 1048576, the first volume's offset, so this catches narrow arithmetic.
  EXPECT_EQ((std::vector<ulong64>{1048576, 4296015872ULL}), probe_offsets({gpt4g}));
  // The FAT16 logical partition at sector 38912 is left out.
  for (ulong64 o : probe_offsets({ebr})) EXPECT_NE(38912ULL * 512, o);
}

// Only volumes that hold NTFS are candidates: not the exFAT volume in a
// type 7 partition, and the NTFS volume in a Linux partition is one.
TEST(KitSources, OnlyNtfsVolumesAreCandidates) {
  const std::string mixed = nesk_test::image_path("mixed.img");
  if (!exists(mixed)) GTEST_SKIP() << "no images";
  EXPECT_EQ((std::vector<ulong64>{0x100000, 0x1100000}), probe_offsets({mixed}));
  for (const char* name : {"nontfs.img", "exfat.img"})
    EXPECT_EQ(std::vector<ulong64>{}, probe_offsets({nesk_test::image_path(name)})) << name;
  // The same disk as a VMDK.
  const std::string tmp = nesk_test::make_temp_dir("volsel");
  std::string out;
  ASSERT_EQ(0, nesk_test::run_capture({"qemu-img", "convert", "-O", "vmdk", mixed, tmp + "/mixed.vmdk"}, out));
  // Offsets are positions on the virtual disk, so the container format must not change them.
  EXPECT_EQ((std::vector<ulong64>{0x100000, 0x1100000}), probe_offsets({"-vmdk", tmp + "/mixed.vmdk"}));
  std::filesystem::remove_all(tmp);
}

// Snapshot chains: the NTFS entries of the chain equal those of the raw
// image qemu-img makes of it.
TEST(KitSources, VmdkChainsMatchTheirRawImages) {
  const std::string dir = nesk_test::image_path("vmdk");
  if (!exists(dir + "/base.vmdk")) GTEST_SKIP() << "no VMDK images";
  const std::string tmp = nesk_test::make_temp_dir("volsel");
  // Each chain runs from the newest snapshot down to the base.
  const std::vector<std::vector<std::string>> chains = {
      {"base.vmdk"}, {"snap2.vmdk", "snap1.vmdk", "base.vmdk"}, {"gpt.vmdk"}};
  for (const auto& chain : chains) {
    SCOPED_TRACE(chain.front());
    const std::string flat = tmp + "/flat.raw";
    std::string out;
    // qemu-img gets just the newest file and follows the parent links itself, whereas the probe is
    // handed each file of the chain.
    ASSERT_EQ(0, nesk_test::run_capture({"qemu-img", "convert", "-O", "raw", dir + "/" + chain.front(), flat}, out));
    const std::vector<ulong64> expected = oracle_offsets(flat, 512);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> source = {"-vmdk"};
    for (const std::string& f : chain) source.push_back(dir + "/" + f);
    EXPECT_EQ(expected, probe_offsets(source));
    std::remove(flat.c_str());
  }
  std::filesystem::remove_all(tmp);
}

namespace {

// The outcome of one check. ok says the requested offset was accepted; found is separate and can
// be true on a refusal, when offset may hold a proposal instead of the request. The false defaults
// make a missing result line count as a refusal.
struct select_result {
  std::vector<std::string> lines;  // the check's text
  bool ok = false, found = false;
  ulong64 offset = 0;
};

select_result probe_select(const std::string& path, ulong64 offset, bool ignore_image_size = false) {
  // The offset is passed in decimal but comes back in hexadecimal.
  std::vector<std::string> argv = {nesk_test::probe_path(), "select", path, std::to_string(offset)};
  if (ignore_image_size) argv.push_back("-ignore_image_size");
  std::string out;
  select_result r;
  EXPECT_EQ(0, nesk_test::run_capture(argv, out));
  for (const std::string& line : nesk_test::split_lines(out)) {
    // The prefix keeps the check's own text apart from the result lines. Blank lines of that text
    // are kept as empty strings, since the tests compare them too.
    if (line.compare(0, 5, "out: ") == 0 || line == "out:")
      r.lines.push_back(line.size() > 5 ? line.substr(5) : "");
    else if (line == "result: true")
      r.ok = true;
    else if (line == "found: true")
      r.found = true;
    else if (line.compare(0, 8, "offset: ") == 0)
      r.offset = std::stoull(line.substr(8), nullptr, 16);
  }
  return r;
}

}  // namespace

TEST(SelectVolume, KitTexts) {
  const std::string feature = nesk_test::image_path("feature.img"), mbr = nesk_test::image_path("mbr.img"),
                    ebr = nesk_test::image_path("ebr.img");
  if (!exists(feature) || !exists(mbr) || !exists(ebr)) GTEST_SKIP() << "no images";

  // An accepted offset prints nothing.
  select_result r = probe_select(feature, 0);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.found);
  EXPECT_TRUE(r.lines.empty());

  // This lone volume starts at 0. The refusal ends without a "use option" line although found is
  // true and offset comes back as 0, so the closing text alone does not tell whether a volume was
  // found.
  r = probe_select(feature, 0x100000);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(0u, r.offset);
  EXPECT_EQ(
      (std::vector<std::string>{"volume offset 0x100000 is not where a partition starts (-offset is in bytes)", "",
                                "volume offset [ 0x0 ] : ntfs or exfat", "", "prob detecting ntfs partition"}),
      r.lines);

  r = probe_select(mbr, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(0x100000u, r.offset);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ("use option [-offset 0x100000]", r.lines.back());

  // The FAT16 partition: named by the type text the partition list gives it;
  // the NTFS partition before it is proposed.
  std::string fat_name;
  {
    // The inner scope destroys the reader before the probe opens the same image.
    RAW_DISK_IO disk(ebr);
    partition_list list;
    ASSERT_TRUE(build_partition_list(disk, list, false, false));
    // 0x1300000 is sector 38912 times 512, the FAT16 partition that PinnedOffsets expects to be
    // left out.
    for (const partition_stats& p : list)
      if (p.m_start_sector * p.m_sector_size == 0x1300000) fat_name = partition_type_name(p.m_type);
  }
  ASSERT_NE(std::string::npos, fat_name.find("fat")) << fat_name;
  r = probe_select(ebr, 0x1300000);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.found);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ("volume offset selected 0x1300000 is not a NTFS partition, but [" + fat_name + "]", r.lines.front());
  EXPECT_EQ("use option [-offset 0x200000]", r.lines.back());
  EXPECT_EQ(0x200000u, r.offset);

  // An image cut inside its partition.
  const std::string tmp = nesk_test::make_temp_dir("volsel");
  const std::string cut = tmp + "/cut.img";
  {
    std::ifstream in(mbr, std::ios::binary);
    std::ofstream out(cut, std::ios::binary);
    // Keeps at most the first 40 MiB, so the partition table and the boot sector at 1 MiB survive
    // while the volume's end is lost. Writing gcount() bytes avoids padding the copy if the source
    // is shorter.
    std::vector<char> buf(40u << 20);
    in.read(buf.data(), buf.size());
    out.write(buf.data(), in.gcount());
  }
  r = probe_select(cut, 0x100000);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.found);
  EXPECT_EQ((std::vector<std::string>{
                "volume offset 0x100000 is a NTFS partition, however image size does not encapsulate entire volume"}),
            r.lines);
  // The flag lifts the size refusal and silences its message; the offset is still the same.
  r = probe_select(cut, 0x100000, true);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.lines.empty());

  const std::string missing = tmp + "/missing.img";
  r = probe_select(missing, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.found);
  EXPECT_EQ((std::vector<std::string>{missing + ": No such file or directory"}), r.lines);
  r = probe_select(tmp, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ((std::vector<std::string>{tmp + ": a folder, not a file"}), r.lines);
  std::filesystem::remove_all(tmp);
}

// The offset check on disks with exFAT beside NTFS: the exFAT volume is
// refused like any other partition, and never proposed.
TEST(SelectVolume, ExfatIsNeverTakenForNtfs) {
  const std::string mixed = nesk_test::image_path("mixed.img"), nontfs = nesk_test::image_path("nontfs.img");
  if (!exists(mixed) || !exists(nontfs)) GTEST_SKIP() << "no images";
  select_result r = probe_select(mixed, 0x900000);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.found);
  // The list shows the text of the partition type, the same for all three, while the first line
  // names the file system actually found.
  EXPECT_EQ((std::vector<std::string>{
                "volume offset selected 0x900000 is not a NTFS partition, but [exfat]", "",
                "volume offset [ 0x100000 ] : ntfs or exfat", "volume offset [ 0x900000 ] : ntfs or exfat",
                "volume offset [ 0x1100000 ] : ntfs or exfat", "", "use option [-offset 0x100000]"}),
            r.lines);
  EXPECT_EQ(0x100000u, r.offset);
  r = probe_select(mixed, 0);
  EXPECT_FALSE(r.ok);
  ASSERT_FALSE(r.lines.empty());
  // From offset 0 the last NTFS volume is proposed, whereas 0x900000 above got the one before it.
  EXPECT_EQ("use option [-offset 0x1100000]", r.lines.back());
  EXPECT_EQ(0x1100000u, r.offset);
  for (ulong64 volume : {0x100000ull, 0x1100000ull}) EXPECT_TRUE(probe_select(mixed, volume).ok);

  r = probe_select(nontfs, 0x1100000);
  EXPECT_FALSE(r.ok);
  // With no NTFS volume on the disk found stays false, and the text closes without a proposal.
  EXPECT_FALSE(r.found);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ("volume offset selected 0x1100000 is not a NTFS partition, but [exfat]", r.lines.front());
  EXPECT_EQ("prob detecting ntfs partition", r.lines.back());
  r = probe_select(nontfs, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.found);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ("prob detecting ntfs partition", r.lines.back());
}

// The image options with the real checks: the chain completion and the
// offset check over the snapshots.
TEST(SelectVolume, VmdkOptionsWithTheRealChecks) {
  const std::string dir = nesk_test::image_path("vmdk");
  if (!exists(dir + "/snap2.vmdk")) GTEST_SKIP() << "no VMDK images";
  const image_list_check list_check = [](const std::vector<std::wstring>& files, std::ostream& messages,
                                         std::vector<std::wstring>& suggested) {
    return vmdk_resolve_chain_list(files, messages, suggested);
  };
  const image_offset_check offset_check = [](std::ostream& messages, const std::vector<std::wstring>& files,
                                             ulong64& offset, bool& reported, bool ignore_image_size) {
    return select_ntfs_volume_in_snapshots(messages, files, offset, reported, ignore_image_size);
  };
  nesk_test::console_capture capture;
  auto take_err = [&]() { return capture.take_err(); };

  const std::string snap2 = dir + "/snap2.vmdk", snap1 = dir + "/snap1.vmdk", base = dir + "/base.vmdk";
  cmd_params p(0, false);
  // Naming just the newest snapshot fails, and the message must suggest the complete chain in
  // order, ready to paste.
  EXPECT_FALSE(p.parse_vmdk_options({L"prog", L"-vmdk", utf8_to_wide(snap2)}, list_check, offset_check, true));
  std::string text = take_err();
  size_t pairs = 0;
  for (size_t at = text.find("=> vmdk file: "); at != std::string::npos; at = text.find("=> vmdk file: ", at + 1))
    ++pairs;
  EXPECT_EQ(2u, pairs) << text;
  EXPECT_NE(std::string::npos, text.find("suggested array: -vmdk \"" + snap2 + " | " + snap1 + " | " + base + "\"\n"))
      << text;

  cmd_params q(0, false);
  EXPECT_TRUE(q.parse_vmdk_options({L"prog", L"-vmdk", utf8_to_wide(snap2 + "|" + snap1 + "|" + base)}, list_check,
                                   offset_check, true));
  // Each parse's text is taken before the next one starts, so that the final comparison with an
  // empty string covers the last parse alone.
  text = take_err();
  EXPECT_NE(std::string::npos, text.find("use option [-offset 0x100000]\n")) << text;
  // With no -offset given, parsing succeeds and adopts the proposal as the volume offset, besides
  // printing it.
  EXPECT_EQ(0x100000u, q.m_volume_offset);

  cmd_params r(0, false);
  EXPECT_TRUE(
      r.parse_vmdk_options({L"prog", L"-vmdk", utf8_to_wide(snap2 + "|" + snap1 + "|" + base), L"-offset", L"0x100000"},
                           list_check, offset_check, true));
  EXPECT_EQ("", take_err());
}
