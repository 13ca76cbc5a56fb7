// Hex-dump text, 16-byte values and file identity lines against outside
// tools: hexdump, python's uuid and bytes.fromhex, and file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "util/signature_db.h"
#include "util/text_scraping.h"

namespace {

// Writes two lowercase digits per byte in memory order, high half first, to match the text Python
// prints.
std::string hex_of(const byte* p, size_t n) {
  static const char k_hex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += k_hex[p[i] >> 4];
    out += k_hex[p[i] & 15];
  }
  return out;
}

// A round trip: bytes go to a file, hexdump prints them, and the parser must rebuild them exactly.
// The size is 1000 because that is 62 full lines of 16 and one of 8, so a short last line is
// covered too.
TEST(ScrapingOracle, HexdumpTextBackToTheFile) {
  const std::string dir = nesk_test::make_temp_dir("hexdump");
  const std::string path = dir + "/data.bin";
  std::string data(1000, '\0');
  unsigned x = 12345;
  for (char& c : data) {
    // Unsigned arithmetic wraps, so the fixed seed gives the same bytes on every run. The byte is
    // taken from high bits, as the low bits of such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    c = char(x >> 23);
  }
  // The temporary stream is closed at the end of the statement, so the data is on disk before
  // hexdump opens the file.
  std::ofstream(path, std::ios::binary) << data;
  std::string dump;
  // Without -v hexdump replaces repeated lines by a star and bytes would be lost. Each line also
  // ends in a printable-text column, which the parser must not take for hex digits.
  ASSERT_EQ(
      nesk_test::run_capture(
          {"hexdump", "-v", "-e", "\"%08_ax  \" 16/1 \"%02x \" \"  \"", "-e", "16/1 \"%_p\" \"\\n\"", path}, dump),
      0);
  byte_array out;
  ASSERT_TRUE(parse_hex_dump_text(out, dump));
  EXPECT_EQ(std::string(out.begin(), out.end()), data);
}

const char* python_uuids = R"(
import uuid, random
random.seed(7)
for i in range(40):
    u = uuid.UUID(bytes=bytes(random.getrandbits(8) for _ in range(16)))
    spaced = ' '.join('%02x' % b for b in u.bytes)
    print(u.hex, str(u), u.bytes_le.hex(), bytes.fromhex(u.hex).hex(), bytes.fromhex(spaced).hex(), spaced)
)";

// The order of the bytes depends on how the value is written. The dashed form gives the GUID
// layout with its first three fields reversed, so 00112233-4455-6677-... starts 33 22 11 00 55 44
// 77 66. Plain and spaced hex keep the order as written. guid_from_hex32 reads plain hex but
// to_bytes gives the GUID layout.
TEST(ScrapingOracle, SixteenByteValuesAgreeWithPython) {
  std::string out;
  if (nesk_test::run_capture({"python3", "-c", python_uuids}, out) != 0) GTEST_SKIP() << "python3 not available";
  const auto lines = nesk_test::split_lines(out);
  ASSERT_EQ(lines.size(), 40u);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string hex32, text, bytes_le, fromhex, fromspaced;
    in >> hex32 >> text >> bytes_le >> fromhex >> fromspaced;
    std::string spaced;
    std::getline(in, spaced);
    // The extractions stop before the blank that print puts between fields, so getline returns it
    // as the first character.
    spaced.erase(0, 1);
    // Sixteen pairs of digits and fifteen blanks make 47.
    ASSERT_EQ(spaced.size(), 47u);

    guid_struct g;
    guid_from_hex32(g, hex32);
    byte b[16];
    g.to_bytes(b);
    EXPECT_EQ(hex_of(b, 16), bytes_le) << line;

    byte v[16] = {};
    parse_16_bytes(v, text);
    EXPECT_EQ(hex_of(v, 16), bytes_le) << line;
    // Cleared between forms, so bytes left by the previous parse cannot pass for a result of this
    // one.
    std::memset(v, 0, 16);
    parse_16_bytes(v, hex32);
    EXPECT_EQ(hex_of(v, 16), fromhex) << line;
    std::memset(v, 0, 16);
    parse_16_bytes(v, spaced);
    EXPECT_EQ(hex_of(v, 16), fromspaced) << line;
  }
}

// A minimal PE image header: MZ, e_lfanew 0x80, "PE\0\0", an i386 COFF
// header and a PE32 optional header.
const char* python_pe = R"(
import struct, sys
mz = bytearray(0x80)
mz[0:2] = b'MZ'
struct.pack_into('<I', mz, 0x3c, 0x80)
coff = b'PE\0\0' + struct.pack('<HHIIIHH', 0x14c, 1, 0, 0, 0, 0xe0, 0x0102)
opt = bytearray(0xe0)
struct.pack_into('<H', opt, 0, 0x10b)
struct.pack_into('<I', opt, 16, 0x1000)
struct.pack_into('<I', opt, 28, 0x400000)
struct.pack_into('<II', opt, 32, 0x1000, 0x200)
struct.pack_into('<H', opt, 68, 2)
sect = b'.text\0\0\0' + struct.pack('<IIIIIIHHI', 0x10, 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0x60000020)
img = bytes(mz) + coff + bytes(opt) + sect
img += bytes(0x200 - len(img)) + b'\xc3' + bytes(0x1ff)
open(sys.argv[1], 'wb').write(img)
)";

// The comma in a name is deliberate: the printed line shows it as a semicolon, as in "PE; MZ
// image".
const char* identity_db =
    "[ELF image]\nsignature = 7F 45 4C 46\nep_only = false\n"
    "[PE, MZ image]\nsignature = 4D 5A ?? ??\nep_only = false\n";
const char* packer_db =
    "[Short pack]\nsignature = 50 45 00 00 4C 01\nep_only = false\n"
    "[GNU compiler collection, version tag]\nsignature = 47 43 43 3A 20\nep_only = false\n";

// The expected line: each field left-aligned in its width (0: none), sep
// between them, printf's own padding.
std::string columns(const std::vector<std::pair<std::string, int>>& fields, const std::string& sep = " | ") {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    char cell[4096];
    // The width is a minimum, so a path longer than its 45 columns is printed whole and pushes the
    // next field along.
    std::snprintf(cell, sizeof cell, "%-*s", fields[i].second, fields[i].first.c_str());
    line += (i ? sep : "") + std::string(cell);
  }
  return line + "\n";
}

TEST(ScrapingOracle, FileIdentityLines) {
  const std::string dir = nesk_test::make_temp_dir("identity");
  const std::string pe = dir + "/tool.exe", text = dir + "/notes.verylongext1", db = dir + "/types.db",
                    packers_db = dir + "/packers.db";
  std::string ignored;
  if (nesk_test::run_capture({"python3", "-c", python_pe, pe}, ignored) != 0) GTEST_SKIP() << "python3 not available";
  std::ofstream(text) << "hello world\n";
  std::ofstream(db) << identity_db;
  std::ofstream(packers_db) << packer_db;
  // The test program itself is the ELF image, named by a path without a '.'
  // (no extension) wherever the build folder lies; file is given the path
  // the link resolves to, as its own /proc/self is another program.
  const std::string elf = "/proc/self/exe";
  char exe[4096];
  // readlink adds no terminator, so the path is built below from the returned length.
  const ssize_t n = readlink(elf.c_str(), exe, sizeof exe - 1);
  ASSERT_GT(n, 0);

  std::string kinds;
  // With -b file leaves out the names and prints just its verdicts, one per argument in the order
  // given.
  ASSERT_EQ(nesk_test::run_capture({"file", "-b", std::string(exe, size_t(n)), pe, text}, kinds), 0);
  const auto verdicts = nesk_test::split_lines(kinds);
  ASSERT_EQ(verdicts.size(), 3u);
  EXPECT_NE(verdicts[0].find("ELF"), std::string::npos) << verdicts[0];
  EXPECT_NE(verdicts[1].find("PE32"), std::string::npos) << verdicts[1];
  EXPECT_NE(verdicts[2].find("text"), std::string::npos) << verdicts[2];

  file_signature_list types, packers;
  // Both databases hold only signatures with ep_only = false, which are dropped unless the last
  // argument is true.
  ASSERT_TRUE(load_signature_db_path(db, types, true));
  ASSERT_TRUE(load_signature_db_path(packers_db, packers, true));
  ASSERT_EQ(types.size(), 2u);
  byte buf[64];
  const std::string sep = " | ";

  std::ostringstream out;
  // The packer signature sits at offset 0x80 of the built image, beyond the 64 bytes of buf, so
  // the packer search has to look further than the head of the file.
  ASSERT_TRUE(print_file_identity(pe.c_str(), buf, sizeof buf, types, packers, out, sep));
  EXPECT_EQ(out.str(), columns({{"PE; MZ image", 15}, {"exe", 10}, {pe, 45}, {"Short pack", 0}}));
  out.str("");
  // An unrecognised type prints "unk" in a wider first column, with no packer field at the end.
  ASSERT_TRUE(print_file_identity(text.c_str(), buf, sizeof buf, types, packers, out, sep));
  EXPECT_EQ(out.str(), columns({{"unk", 30}, {"verylongext1", 10}, {text, 45}}));
  out.str("");
  // With a buffer size of 0 no type can be matched, and the extension stands in for it.
  ASSERT_TRUE(print_file_identity(text.c_str(), buf, 0, types, packers, out, sep));
  EXPECT_EQ(out.str(), columns({{"verylongext1", 30}, {"verylongext1", 10}, {text, 45}}));
  out.str("");
  // ELF images are searched for packers only by the extended line.
  ASSERT_TRUE(print_file_identity(elf.c_str(), buf, sizeof buf, types, packers, out, sep));
  EXPECT_EQ(out.str(), columns({{"ELF image", 15}, {" ", 10}, {elf, 45}}));

  out.str("");
  // The extended line puts the packer before the path. A long packer name is shortened with dots,
  // and a missing extension is shown as one blank.
  ASSERT_TRUE(print_file_identity_ext(elf.c_str(), buf, sizeof buf, types, packers, out, sep));
  EXPECT_EQ(out.str(), columns({{"ELF image", 15}, {" ", 10}, {"GNU compiler collection; ...", 30}, {elf, 0}}));
  out.str("");
  // With no packer signatures the field is still printed as a blank, so the columns keep their
  // places.
  ASSERT_TRUE(print_file_identity_ext(pe.c_str(), buf, sizeof buf, types, file_signature_list(), out, sep));
  EXPECT_EQ(out.str(), columns({{"PE; MZ image", 15}, {"exe", 10}, {" ", 30}, {pe, 0}}));
  out.str("");
  // The extended line refuses an unknown type and a zero buffer size, where the plain one prints a
  // fallback. Failed calls must leave the stream untouched, which the empty text below confirms.
  EXPECT_FALSE(print_file_identity_ext(text.c_str(), buf, sizeof buf, types, packers, out, sep));
  EXPECT_FALSE(print_file_identity_ext(pe.c_str(), buf, 0, types, packers, out, sep));
  EXPECT_FALSE(print_file_identity((dir + "/missing").c_str(), buf, sizeof buf, types, packers, out, sep));
  EXPECT_EQ(out.str(), "");

  // A long extension is cut to six characters and "...".
  const std::string long_ext = dir + "/image.verylongext1";
  std::ofstream(long_ext, std::ios::binary) << nesk_test::file_contents(pe);
  ASSERT_TRUE(print_file_identity_ext(long_ext.c_str(), buf, sizeof buf, types, packers, out, ","));
  EXPECT_EQ(out.str(), columns({{"PE; MZ image", 15}, {"verylo...", 10}, {"Short pack", 30}, {long_ext, 0}}, ","));

  // The type is matched over the bytes read only: a short file leaves the
  // rest of the buffer out of it.
  const std::string tiny = dir + "/tiny.bin";
  std::ofstream(tiny) << "x";
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape.
  std::memcpy(buf + 8,
              "\x7f"
              "ELF",
              4);
  out.str("");
  ASSERT_TRUE(print_file_identity(tiny.c_str(), buf, sizeof buf, types, packers, out, sep));
  EXPECT_EQ(out.str().substr(0, 3), "unk");
}

}  // namespace
