// VMDK chains of the kit (vmdk/): the virtual disk equals qemu-img's raw
// conversion of the same top, the chain and capacity equal qemu-img info,
// selections are completed by hints, bad chains are refused with their
// message, the NTFS volume is found through the chain, and the dumps.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "disk/vmdk_disk.h"
#include "disk/vmdk_extent.h"
#include "fileio/text_conversions.h"
#include "tests/support/test_support.h"

namespace {

std::string vmdk_path(const std::string& name) { return nesk_test::image_path("vmdk/" + name); }

std::vector<std::string> paths(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back(vmdk_path(n));
  return out;
}

std::vector<std::wstring> wide_paths(const std::vector<std::string>& names) {
  std::vector<std::wstring> out;
  for (const std::string& n : names) out.push_back(utf8_to_wide(vmdk_path(n)));
  return out;
}

// qemu-img's raw conversion of a top file (its chain found by qemu-img),
// made once per top; the path of the flat file, empty when it failed.
std::string qemu_raw_path(const std::string& top) {
  // Both statics live for the whole run, so the tests share one folder and one conversion of a
  // top. The key is the bare file name, which also names the output file: "snap2.vmdk" becomes
  // "snap2.vmdk.raw" in that folder.
  static std::string dir = nesk_test::make_temp_dir("nesk_vmdk_raw");
  static std::map<std::string, std::string> made;
  auto it = made.find(top);
  if (it != made.end()) return it->second;
  const std::string out = dir + "/" + top + ".raw";
  std::string ignored;
  // qemu-img is given the top alone and opens the parents itself, so its result does not depend on
  // this program's chain code. A failed run is not put in the map, and the next call for the same
  // top tries again.
  if (nesk_test::run_capture({"qemu-img", "convert", "-f", "vmdk", "-O", "raw", vmdk_path(top), out}, ignored) != 0)
    return std::string();
  return made[top] = out;
}

// Loads the whole flat file into memory, for a test that compares at random offsets. An empty
// string means that the conversion failed.
std::string qemu_raw(const std::string& top) {
  const std::string path = qemu_raw_path(top);
  return path.empty() ? std::string() : nesk_test::file_contents(path);
}

// Reads of a source equal the bytes of a file, compared in chunks; the
// first differing chunk offset is reported through at.
template <typename Read>
bool equals_file(const std::string& path, ulong64 size, Read read, ulong64& at) {
  // The reader is called as read(buffer, len, offset): len goes in as the bytes wanted and comes
  // back as the bytes delivered, the same contract as RAW_DISK_IO::read_at.
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<byte> a(4 << 20), b(4 << 20);
  bool same = true;
  for (at = 0; same && at < size; at += a.size()) {
    const size_t n = fread(a.data(), 1, a.size(), f);
    // The reader is asked for a full 4 MiB even in the last chunk and must shorten len itself. For
    // a 5 MiB file the second call asks for 4 MiB and has to come back with 1 MiB.
    uint32 len = uint32(a.size());
    // The order of the tests matters: the source is read only when the file gave bytes, and the
    // lengths are compared before memcmp looks at n bytes, so stale bytes in b are never compared.
    same = n > 0 && read(b.data(), len, at) && len == n && memcmp(a.data(), b.data(), n) == 0;
  }
  // One more byte in the file means that size was less than its real length, which counts as a
  // difference.
  same = same && fgetc(f) == EOF;
  fclose(f);
  return same;
}

// A file that can't be examined gives 0, the same as an empty one.
ulong64 file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? ulong64(st.st_size) : 0;
}

// One file stands for the whole set: when snap2.vmdk can be opened, the other images are taken to
// be there too.
bool have_images() {
  std::ifstream f(vmdk_path("snap2.vmdk"));
  return f.good();
}

// Completes a selection as the window does: resolve, retry with the longer
// list. Returns the last result; log collects every pass's lines.
bool resolve_all(std::vector<std::wstring> files, std::string& log) {
  // Each further pass needs a list longer than the last, and eight passes bound the loop even if
  // the list kept growing.
  for (size_t pass = 0; pass < 8; ++pass) {
    std::ostringstream os;
    std::vector<std::wstring> next;
    const bool ok = vmdk_resolve_chain_list(files, os, next);
    // The lines are added before the result is looked at, so the message of the refusing pass is
    // in the log as well.
    log += os.str();
    if (ok) return true;
    // No new file means that another pass would see the same input and give the same answer: the
    // chain is refused.
    if (next.size() <= files.size()) return false;
    files.swap(next);
  }
  return false;
}

// The key must stand at the start of a line and include its separator, as in "serial: "; the rest
// of the first such line is the value. An absent key gives an empty string.
std::string value_of(const std::string& text, const std::string& key) {
  for (const std::string& line : nesk_test::split_lines(text))
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  return std::string();
}

}  // namespace

class VmdkImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the tests below may rely on the images.
    if (!have_images()) GTEST_SKIP() << "no kit images (tests/fixtures/make-images.sh)";
  }
};

TEST_F(VmdkImage, CatEqualsQemuRawConversionOfTheTop) {
  // The third case lists the files out of chain order: the top has to be found from the CIDs, not
  // from the position in the list.
  const struct {
    std::vector<std::string> files;
    const char* top;
  } cases[] = {
      {{"base.vmdk"}, "base.vmdk"},
      {{"base.vmdk", "snap1.vmdk"}, "snap1.vmdk"},
      {{"snap1.vmdk", "snap2.vmdk", "base.vmdk"}, "snap2.vmdk"},
  };
  const std::string out = nesk_test::make_temp_dir("nesk_vmdk_cat") + "/cat.raw";
  for (const auto& c : cases) {
    const std::string want = qemu_raw_path(c.top);
    ASSERT_FALSE(want.empty()) << c.top;
    // The probe gets the full list of files, whereas qemu-img was given just the top.
    std::vector<std::string> argv = {nesk_test::probe_path(), "vmdk-cat"};
    for (const std::string& p : paths(c.files)) argv.push_back(p);
    ASSERT_EQ(nesk_test::run_to_files(argv, out, "/dev/null"), 0) << c.top;
    EXPECT_EQ(file_size(out), file_size(want)) << c.top;
    FILE* f = fopen(out.c_str(), "rb");
    ASSERT_TRUE(f);
    ulong64 at = 0;
    // The callback ignores the offset and reads on from where it stopped. That works because
    // equals_file asks for chunks in rising order without gaps; a reader that seeks would be
    // needed if that changed.
    EXPECT_TRUE(equals_file(
        want, file_size(want),
        [&](byte* p, uint32& len, ulong64) {
          len = uint32(fread(p, 1, len, f));
          return len > 0;
        },
        at))
        << c.top << " at " << at;
    fclose(f);
  }
}

TEST_F(VmdkImage, ZeroedGrainsAndGptDiskEqualQemuRawConversion) {
  const struct {
    std::vector<std::string> files;
    const char* top;
  } cases[] = {
      {{"zeroed.vmdk", "base.vmdk"}, "zeroed.vmdk"},
      {{"gpt.vmdk"}, "gpt.vmdk"},
  };
  for (const auto& c : cases) {
    const std::string want = qemu_raw_path(c.top);
    ASSERT_FALSE(want.empty()) << c.top;
    RAW_DISK_IO disk(wide_paths(c.files), false);
    ASSERT_TRUE(disk.m_opened) << c.top;
    // The sizes are settled first, because the comparison below runs over the size of the flat
    // file and takes the disk's size as equal.
    ASSERT_EQ(disk.get_disk_size(), file_size(want)) << c.top;
    ulong64 at = 0;
    EXPECT_TRUE(equals_file(
        want, file_size(want), [&](byte* p, uint32& len, ulong64 off) { return disk.read_at(p, len, off); }, at))
        << c.top << " at " << at;
  }
  // The zeroed grain hides the base's boot sector.
  RAW_DISK_IO zeroed(wide_paths({"zeroed.vmdk", "base.vmdk"}), false);
  // The same base opened alone shows that the boot sector is there, and that it is the delta which
  // hides it.
  RAW_DISK_IO base(wide_paths({"base.vmdk"}), false);
  // The 0xEE fill proves that the zeros come from the read: a call that succeeded without writing
  // would leave 0xEE behind.
  std::vector<byte> z(65536, 0xEE), b(65536, 0);
  uint32 len = 65536;
  // 1048576 is 16 * 65536, so this read covers exactly one 64 KiB grain, number 16.
  ASSERT_TRUE(zeroed.read_at(z.data(), len, 1048576));
  EXPECT_EQ(z, std::vector<byte>(65536, 0));
  // read_at writes the delivered length into len, so it is set again before the next call.
  len = 65536;
  ASSERT_TRUE(base.read_at(b.data(), len, 1048576));
  // An NTFS boot sector carries this eight-byte name after its three-byte jump.
  EXPECT_EQ(memcmp(b.data() + 3, "NTFS    ", 8), 0);
}

TEST_F(VmdkImage, RandomReadsAcrossGrainBordersEqualTheFlatFile) {
  const std::string flat = qemu_raw("snap2.vmdk");
  ASSERT_FALSE(flat.empty());
  RAW_DISK_IO disk(wide_paths({"snap2.vmdk", "base.vmdk", "snap1.vmdk"}), false);
  ASSERT_TRUE(disk.m_opened);
  ASSERT_EQ(disk.get_disk_size(), flat.size());
  // The fixed seed gives the same offsets and lengths in every run, so a failure can be repeated.
  std::mt19937_64 rng(26);
  const ulong64 grains = flat.size() / 65536;
  std::vector<byte> buf(300000);
  for (int i = 0; i < 1000; ++i) {
    // The remainder is taken before the multiplication: the border is a multiple of 65536 from 0
    // up to and including the end of the last whole grain.
    const ulong64 border = rng() % (grains + 1) * 65536;
    const long64 delta = long64(rng() % 8192) - 4096;
    // The sum is tested as a signed number, since border 0 with a negative delta would wrap to a
    // huge offset. Offsets at or past the disk's end are skipped too, so somewhat fewer than 1000
    // reads are made.
    if (long64(border) + delta < 0 || ulong64(long64(border) + delta) >= flat.size()) continue;
    const ulong64 at = ulong64(long64(border) + delta);
    // Lengths run from 1 to 300000 bytes. A read that starts one byte before a border can touch
    // six grains: that byte, then 299999 bytes over five more.
    uint32 len = uint32(1 + rng() % buf.size());
    // Near the end the read must succeed with a shorter length, not fail: 300000 bytes asked 1000
    // bytes before the end give 1000.
    const ulong64 want = std::min<ulong64>(len, flat.size() - at);
    ASSERT_TRUE(disk.read_at(buf.data(), len, at)) << at;
    ASSERT_EQ(len, want) << at;
    ASSERT_EQ(0, memcmp(buf.data(), flat.data() + at, len)) << "offset " << at << " length " << len;
  }
}

TEST_F(VmdkImage, ChainAndCapacityEqualQemuImgInfo) {
  for (const char* top : {"snap2.vmdk", "gpt.vmdk"}) {
    std::string info;
    ASSERT_EQ(nesk_test::run_capture({"qemu-img", "info", "--backing-chain", vmdk_path(top)}, info), 0);
    // qemu-img lists the top first, each image with its size and CIDs:
    // reversed, that is the chain base first.
    std::vector<std::string> images;
    // size is filled once, from the first image listed, which is the top; image collects the text
    // of the entry being read.
    std::string size, image;
    for (const std::string& line : nesk_test::split_lines(info)) {
      // The exact size stands in brackets: "64 MiB (67108864 bytes)" gives 67108864, the text
      // between the last bracket and " bytes)".
      const size_t bytes = line.find(" bytes)");
      if (line.compare(0, 7, "image: ") == 0) image = "extent: " + line.substr(7);
      if (line.compare(0, 14, "virtual size: ") == 0 && size.empty() && bytes != std::string::npos)
        size = line.substr(line.rfind('(', bytes) + 1, bytes - line.rfind('(', bytes) - 1);
      // The CID lines are indented. On a blank line find_first_not_of gives npos, and the min
      // turns that into an empty string where substr would throw.
      const std::string t = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      if (t.compare(0, 5, "cid: ") == 0) {
        char cid[16];
        // qemu-img prints CIDs in decimal, the probe as eight hex digits: 1441 becomes 000005a1.
        snprintf(cid, sizeof cid, "%08lx", std::stoul(t.substr(5)));
        image += std::string(" cid=") + cid;
      }
      // The parent CID completes an entry, so the image and cid lines must have come before it.
      // Inserting at the front turns the top-first order into base first.
      if (t.compare(0, 12, "parent cid: ") == 0) {
        char cid[16];
        snprintf(cid, sizeof cid, "%08lx", std::stoul(t.substr(12)));
        images.insert(images.begin(), image + " parent=" + cid);
      }
    }
    std::string want = "capacity: " + size + "\nfiles: " + std::to_string(images.size()) + "\n";
    for (const std::string& i : images) want += i + "\n";
    std::string got;
    // The probe is given the top alone and has to find the parents by their hints.
    ASSERT_EQ(nesk_test::run_capture({nesk_test::probe_path(), "vmdk", vmdk_path(top)}, got), 0) << top;
    // Log lines and the grain part at the end of a line are dropped, as the text built from
    // qemu-img has neither. A line without " grain=" is kept whole, because find then gives npos.
    std::string facts;
    for (const std::string& line : nesk_test::split_lines(got))
      if (line.compare(0, 5, "log: ") != 0) facts += line.substr(0, line.find(" grain=")) + "\n";
    EXPECT_EQ(facts, want) << top;
  }
}

TEST_F(VmdkImage, ResolveChainAppendsParentsThenLinks) {
  std::ostringstream log;
  std::vector<std::wstring> out;
  // The result is false although every parent was found: it says that the selection as given was
  // not a complete chain, and out is the list to try next.
  EXPECT_FALSE(vmdk_resolve_chain_list(wide_paths({"snap2.vmdk"}), log, out));
  EXPECT_EQ(out, wide_paths({"snap2.vmdk", "snap1.vmdk", "base.vmdk"}));
  const std::string folder = nesk_test::image_path("vmdk/");
  // The log has one pair of lines for each parent that was added, with the hint as the child's
  // descriptor spells it.
  EXPECT_EQ(log.str(), "=> vmdk file: " + folder + "snap2.vmdk\n depends on parent vmdk \"snap1.vmdk\"\n" +
                           "=> vmdk file: " + folder + "snap1.vmdk\n depends on parent vmdk \"base.vmdk\"\n");
  std::ostringstream again;
  std::vector<std::wstring> out2;
  // Given the completed list, the same call succeeds, logs nothing and hands the list back
  // unchanged.
  EXPECT_TRUE(vmdk_resolve_chain_list(out, again, out2));
  EXPECT_EQ(again.str(), "");
  EXPECT_EQ(out2, out);

  std::vector<std::string> narrow;
  vmdk_disk disk;
  std::ostringstream log3;
  // This form takes UTF-8 paths and also leaves the linked disk behind, so the caller need not
  // open the files again.
  EXPECT_TRUE(vmdk_resolve_chain_narrow(disk, paths({"base.vmdk", "snap1.vmdk", "snap2.vmdk"}), log3, narrow));
  EXPECT_TRUE(disk.m_ready);
  ASSERT_EQ(disk.m_chain.size(), 3u);
  EXPECT_EQ(disk.m_top->m_path, vmdk_path("snap2.vmdk"));
  EXPECT_EQ(disk.m_base->m_path, vmdk_path("base.vmdk"));
}

TEST_F(VmdkImage, BadChainsAreRefusedWithTheirMessage) {
  // The messages are searched for as parts of the log, since the full lines hold paths that depend
  // on where the images lie.
  const struct {
    std::vector<std::string> files;
    const char* message;
  } cases[] = {
      {{"bad-cid.vmdk"}, "bad-cid.vmdk expects parent CID 12345678, but "},
      {{"base.vmdk", "snap1.vmdk", "bad-dup.vmdk"}, "have the same CID 000005a1, aborting"},
      {{"bad-orphan.vmdk"}, "Child VMDK points to a parent VMDK that doesn't exist, aborting"},
      {{"bad-self.vmdk"}, "Child VMDK CID errors, aborting"},
      {{"bad-loop1.vmdk"}, "no base"},
      {{"snap1.vmdk", "bad-tree.vmdk", "base.vmdk"}, "bad-tree.vmdk both depend on parent "},
      // Kinds the reader does not read: each refusal says which it is.
      {{"stream.vmdk"},
       "stream.vmdk can't be opened: a stream-optimized VMDK (compressed grains): stream-optimized disks are not "
       "read\n"},
      {{"split.vmdk"},
       "split.vmdk can't be opened: the descriptor of a split VMDK (createType twoGbMaxExtentSparse): split disks "
       "are not read\n"},
      {{"split-s001.vmdk"},
       "split-s001.vmdk can't be opened: it has no embedded descriptor (an extent of a split VMDK, whose descriptor "
       "is a file of its own): split disks are not read\n"},
      {{"flat.vmdk"},
       "flat.vmdk can't be opened: a flat VMDK descriptor (createType monolithicFlat): flat disks are not read\n"},
      {{"flat-flat.vmdk"}, "flat-flat.vmdk can't be opened: not a VMDK file (no sparse extent header)\n"},
  };
  for (const auto& c : cases) {
    std::string log;
    EXPECT_FALSE(resolve_all(wide_paths(c.files), log)) << c.files[0];
    EXPECT_NE(log.find(c.message), std::string::npos) << c.files[0] << ": " << log;
    // The disk reader must refuse the same selection, so a caller that goes straight to it does
    // not get a half-linked disk.
    RAW_DISK_IO disk(wide_paths(c.files), false);
    EXPECT_FALSE(disk.m_opened) << c.files[0];
  }
  // A hint that names a disk of another CID: that disk is not added to the
  // files given back, which the callers would offer as the chain.
  std::ostringstream log;
  std::vector<std::wstring> out;
  EXPECT_FALSE(vmdk_resolve_chain_list(wide_paths({"bad-cid.vmdk"}), log, out));
  EXPECT_EQ(out, wide_paths({"bad-cid.vmdk"}));
  // A stream-optimized file is refused at its header, not misread.
  vmdk_extent stream;
  // The header stays readable in m_header after open has refused the file. Comparing with both
  // flags, not with zero, demands that both are set.
  EXPECT_FALSE(stream.open(vmdk_path("stream.vmdk").c_str()));
  EXPECT_EQ(stream.m_header.flags() & (VMDK_FLAG_COMPRESSED | VMDK_FLAG_MARKERS),
            VMDK_FLAG_COMPRESSED | VMDK_FLAG_MARKERS);
}

TEST_F(VmdkImage, ADeltaCutInsideAGrainFailsThatRead) {
  RAW_DISK_IO disk(wide_paths({"bad-cut.vmdk", "base.vmdk"}), false);
  // The missing bytes do not stop the disk from opening; they are noticed when the cut grain is
  // read.
  ASSERT_TRUE(disk.m_opened);
  std::vector<byte> buf(1 << 20);
  // All bits set means that no read failed, because 0 is a possible offset of a failing read.
  ulong64 failed_at = ~0ull, delivered = 0;
  for (ulong64 at = 0; at < disk.get_disk_size(); at += buf.size()) {
    uint32 len = uint32(buf.size());
    if (!disk.read_at(buf.data(), len, at)) {
      failed_at = at;
      // After a failed read len holds the bytes delivered before the cut.
      delivered = len;
      break;
    }
  }
  ASSERT_NE(failed_at, ~0ull);
  // The delta's last grain lost its second half.
  EXPECT_LT(delivered, buf.size());
  // A 1 MiB read starts on a grain border, so the bytes delivered are whole grains plus the 32768
  // bytes left of the cut one. Three whole grains would give 229376, whose remainder by 65536 is
  // 32768.
  EXPECT_EQ(delivered % 65536, 32768u);
}

TEST_F(VmdkImage, VolumeFoundThroughTheChainAgreesWithFsstat) {
  const struct {
    std::vector<std::string> files;
    const char* top;
  } cases[] = {
      {{"snap2.vmdk", "snap1.vmdk", "base.vmdk"}, "snap2.vmdk"},
      {{"gpt.vmdk"}, "gpt.vmdk"},
  };
  for (const auto& c : cases) {
    std::string list;
    // The probe takes the files of a chain as one argument, separated by commas.
    for (const std::string& p : paths(c.files)) list += (list.empty() ? "" : ",") + p;
    std::string got;
    ASSERT_EQ(nesk_test::run_capture({nesk_test::probe_path(), "volume", "-vmdk", list}, got), 0) << c.top;
    EXPECT_EQ(value_of(got, "volume_offset: "), "1048576") << c.top;
    const std::string flat = qemu_raw_path(c.top);
    std::string fs;
    // fsstat counts its offset in sectors: 2048 * 512 is the 1048576 expected above. It works on
    // the flat conversion, so its answers are independent of the chain reader.
    ASSERT_EQ(nesk_test::run_capture({"fsstat", "-o", "2048", flat}, fs), 0);
    EXPECT_EQ(value_of(got, "serial: "), value_of(fs, "Volume Serial Number: ")) << c.top;
    // The range names the last sector, so the count is one more. stoull throws on an empty string,
    // so a missing line also fails the test.
    const std::string range = value_of(fs, "Total Sector Range: 0 - ");
    EXPECT_EQ(value_of(got, "total_sectors: "), std::to_string(std::stoull(range) + 1)) << c.top;
    EXPECT_EQ(value_of(got, "mft_lcn: "), value_of(fs, "First Cluster of MFT: ")) << c.top;
  }
  std::string names;
  // This looks at the flat conversion and pins what the newest state holds: a file of the second
  // snapshot, and no longer the one of the first.
  ASSERT_EQ(nesk_test::run_capture({"fls", "-o", "2048", qemu_raw_path("snap2.vmdk")}, names), 0);
  EXPECT_NE(names.find("snap2.txt"), std::string::npos);
  EXPECT_EQ(names.find("snap1.txt"), std::string::npos);
}

TEST_F(VmdkImage, HeaderDumpMatchesTheFileAndChainDumpsRunBaseFirst) {
  std::string fields;
  // With "<" struct adds no padding, so the 17 fields take 79 bytes, and the dump's pad starts at
  // offset 0x4f.
  ASSERT_EQ(nesk_test::run_capture({"python3", "-c",
                                    "import struct,sys\n"
                                    "h=open(sys.argv[1],'rb').read(512)\n"
                                    "v=struct.unpack_from('<IIIQQQQIQQQBBBBBH',h)\n"
                                    "print(' '.join('%x' % x for x in v))",
                                    vmdk_path("base.vmdk")},
                                   fields),
            0);
  std::vector<std::string> want;
  std::istringstream in(fields);
  for (std::string w; in >> w;) want.push_back(w);
  ASSERT_EQ(want.size(), 17u);

  vmdk_extent e;
  ASSERT_TRUE(e.open(vmdk_path("base.vmdk").c_str()));
  std::ostringstream os;
  print_sparse_extent_header(e.m_header, os);
  // The lines that explain the flags start with a tab and are left out here; the fields and the
  // pad start with "0x".
  std::vector<std::string> lines;
  for (const std::string& l : nesk_test::split_lines(os.str()))
    if (l.compare(0, 2, "0x") == 0) lines.push_back(l);
  ASSERT_EQ(lines.size(), 18u);  // 17 fields and the pad
  for (size_t i = 0; i < want.size(); ++i) {
    // The value follows the label's "0x"; strip its zero fill.
    const std::string& l = lines[i];
    // The row's own offset, "0x00000000 : ", is 13 characters long, so the search starts behind it
    // and finds the value.
    size_t at = l.find("0x", 13) + 2;
    size_t end = at;
    while (end < l.size() && isxdigit((unsigned char)l[end])) ++end;
    std::string v = l.substr(at, end - at);
    // At least one digit is kept: "00000000" becomes "0", which is how Python prints zero.
    v.erase(0, std::min(v.find_first_not_of('0'), v.size() - 1));
    EXPECT_EQ(v, want[i]) << l;
  }

  // The volumes of the file as a stream: the MBR in its first stored grain.
  std::ifstream file(vmdk_path("base.vmdk"), std::ios::binary);
  ulong64 first = 0;
  std::vector<ulong64> volumes;
  ASSERT_TRUE(vmdk_volume_offsets_from_stream(file, first, volumes, false));
  // The stream form reports places in the file, so the volume lies at first + 1048576; the
  // extent's own list counts from the start of the virtual disk.
  EXPECT_EQ(first, e.m_first_grain_offset);
  EXPECT_EQ(volumes, std::vector<ulong64>{first + 1048576});
  EXPECT_EQ(e.m_volume_offsets, std::vector<ulong64>{1048576});
  std::ostringstream directory;
  // The same stream was already read above, so this call can't count on finding it at position 0.
  ASSERT_TRUE(dump_grain_directory_of_stream(file, directory));
  EXPECT_EQ(nesk_test::split_lines(directory.str())[0], "---- Grain Directory [offsets in sectors] ----");

  vmdk_disk disk;
  // The files are added out of order and must be linked before the dumps, which follow the chain
  // and not the order of adding.
  ASSERT_TRUE(disk.add_files(paths({"snap1.vmdk", "snap2.vmdk", "base.vmdk"})));
  ASSERT_TRUE(disk.link_chain());
  for (int kind = 0; kind < 4; ++kind) {
    std::ostringstream dump;
    const bool ok = kind == 0   ? disk.print_summaries(dump)
                    : kind == 1 ? disk.print_grain_directories(dump)
                    : kind == 2 ? disk.print_grain_tables(0, dump)
                                : disk.print_descriptors(dump);
    ASSERT_TRUE(ok);
    std::vector<std::string> order;
    const std::vector<std::string> l = nesk_test::split_lines(dump.str());
    // The line after each rule is the path of the file dumped. The bound i + 1 keeps a rule on the
    // last line from reading past the end.
    for (size_t i = 0; i + 1 < l.size(); ++i)
      if (l[i] == " ------------------------------------------------------- ") order.push_back(l[i + 1]);
    EXPECT_EQ(order, paths({"base.vmdk", "snap1.vmdk", "snap2.vmdk"})) << kind;
  }
}
