// VMDK sparse extents and chains on crafted files: header and geometry
// refusals, descriptor keys, grain mapping (zeroed grains included), reads
// along a chain, chain refusals, completion of a selection by file name
// hints, and the text dumps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "disk/raw_disk_io.h"
#include "disk/vmdk_disk.h"
#include "disk/vmdk_extent.h"
#include "fileio/text_conversions.h"
#include "tests/disk/disk_test_util.h"

using disk_test::put32;
using disk_test::put64;

namespace {

// A small hosted sparse extent: header (sector 0), descriptor (sector 1),
// grain directory (from sector 2), the tables, then the grains in index
// order.
struct extent_spec {
  // Eight hex digits without a prefix. The parent's default ffffffff marks a base.
  std::string cid = "4e45534b";
  std::string parent = "ffffffff";
  // An empty hint or encoding leaves its line out of the descriptor.
  std::string hint;
  std::string encoding;
  std::string eol = "\n";
  // The defaults give 8 grains of 4096 bytes, with 4 entries to a table: two tables, each spanning
  // 32 sectors.
  ulong64 capacity = 64;  // sectors
  ulong64 grain = 8;      // sectors
  uint32 gtes = 4;
  uint32 flags = 3;
  // The map is sorted by index, so the grains lie in the file in index order. An index in neither
  // list keeps the entry 0, an absent grain.
  std::map<uint32, std::vector<byte>> grains;  // grain index -> bytes
  std::vector<uint32> zeroed;                  // grain entries set to 1
};

std::vector<byte> fill(size_t n, byte v) { return std::vector<byte>(n, v); }

std::vector<byte> build_extent(const extent_spec& s) {
  // With the defaults: span 32, two tables of one sector each, the directory in sector 2, the
  // first table in sector 3 and an overhead of 5 sectors, where the first grain starts.
  const ulong64 span = s.grain * s.gtes;
  const ulong64 tables = (s.capacity + span - 1) / span;
  const ulong64 table_sectors = (s.gtes * 4 + 511) / 512;
  const ulong64 first_table = 2 + (tables * 4 + 511) / 512;
  const ulong64 overhead = first_table + tables * table_sectors;
  std::vector<byte> out(size_t(overhead * 512), 0);
  memcpy(&out[0], "KDMV", 4);
  put32(out, SEH_VERSION, 1);
  put32(out, SEH_FLAGS, s.flags);
  put64(out, SEH_CAPACITY, s.capacity);
  put64(out, SEH_GRAIN_SIZE, s.grain);
  put64(out, SEH_DESCRIPTOR_OFFSET, 1);
  put64(out, SEH_DESCRIPTOR_SIZE, 1);
  put32(out, SEH_GTES_PER_TABLE, s.gtes);
  put64(out, SEH_GD_OFFSET, 2);
  put64(out, SEH_OVERHEAD, overhead);
  std::string desc =
      "# Disk DescriptorFile" + s.eol + "version=1" + s.eol + "CID=" + s.cid + s.eol + "parentCID=" + s.parent + s.eol;
  if (!s.encoding.empty()) desc += "encoding=\"" + s.encoding + "\"" + s.eol;
  if (!s.hint.empty()) desc += "parentFileNameHint=\"" + s.hint + "\"" + s.eol;
  // The descriptor has one sector. A longer text is cut there, so that it can't run into the
  // directory.
  memcpy(&out[512], desc.data(), std::min<size_t>(desc.size(), 512));
  for (ulong64 t = 0; t < tables; ++t) put32(out, size_t(2 * 512 + 4 * t), uint32(first_table + t * table_sectors));
  ulong64 next = overhead;
  // Grain 5 with 4 entries to a table is entry 1 of table 1: sector 3 + 1, byte 4, which is offset
  // 2052.
  auto entry_at = [&](uint32 g) { return size_t((first_table + g / s.gtes * table_sectors) * 512 + 4 * (g % s.gtes)); };
  for (const auto& g : s.grains) {
    // Entries hold sector numbers, not byte offsets, so next advances by the grain size in
    // sectors.
    put32(out, entry_at(g.first), uint32(next));
    std::vector<byte> data = g.second;
    // Shorter data is padded with zeros and longer data cut, so the next grain starts where its
    // entry says.
    data.resize(size_t(s.grain * 512), 0);
    out.insert(out.end(), data.begin(), data.end());
    next += s.grain;
  }
  // Written after the stored grains: an index in both lists ends up as zeroed.
  for (uint32 z : s.zeroed) put32(out, entry_at(z), VMDK_GTE_ZEROED);
  return out;
}

std::string write_extent(const std::vector<byte>& bytes, const std::string& name) {
  return disk_test::write_image(bytes, name);
}

bool loads(const std::vector<byte>& bytes, const std::string& name) {
  vmdk_extent e;
  return e.open(write_extent(bytes, name).c_str());
}

}  // namespace

TEST(VmdkExtent, LoadsAndMapsGrains) {
  extent_spec s;
  s.grains[0] = fill(4096, 0x11);
  s.grains[5] = fill(4096, 0x55);
  s.zeroed = {6};  // without flag bit 2 an entry of 1 is a sector number
  vmdk_extent e;
  ASSERT_TRUE(e.open(write_extent(build_extent(s), "plain.vmdk").c_str()));
  EXPECT_EQ(e.capacity_bytes(), 64u * 512);
  // 8 sectors of 512 bytes; a table then spans 4 * 4096 = 16384 bytes, and the 32768 bytes of the
  // disk need two.
  EXPECT_EQ(e.m_grain_bytes, 4096u);
  EXPECT_EQ(e.m_table_span, 16384u);
  EXPECT_EQ(e.m_grain_directory.size(), 2u);
  EXPECT_TRUE(e.is_base());
  ulong64 at = 0;
  EXPECT_EQ(e.grain_at(5 * 4096 + 10, at), vmdk_grain_stored);
  EXPECT_EQ(at, (5u + 8) * 512 + 10);  // overhead 5 sectors, grain 0 first
  EXPECT_EQ(e.grain_at(4096, at), vmdk_grain_absent);
  // Without the flag the entry 1 names sector 1 of the file, which is byte 512.
  EXPECT_EQ(e.grain_at(6 * 4096, at), vmdk_grain_stored);
  EXPECT_EQ(at, 512u);
  EXPECT_EQ(e.grain_at(64 * 512, at), vmdk_grain_absent);  // past the capacity
  // Offset 4196 is 100 bytes into grain 1, which leaves 3996 bytes.
  EXPECT_EQ(e.bytes_to_grain_end(4096 + 100), 4096u - 100);
}

TEST(VmdkExtent, ZeroedGrainWithFlagReadsZerosAndOwnsTheGrain) {
  extent_spec s;
  s.flags = 3 | VMDK_FLAG_ZEROED_GTE;
  s.zeroed = {2};
  vmdk_extent e;
  ASSERT_TRUE(e.open(write_extent(build_extent(s), "zeroed.vmdk").c_str()));
  ulong64 at = 0;
  EXPECT_EQ(e.grain_at(2 * 4096, at), vmdk_grain_zeroed);
  // A zeroed grain has no place in the file, so there is no offset to map; grain_at is the call
  // that tells it from an absent one.
  EXPECT_FALSE(e.map_offset(2 * 4096, at));
  std::vector<byte> buf(8192, 0xEE);
  uint32 len = 8192;
  // The read starts 96 bytes into the grain and asks for 8192 bytes; it succeeds with 4000 and
  // leaves the rest to a call for the next grain.
  ASSERT_TRUE(e.read_grain(e.m_fd, buf.data(), 2 * 4096 + 96, len));
  EXPECT_EQ(len, 4096u - 96);  // never past the grain's end
  EXPECT_EQ(std::vector<byte>(buf.begin(), buf.begin() + len), fill(len, 0));
  // The first byte past the delivered length still has the fill, so nothing was written beyond
  // len.
  EXPECT_EQ(buf[len], 0xEE);
}

TEST(VmdkExtent, RefusesHostileHeaders) {
  struct mutation {
    const char* name;
    uint32 offset;
    ulong64 value;
    int width;
  };
  // Each row damages one field of a good file of 13 sectors. The capacity of 2^56 sectors is 2^65
  // bytes, more than 64 bits hold. 2^20 sectors would need 32768 tables, far more than the
  // directory has entries. A directory at sector 5 starts just where the overhead ends.
  const mutation cases[] = {
      {"magic", SEH_MAGIC, 0x464D444B, 4},
      {"grain size 0", SEH_GRAIN_SIZE, 0, 8},
      {"grain size 4 GiB", SEH_GRAIN_SIZE, VMDK_GRAIN_SIZE_LIMIT, 8},
      {"no grain entries", SEH_GTES_PER_TABLE, 0, 4},
      {"513 grain entries", SEH_GTES_PER_TABLE, 513, 4},
      {"capacity 0", SEH_CAPACITY, 0, 8},
      {"capacity overflowing", SEH_CAPACITY, ulong64(1) << 56, 8},
      {"capacity beyond the directory", SEH_CAPACITY, 1u << 20, 8},
      {"overhead beyond the file", SEH_OVERHEAD, 1000, 8},
      {"overhead 0", SEH_OVERHEAD, 0, 8},
      {"directory beyond the overhead", SEH_GD_OFFSET, 5, 8},
      {"descriptor beyond the file", SEH_DESCRIPTOR_OFFSET, 1u << 20, 8},
      {"compressed grains", SEH_FLAGS, VMDK_FLAG_COMPRESSED | 3, 4},
      {"stream markers", SEH_FLAGS, VMDK_FLAG_MARKERS | 3, 4},
      {"compression algorithm", SEH_COMPRESSION - 1, ulong64(1) << 8, 4},  // byte 77
  };
  extent_spec s;
  s.grains[0] = fill(512, 1);
  const std::vector<byte> good = build_extent(s);
  // The undamaged file must load first; otherwise the refusals below could have another cause than
  // the changed field.
  ASSERT_TRUE(loads(good, "good.vmdk"));
  for (const mutation& m : cases) {
    std::vector<byte> bad = good;
    // The width is that of the field: eight bytes written to a four-byte field would change its
    // neighbour too. The compression row writes four bytes from one byte earlier, so that the 1
    // lands in byte 77 and the others stay zero.
    if (m.width == 4)
      put32(bad, m.offset, uint32(m.value));
    else
      put64(bad, m.offset, m.value);
    EXPECT_FALSE(loads(bad, "bad.vmdk")) << m.name;
  }
}

TEST(VmdkExtent, RefusesTablesOutsideTheFileOrOverTheFileSize) {
  extent_spec s;
  s.grains[0] = fill(512, 1);
  std::vector<byte> past = build_extent(s);
  // Directory entry 1 lies 4 bytes into sector 2. The first table stays good, so the check has to
  // cover more than entry 0.
  put32(past, 2 * 512 + 4, 100000);  // second table far past the end
  EXPECT_FALSE(loads(past, "table_past.vmdk"));

  // A directory whose entries all name one 2 KiB table: header, descriptor,
  // a directory of 512 entries (sectors 2-5), one table (sectors 6-9).
  auto same_table = [](ulong64 tables) {
    std::vector<byte> b(10 * 512, 0);
    memcpy(&b[0], "KDMV", 4);
    // A table of 512 entries with one-sector grains spans 512 sectors, so the capacity alone
    // decides how many directory entries are in use.
    put64(b, SEH_CAPACITY, tables * 512);
    put64(b, SEH_GRAIN_SIZE, 1);
    put64(b, SEH_DESCRIPTOR_OFFSET, 1);
    put64(b, SEH_DESCRIPTOR_SIZE, 1);
    put32(b, SEH_GTES_PER_TABLE, 512);
    put64(b, SEH_GD_OFFSET, 2);
    put64(b, SEH_OVERHEAD, 10);
    // 26 bytes are the 6 and 19 characters of the two lines and the closing zero.
    memcpy(&b[512], "CID=1\nparentCID=ffffffff\n", 26);
    for (uint32 i = 0; i < 512; ++i) put32(b, 2 * 512 + 4 * i, 6);
    return b;
  };
  EXPECT_TRUE(loads(same_table(2), "same_table_2.vmdk"));  // 4 KiB of tables from a 5 KiB file
  // Three tables of 2048 bytes make 6144, more than the 5120 bytes of the file. A table named
  // several times counts each time.
  EXPECT_FALSE(loads(same_table(3), "same_table_3.vmdk"));
  EXPECT_FALSE(loads(same_table(512), "same_table_512.vmdk"));  // 1 MiB

  // A directory of 5120 entries (sectors 2-41), all but the first empty: the
  // tables' bookkeeping alone would outgrow the file.
  auto empty_tables = [](ulong64 tables) {
    std::vector<byte> b(43 * 512, 0);
    memcpy(&b[0], "KDMV", 4);
    // With 4 entries to a table and one-sector grains a table spans 4 sectors, so the capacity
    // again sets the number of tables.
    put64(b, SEH_CAPACITY, tables * 4);
    put64(b, SEH_GRAIN_SIZE, 1);
    put64(b, SEH_DESCRIPTOR_OFFSET, 1);
    put64(b, SEH_DESCRIPTOR_SIZE, 1);
    put32(b, SEH_GTES_PER_TABLE, 4);
    put64(b, SEH_GD_OFFSET, 2);
    put64(b, SEH_OVERHEAD, 43);
    memcpy(&b[512], "CID=1\nparentCID=ffffffff\n", 26);
    // The other entries stay 0, which stands for an absent table and does not refuse the file by
    // itself: the 100-table case loads with 99 of them.
    put32(b, 2 * 512, 42);
    return b;
  };
  EXPECT_TRUE(loads(empty_tables(100), "empty_tables_100.vmdk"));
  // The file has the same 22016 bytes in both cases; the number of directory entries in use makes
  // the difference.
  EXPECT_FALSE(loads(empty_tables(5120), "empty_tables_5120.vmdk"));
}

TEST(VmdkExtent, DescriptorKeysTrimmedAndCidsAsNumbers) {
  extent_spec s;
  s.eol = "\r\n";
  s.cid = "00000abc";
  s.parent = "FFFFFFFF";
  // The C++ string holds a single backslash here, and the descriptor is expected to keep it.
  s.hint = "dir\\parent.vmdk";
  vmdk_extent e;
  ASSERT_TRUE(e.open(write_extent(build_extent(s), "crlf.vmdk").c_str()));
  EXPECT_EQ(e.m_cid, "00000abc");
  EXPECT_EQ(e.m_parent_cid, "FFFFFFFF");
  // The parent is written in capitals and still marks a base, so the letters' case must not
  // matter.
  EXPECT_TRUE(e.is_base());
  EXPECT_EQ(e.m_cid_value, 0xabcu);
  // The hint is kept with its quotes; code that uses it as a path has to take them off.
  EXPECT_EQ(e.m_parent_hint, "\"dir\\parent.vmdk\"");
  // The comment line, version, CID, parentCID and hint. The zeros that fill the sector do not
  // count as a line.
  EXPECT_EQ(e.m_descriptor_lines.size(), 5u);
  // The carriage return is gone from the line, not just from the parsed value.
  EXPECT_EQ(e.m_descriptor_lines[2], L"CID=00000abc");

  // One to eight hex digits in either case are accepted; an empty text, a ninth digit, a prefix or
  // a space is refused.
  const struct {
    const char* text;
    bool ok;
    uint32 value;
  } cids[] = {{"5a1", true, 0x5a1}, {"000005A1", true, 0x5a1}, {"ffffffff", true, 0xffffffff},
              {"", false, 0},       {"123456789", false, 0},   {"0x12", false, 0},
              {"12 3", false, 0}};
  for (const auto& c : cids) {
    uint32 v = 7;
    EXPECT_EQ(vmdk_parse_cid(c.text, v), c.ok) << c.text;
    // The value is looked at only after success; what a refusal leaves in v is not part of the
    // contract tested here.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(VmdkExtent, ExtractGrainDirectoryChecksTheBuffer) {
  extent_spec s;
  std::vector<byte> bytes = build_extent(s);  // header, descriptor, directory, two tables
  std::vector<uint32> dir;
  {
    // The copy has exactly the size passed in, so a read past the end leaves the allocation, where
    // a memory checker can report it.
    std::unique_ptr<byte[]> exact(new byte[bytes.size()]);
    memcpy(exact.get(), bytes.data(), bytes.size());
    ASSERT_TRUE(extract_grain_directory(exact.get(), bytes.size(), dir));
    // The length of the directory is taken from the first table's position, not from the capacity:
    // one sector of 4-byte entries gives 128, though two are in use.
    EXPECT_EQ(dir.size(), 128u);  // the whole sector up to the first table
    EXPECT_EQ(dir[0], 3u);
  }
  // Cut before the directory's first entry; before the first table.
  for (size_t n : {size_t(511), size_t(2 * 512 + 3), size_t(3 * 512 - 1)}) {
    std::unique_ptr<byte[]> exact(new byte[n]);
    memcpy(exact.get(), bytes.data(), n);
    EXPECT_FALSE(extract_grain_directory(exact.get(), n, dir)) << n;
    // dir still held 128 entries from the good call, so a failure must clear it and not leave the
    // old list.
    EXPECT_TRUE(dir.empty());
  }
  // A first table before the directory.
  put32(bytes, 2 * 512, 1);
  EXPECT_FALSE(extract_grain_directory(bytes.data(), bytes.size(), dir));
}

TEST(VmdkExtent, RefusesNonRegularFiles) {
  vmdk_extent dir;
  // Neither a directory nor a device is a regular file, and both must be refused by open.
  EXPECT_FALSE(dir.open("/tmp"));
  vmdk_extent dev;
  EXPECT_FALSE(dev.open("/dev/zero"));
}

namespace {

// base (grains 0, 1, 2 stored) <- delta (grain 1 stored, grain 2 zeroed),
// 4096-byte grains, capacity 16 grains.
struct two_level {
  // Members are initialized in the order they are declared, so the folder exists before the
  // constructor's body writes into it.
  std::string dir = nesk_test::make_temp_dir("nesk_vmdk_chain");
  std::string base, delta;
  // cut takes bytes off the end of the delta. Grain 1 is its only stored grain and lies last, so
  // the cut falls into that grain.
  two_level(ulong64 cut = 0) {
    extent_spec b;
    b.capacity = 128;
    b.grains[0] = fill(4096, 0xB0);
    b.grains[1] = fill(4096, 0xB1);
    b.grains[2] = fill(4096, 0xB2);
    base = dir + "/base.vmdk";
    save(build_extent(b), base);
    extent_spec d;
    d.capacity = 128;
    d.cid = "5a1";
    // The base's CID in capitals: parent and child are matched as numbers, not as text.
    d.parent = "4E45534B";
    d.hint = "base.vmdk";
    // Without this flag the entry 1 would name a sector, and grain 2 would read as stored data.
    d.flags = 3 | VMDK_FLAG_ZEROED_GTE;
    d.grains[1] = fill(4096, 0xD1);
    d.zeroed = {2};
    std::vector<byte> bytes = build_extent(d);
    if (cut) bytes.resize(bytes.size() - cut);
    delta = dir + "/delta.vmdk";
    save(bytes, delta);
  }
  // A function of its own, since gtest's ASSERT macros can't be used in a constructor. A failed
  // open ends this function, not the constructor that called it.
  static void save(const std::vector<byte>& bytes, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
};

}  // namespace

TEST(VmdkDisk, ReadsEachGrainFromTheNewestFile) {
  two_level t;
  // Both orders must give the same chain, with the base first and the delta on top.
  for (const auto& order : {std::vector<std::string>{t.base, t.delta}, std::vector<std::string>{t.delta, t.base}}) {
    vmdk_disk d;
    ASSERT_TRUE(d.add_files(order));
    ASSERT_TRUE(d.link_chain());
    ASSERT_EQ(d.m_chain.size(), 2u);
    EXPECT_EQ(d.m_chain[0]->m_path, t.base);
    EXPECT_EQ(d.m_top->m_path, t.delta);
    // Across grains 0 to 3, starting inside grain 0.
    std::vector<byte> buf(4 * 4096 - 100);
    uint32 len = uint32(buf.size());
    ASSERT_TRUE(d.read(buf.data(), 100, len));
    EXPECT_EQ(len, buf.size());
    EXPECT_EQ(buf[0], 0xB0);
    EXPECT_EQ(buf[4096 - 100], 0xD1);
    EXPECT_EQ(buf[2 * 4096 - 100], 0x00);  // zeroed in the delta, not the base's 0xB2
    EXPECT_EQ(buf[3 * 4096 - 100], 0x00);  // stored nowhere
    // A zeroed grain has an owner, the delta, and that stops the search before the base. A grain
    // that no file holds has none and reads as zeros.
    EXPECT_EQ(d.find_owner(2 * 4096)->m_path, t.delta);
    EXPECT_EQ(d.find_owner(3 * 4096), nullptr);
    // Cut at the capacity.
    len = 8192;
    // The disk has 65536 bytes and the read starts at 64536, so 1000 of the 8192 bytes remain; the
    // cut is a success, not an error.
    ASSERT_TRUE(d.read(buf.data(), 128 * 512 - 1000, len));
    EXPECT_EQ(len, 1000u);
  }
}

TEST(VmdkDisk, AStoredGrainCutByTheFilesEndFailsTheRead) {
  two_level t(1000);  // the delta's only stored grain loses its last 1000 bytes
  vmdk_disk d;
  ASSERT_TRUE(d.add_files({t.base, t.delta}));
  ASSERT_TRUE(d.link_chain());
  std::vector<byte> buf(3 * 4096);
  uint32 len = uint32(buf.size());
  // The read stops at the damaged grain: len comes back as 7192, the 4096 bytes of grain 0 and
  // 3096 of grain 1, and nothing of grain 2 is delivered.
  EXPECT_FALSE(d.read(buf.data(), 0, len));
  EXPECT_EQ(len, 4096u + 4096 - 1000);  // grain 0, then what grain 1 still has
}

TEST(VmdkDisk, RefusesChainsThatAreNotOneLine) {
  const std::string dir = nesk_test::make_temp_dir("nesk_vmdk_bad");
  auto make = [&](const std::string& name, const std::string& cid, const std::string& parent) {
    extent_spec s;
    s.cid = cid;
    s.parent = parent;
    std::string path = dir + "/" + name;
    two_level::save(build_extent(s), path);
    return path;
  };
  const std::string base = make("base.vmdk", "100", "ffffffff");
  const std::string a = make("a.vmdk", "200", "100");
  const std::string b = make("b.vmdk", "300", "100");  // second child of base
  const std::string base2 = make("base2.vmdk", "400", "ffffffff");
  // Written with a leading zero, it is the same number as a's 200, so duplicates have to be found
  // by value.
  const std::string dup = make("dup.vmdk", "0200", "100");  // a's CID
  // The two files name each other as parent, so neither can be reached from a base.
  const std::string l1 = make("l1.vmdk", "500", "600");
  const std::string l2 = make("l2.vmdk", "600", "500");
  const std::string orphan = make("orphan.vmdk", "700", "999");
  // added and linked are the results expected of add_files and link_chain. The same path given
  // twice is accepted, unlike two files with one CID. With a loop beside a good base, linking has
  // to notice the files that the line from the base does not reach.
  const struct {
    const char* name;
    std::vector<std::string> files;
    bool added;
    bool linked;
  } cases[] = {
      {"line", {a, base}, true, true},
      {"same file twice", {base, a, base}, true, true},
      {"tree", {base, a, b}, true, false},
      {"two bases", {base, base2}, true, false},
      {"duplicate CID", {base, a, dup}, false, false},
      {"loop beside the base", {base, l1, l2}, true, false},
      {"missing parent", {base, orphan}, true, false},
      {"no base", {a}, true, false},
  };
  for (const auto& c : cases) {
    vmdk_disk d;
    EXPECT_EQ(d.add_files(c.files), c.added) << c.name;
    // A duplicate CID is refused while adding, so there is nothing to link, yet m_ready must still
    // be false below.
    if (c.added) {
      EXPECT_EQ(d.link_chain(), c.linked) << c.name;
    }
    EXPECT_EQ(d.m_ready, c.linked) << c.name;
    // Opening by paths has to come to the same verdict as the two steps done by hand.
    RAW_DISK_IO disk(c.files, false);
    EXPECT_EQ(disk.m_opened, c.linked) << c.name;
  }
}

TEST(VmdkDisk, ResolveChainAppendsParentsByHint) {
  const std::string dir = nesk_test::make_temp_dir("nesk_vmdk_hint");
  extent_spec b;
  two_level::save(build_extent(b), dir + "/base.vmdk");
  extent_spec d;
  d.cid = "5a1";
  d.parent = "4e45534b";
  d.encoding = "windows-1252";
  // The folder of an absolute path is dropped, and base.vmdk is looked for beside the child.
  d.hint = "C:\\VMs\\old\\base.vmdk";  // another machine's path
  two_level::save(build_extent(d), dir + "/delta.vmdk");
  std::ostringstream log;
  std::vector<std::wstring> out;
  EXPECT_FALSE(vmdk_resolve_chain_list({utf8_to_wide(dir + "/delta.vmdk")}, log, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], utf8_to_wide(dir + "/base.vmdk"));
  // For an absolute hint the log shows the path that was tried, not the text of the descriptor.
  EXPECT_EQ(log.str(), "=> vmdk file: " + dir + "/delta.vmdk\n depends on parent vmdk \"" + dir + "/base.vmdk\"\n");
  std::ostringstream log2;
  std::vector<std::wstring> out2;
  EXPECT_TRUE(vmdk_resolve_chain_list(out, log2, out2));
  EXPECT_EQ(log2.str(), "");

  // A relative hint that names nothing.
  extent_spec o;
  o.cid = "6";
  o.parent = "7";
  o.hint = "nothing.vmdk";
  two_level::save(build_extent(o), dir + "/orphan.vmdk");
  std::ostringstream log3;
  // out still holds two paths from the calls above; the call replaces the list, so just the
  // selected file is left in it.
  EXPECT_FALSE(vmdk_resolve_chain_list({utf8_to_wide(dir + "/orphan.vmdk")}, log3, out));
  EXPECT_EQ(log3.str(), "Child VMDK points to a parent VMDK that doesn't exist, aborting\n");
  EXPECT_EQ(out.size(), 1u);

  // A hint that names a device: parents are regular files only.
  o.hint = "/dev/zero";
  two_level::save(build_extent(o), dir + "/device.vmdk");
  std::ostringstream log4;
  EXPECT_FALSE(vmdk_resolve_chain_list({utf8_to_wide(dir + "/device.vmdk")}, log4, out));
  EXPECT_EQ(log4.str(), "=> vmdk file: " + dir + "/device.vmdk\n depends on parent vmdk \"" + dir + "/zero\"\n" + dir +
                            "/zero can't be opened: No such file or directory\n");
  // Only a parent of the CID the child names is taken.
  extent_spec other;
  // The child expects CID 7 and the file it names has 9. The file opens well, so the refusal rests
  // on the CID alone; the message shows both padded to eight digits.
  other.cid = "9";
  two_level::save(build_extent(other), dir + "/other.vmdk");
  o.hint = "other.vmdk";
  two_level::save(build_extent(o), dir + "/wrong.vmdk");
  std::ostringstream log5;
  EXPECT_FALSE(vmdk_resolve_chain_list({utf8_to_wide(dir + "/wrong.vmdk")}, log5, out));
  EXPECT_EQ(log5.str(), "=> vmdk file: " + dir + "/wrong.vmdk\n depends on parent vmdk \"other.vmdk\"\nChild VMDK " +
                            dir + "/wrong.vmdk expects parent CID 00000007, but " + dir +
                            "/other.vmdk has CID 00000009, aborting\n");
  // The rejected file is left out, so the list is no longer than the selection and a caller that
  // retries while it grows will stop.
  EXPECT_EQ(out, std::vector<std::wstring>{utf8_to_wide(dir + "/wrong.vmdk")});
}

TEST(VmdkDump, HeaderFlagsAndDirectoryRows) {
  sparse_extent_header h;
  std::vector<byte> raw(512, 0);
  memcpy(&raw[0], "KDMV", 4);
  // Sets bits 0, 1, 16 and 17, which give the four lines of text expected below, in the order of
  // the bits.
  put32(raw, SEH_FLAGS, 0x00030003);
  memcpy(h.m_bytes, raw.data(), 512);
  std::ostringstream os;
  print_sparse_extent_header(h, os);
  const std::vector<std::string> lines = nesk_test::split_lines(os.str());
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "0x00000000 : magic number:            0x564d444b [KDMV]");
  EXPECT_EQ(lines[2], "0x00000008 : flags:                   0x00030003");
  EXPECT_EQ(lines[3], "\t- valid new line detection");
  EXPECT_EQ(lines[4], "\t- redundant grain table present");
  EXPECT_EQ(lines[5], "\t- grains are compressed");
  EXPECT_EQ(lines[6], "\t- markers exist");
  // The fields end at byte 79, and 512 - 79 leaves 433.
  EXPECT_EQ(lines.back(), "0x0000004f : pad for 433 (0x1b1) bytes");
  // Bit 4 has no text of its own, so the line after the flags is already the next field, at offset
  // 0x0c.
  put32(raw, SEH_FLAGS, 0x10);
  memcpy(h.m_bytes, raw.data(), 512);
  std::ostringstream none;
  print_sparse_extent_header(h, none);
  EXPECT_EQ(nesk_test::split_lines(none.str())[3].substr(0, 13), "0x0000000c : ");

  // A directory of 9 entries: two rows, the second 32 bytes on.
  extent_spec s;
  // 288 sectors at 32 to a table make 9 tables.
  s.capacity = 9 * 4 * 8;
  vmdk_extent e;
  ASSERT_TRUE(e.open(write_extent(build_extent(s), "nine.vmdk").c_str()));
  std::ostringstream dir;
  ASSERT_TRUE(e.print_grain_directory(dir));
  const std::vector<std::string> rows = nesk_test::split_lines(dir.str());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "---- Grain Directory [offsets in sectors] ----");
  EXPECT_EQ(rows[1].substr(0, 13), "0x00000400 : ");
  // A row shows 8 entries of 4 bytes. The directory starts at sector 2, which is 0x400, so the
  // second row is at 0x420. It holds the ninth table alone, at sector 3 + 8 = 0xb.
  EXPECT_EQ(rows[2], "0x00000420 : 0000000b ");
  // The tables are numbered 0 to 8, so 9 is the first number out of range.
  EXPECT_FALSE(e.print_grain_table(9, dir));
}

TEST(VmdkDump, VolumesOfABuffer) {
  extent_spec s;
  std::vector<byte> head(4096, 0);
  // Two partition entries of type 7, starting at sectors 8 and 200. Their starts times 512 are the
  // offsets expected below.
  disk_test::put_entry(head, 0, 0, 0x07, 8, 100);
  disk_test::put_entry(head, 0, 1, 0x07, 200, 100);
  s.grains[0] = head;
  const std::vector<byte> bytes = build_extent(s);
  vmdk_extent e;
  ASSERT_TRUE(e.open(write_extent(bytes, "two_parts.vmdk").c_str()));
  EXPECT_EQ(e.m_volume_offsets, (std::vector<ulong64>{8 * 512, 200 * 512}));
  ulong64 first = 0;
  std::vector<ulong64> volumes;
  std::unique_ptr<byte[]> exact(new byte[bytes.size()]);
  memcpy(exact.get(), bytes.data(), bytes.size());
  ASSERT_TRUE(vmdk_volume_offsets_from_buffer(exact.get(), bytes.size(), first, volumes, false));
  // The first grain follows the 5 sectors of overhead. The buffer form returns this place apart
  // and counts the volumes from the start of the disk.
  EXPECT_EQ(first, 5u * 512);
  EXPECT_EQ(volumes, (std::vector<ulong64>{8 * 512, 200 * 512}));
  // Cut one byte short of the first grain's sector.
  const size_t n = 5 * 512 + 511;
  std::unique_ptr<byte[]> cut(new byte[n]);
  memcpy(cut.get(), bytes.data(), n);
  EXPECT_FALSE(vmdk_volume_offsets_from_buffer(cut.get(), n, first, volumes, false));
  // The length is passed because the bytes contain zeros, which would end a plain C string. The
  // file has 6656 bytes and its directory ends at 1536, which leaves 5120.
  std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The stream form needs 16 KiB after the directory: this file is shorter.
  EXPECT_FALSE(vmdk_volume_offsets_from_stream(in, first, volumes, false));
}
