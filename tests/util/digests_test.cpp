// Digests and checksums against the system's own tools: md5sum, sha1sum,
// sha256sum and python's zlib, over files made here from a fixed generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/test_bytes.h"
#include "tests/support/test_support.h"
#include "util/byte_array.h"
#include "util/digests.h"
#include "util/hex_text.h"

namespace {

using nesk_test::make_bytes;

// Lower-case hex, the form in which the command-line tools print their digests, so the strings
// compare directly.
std::string hex(const byte* p, size_t n) {
  std::string s;
  bytes_to_hex_joined(s, p, n, "", false);
  return s;
}

std::string write_file(const std::string& dir, const std::string& name, const byte_array& data) {
  std::string path = dir + "/" + name;
  // The stream is a temporary that is destroyed at the end of this statement. That flushes and
  // closes the file, so a tool can read it as soon as the path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return path;
}

// First word of a tool's output for the file.
std::string tool_digest(const std::string& tool, const std::string& path) {
  std::string out;
  EXPECT_EQ(nesk_test::run_capture({tool, path}, out), 0) << tool;
  // The tools print the digest, blanks and then the path; everything from the first blank on is
  // dropped.
  return out.substr(0, out.find(' '));
}

// "crc adler" of python's zlib for the file, as decimal numbers.
void zlib_values(const std::string& path, uint32& crc, uint32& adler) {
  std::string out;
  // ASSERT macros return from the enclosing function, which must therefore be void. That is why
  // the two values come back through references. A failure here ends only this helper, not the
  // test that called it.
  ASSERT_EQ(nesk_test::run_capture({"python3", "-c",
                                    "import sys,zlib;d=open(sys.argv[1],'rb').read();"
                                    "print(zlib.crc32(d),zlib.adler32(d))",
                                    path},
                                   out),
            0);
  std::istringstream in(out);
  in >> crc >> adler;
}

}  // namespace

TEST(Digests, KnownVectorsAndEmptyMessage) {
  const char* abc = "abc";
  byte d16[16], d20[20], d32[32];
  ASSERT_TRUE(md5_buffer(abc, 3, d16));
  EXPECT_EQ(hex(d16, 16), "900150983cd24fb0d6963f7d28e17f72");
  ASSERT_TRUE(sha1_buffer(abc, 3, d20));
  EXPECT_EQ(hex(d20, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  ASSERT_TRUE(sha256_buffer(abc, 3, d32));
  EXPECT_EQ(hex(d32, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // One-shots refuse empty input and leave the digest alone.
  std::memset(d16, 0xAA, 16);
  std::memset(d20, 0xAA, 20);
  std::memset(d32, 0xAA, 32);
  EXPECT_FALSE(md5_buffer(abc, 0, d16));
  EXPECT_FALSE(sha1_buffer(abc, 0, d20));
  EXPECT_FALSE(sha256_buffer(nullptr, 3, d32));
  // Two bytes of each buffer are enough to show that the 0xAA fill survived the refused calls.
  EXPECT_EQ(hex(d16, 2) + hex(d20, 2) + hex(d32, 2), "aaaaaaaaaaaa");

  // The empty message through the streaming form.
  md5_ctx m;
  ASSERT_TRUE(md5_init(&m));
  ASSERT_TRUE(md5_final(d16, &m));
  EXPECT_EQ(hex(d16, 16), "d41d8cd98f00b204e9800998ecf8427e");
  sha1_ctx s1;
  ASSERT_TRUE(sha1_init(&s1));
  ASSERT_TRUE(sha1_final(d20, &s1));
  EXPECT_EQ(hex(d20, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  sha256_ctx s2;
  sha256_init(&s2);
  // The context comes first here, while md5_final and sha1_final take the digest first.
  ASSERT_TRUE(sha256_final(&s2, d32));
  EXPECT_EQ(hex(d32, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // md5_final leaves the context ready for the next message.
  ASSERT_TRUE(md5_update(&m, "x", 1));
  ASSERT_TRUE(md5_update(&m, "abc", 3));
  ASSERT_TRUE(md5_final(d16, &m));
  // The message before was "xabc". If any of its state were left over, this digest would differ
  // from the known one for "abc".
  ASSERT_TRUE(md5_update(&m, abc, 3));
  ASSERT_TRUE(md5_final(d16, &m));
  EXPECT_EQ(hex(d16, 16), "900150983cd24fb0d6963f7d28e17f72");

  // Null contexts are refused everywhere.
  EXPECT_FALSE(md5_init(nullptr));
  EXPECT_FALSE(md5_update(nullptr, abc, 3));
  EXPECT_FALSE(sha1_update(nullptr, abc, 3));
  EXPECT_FALSE(sha256_update(nullptr, abc, 3));
  EXPECT_FALSE(sha256_final(nullptr, d32));
  EXPECT_FALSE(crc32_update(nullptr, abc, 3));
  // There is no error flag in this call; a null context simply reads as 0.
  EXPECT_EQ(crc32_result(nullptr), 0u);
  EXPECT_FALSE(adler32_init(nullptr));
}

// Feeding the same data in random pieces gives the one-shot digest, through
// libcrypto and through the compression functions here (the path taken when
// libcrypto does not provide the algorithm, forced by releasing its context
// once the message has started). Pieces of 1 to 300 bytes exercise the
// partial-block buffering; pieces of up to 5000 bytes span whole blocks.
TEST(Digests, RandomChunkingEqualsOneShotOnBothPaths) {
  byte_array data = make_bytes(40000, 7);
  byte a16[16], a20[20], a32[32];
  // The one-shot digests of the whole buffer are the reference for both paths and all the piece
  // sizes below.
  ASSERT_TRUE(md5_buffer(data.data(), uint32(data.size()), a16));
  ASSERT_TRUE(sha1_buffer(data.data(), int32(data.size()), a20));
  ASSERT_TRUE(sha256_buffer(data.data(), int32(data.size()), a32));
  const uint32 crc = crc32_buffer(data.data(), int32(data.size()));
  const uint32 adler = adler32_buffer(data.data(), data.size());
  // The fixed seed makes the piece sizes repeat from run to run, so the round named in a failure
  // can be reproduced.
  std::mt19937 rng(42);
  for (bool libcrypto : {true, false}) {
    for (uint32 max_piece : {300u, 5000u}) {
      for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(testing::Message() << "libcrypto " << libcrypto << " pieces " << max_piece << " round " << round);
        md5_ctx m;
        sha1_ctx s1;
        sha256_ctx s2;
        crc32_ctx c;
        adler32_ctx a;
        md5_init(&m);
        sha1_init(&s1);
        sha256_init(&s2);
        // crc32_table is the starting call for a checksum context, the counterpart of the init
        // calls around it.
        crc32_table(&c);
        adler32_init(&a);
        // This machine's libcrypto provides all three.
        ASSERT_TRUE(m.m_evp.active() && s1.m_evp.active() && s2.m_evp.active());
        // The contexts are released after init, which made them active, and before the first
        // update, so all the data passes through the compression functions here.
        if (!libcrypto) {
          m.m_evp.release();
          s1.m_evp.release();
          s2.m_evp.release();
        }
        size_t pos = 0;
        while (pos < data.size()) {
          // A piece has from 1 to max_piece bytes, cut to what is left. It is never empty, so the
          // loop always advances, and adler32_update, which refuses empty chunks, is never given
          // one.
          size_t n = std::min<size_t>(data.size() - pos, 1 + rng() % max_piece);
          ASSERT_TRUE(md5_update(&m, data.data() + pos, uint32(n)));
          ASSERT_TRUE(sha1_update(&s1, data.data() + pos, uint32(n)));
          ASSERT_TRUE(sha256_update(&s2, data.data() + pos, int32(n)));
          // The checksums have no libcrypto path; they take the same pieces so that their results
          // can be compared with the one-shot values too.
          crc32_update(&c, data.data() + pos, int32(n));
          adler32_update(&a, data.data() + pos, int32(n));
          pos += n;
        }
        byte b16[16], b20[20], b32[32];
        ASSERT_TRUE(md5_final(b16, &m));
        ASSERT_TRUE(sha1_final(b20, &s1));
        ASSERT_TRUE(sha256_final(&s2, b32));
        EXPECT_EQ(hex(b16, 16), hex(a16, 16));
        EXPECT_EQ(hex(b20, 20), hex(a20, 20));
        EXPECT_EQ(hex(b32, 32), hex(a32, 32));
        // These are compared as numbers, since the checksum results are plain 32-bit values and
        // not byte arrays.
        EXPECT_EQ(crc32_result(&c), crc);
        EXPECT_EQ(adler32_result(&a), adler);
      }
    }
  }
}

// The compression functions here on the standard vectors, the empty message
// and message lengths either side of the padding boundary (55, 56, 63, 64
// bytes), against libcrypto's digests of the same bytes.
TEST(Digests, BuiltInPathMatchesLibcrypto) {
  const byte_array data = make_bytes(130, 5);
  // Padding adds one marker byte and an 8-byte length. 55 + 9 = 64 just fills one block, while 56
  // spills into a second; 119 and 120 repeat this one block later, since 119 + 9 = 128.
  for (uint32 len : {0u, 1u, 3u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 130u}) {
    SCOPED_TRACE(len);
    byte want16[16], want20[20], want32[32], got16[16], got20[20], got32[32];
    md5_ctx m;
    sha1_ctx s1;
    sha256_ctx s2;
    md5_init(&m);
    sha1_init(&s1);
    sha256_init(&s2);
    // Length 0 goes straight from init to final, which gives the digest of the empty message.
    if (len) {
      md5_update(&m, data.data(), len);
      sha1_update(&s1, data.data(), len);
      sha256_update(&s2, data.data(), int32(len));
    }
    ASSERT_TRUE(md5_final(want16, &m));  // restarts the context through libcrypto
    ASSERT_TRUE(sha1_final(want20, &s1));
    ASSERT_TRUE(sha256_final(&s2, want32));

    // Only the MD5 context can be released without a new init, because md5_final restarted it. The
    // other two are initialised again first.
    m.m_evp.release();
    sha1_init(&s1);
    s1.m_evp.release();
    sha256_init(&s2);
    s2.m_evp.release();
    // The same bytes go in again in one piece, so any difference between the digests comes from
    // the path and not from the data.
    if (len) {
      ASSERT_TRUE(md5_update(&m, data.data(), len));
      ASSERT_TRUE(sha1_update(&s1, data.data(), len));
      ASSERT_TRUE(sha256_update(&s2, data.data(), int32(len)));
    }
    ASSERT_TRUE(md5_final(got16, &m));
    ASSERT_TRUE(sha1_final(got20, &s1));
    ASSERT_TRUE(sha256_final(&s2, got32));
    EXPECT_EQ(hex(got16, 16), hex(want16, 16));
    EXPECT_EQ(hex(got20, 20), hex(want20, 20));
    EXPECT_EQ(hex(got32, 32), hex(want32, 32));
  }
}

TEST(Checksums, CheckValuesTextAndEdges) {
  crc32_ctx c;
  ASSERT_TRUE(crc32_table(&c));
  ASSERT_TRUE(crc32_update(&c, "123456789", 9));
  // 0xcbf43926 is the standard CRC-32 check value for the digits 1 to 9. Reading the result also
  // fills m_text, which the next line depends on.
  EXPECT_EQ(crc32_result(&c), 0xcbf43926u);
  EXPECT_EQ(c.m_text, "0xcbf43926");
  EXPECT_EQ(crc32_buffer("123456789", 9), 0xcbf43926u);
  EXPECT_TRUE(crc32_update(&c, "x", 0));  // an empty chunk is no change
  EXPECT_EQ(crc32_result(&c), 0xcbf43926u);
  // With no second piece, or a negative length, the first value comes back unchanged.
  // adler32_combine treats a negative length differently, as checked further down.
  EXPECT_EQ(crc32_combine(0x1234, 0x5678, 0), 0x1234u);
  EXPECT_EQ(crc32_combine(0x1234, 0x5678, -3), 0x1234u);

  adler32_ctx a;
  // A new context holds 0, not the Adler-32 starting value of 1, so adler32_init has to come
  // before the first update.
  EXPECT_EQ(a.m_value, 0u);
  ASSERT_TRUE(adler32_init(&a));
  // Unlike crc32_update, this one reports an empty chunk as a failure.
  EXPECT_FALSE(adler32_update(&a, "x", 0));
  ASSERT_TRUE(adler32_update(&a, "Wikipedia", 9));
  // The low half is 1 plus the sum of the nine letters: 1 + 919 = 920 = 0x398.
  EXPECT_EQ(adler32_result(&a), 0x11E60398u);
  EXPECT_EQ(a.m_text, "0x11e60398");
  // Setting the value by hand shows that the text is rebuilt at each adler32_result call and
  // padded with zeros to eight digits.
  a.m_value = 0x1A2B;
  adler32_result(&a);
  EXPECT_EQ(a.m_text, "0x00001a2b");
  // Empty input gives 1, the Adler-32 value of no data.
  EXPECT_EQ(adler32_buffer("x", 0), 1u);
  // A negative length is answered with all bits set.
  EXPECT_EQ(adler32_combine(1, 1, -1), 0xFFFFFFFFu);

  // Null data returns the length itself, which is also the starting value of the hash in the
  // reference script below.
  EXPECT_EQ(hash32_bytes(nullptr, 5), 5u);
  EXPECT_EQ(hash32_bytes("abc", 0), 0u);
  // The top bit wraps round to bit 0 and the old bit 0 moves to bit 1, giving 3.
  EXPECT_EQ(rotate_left32(0x80000001u, 1), 3u);
  // A count of 32 needs care, since shifting a 32-bit value by 32 is undefined in C++. It has to
  // act like a count of 0.
  EXPECT_EQ(rotate_left32(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(rotate_left32(0x12345678u, 0), 0x12345678u);
}

// The fast hash against a direct transcription of its published construction.
TEST(Checksums, Hash32MatchesReference) {
  byte_array data = make_bytes(23, 3);
  std::string args;
  std::vector<uint32> ours;
  // Lengths 1 to 23 cover each remainder modulo 4 several times, and so each tail branch of the
  // hash as well as its loop over four-byte groups.
  for (uint32 n = 1; n <= 23; n += 1) {
    ours.push_back(hash32_bytes(data.data(), n));
    args += std::to_string(n) + " ";
  }
  std::string bytes_arg = hex(data.data(), data.size());
  // Python integers do not wrap, so the script masks with M after additions and left shifts to
  // imitate 32-bit arithmetic. The bytes are read as unsigned, two at a time with the lower one
  // first.
  const char* script =
      "import sys\n"
      "M=0xffffffff\n"
      "def h(d):\n"
      " n=len(d);r=n&3;x=n;i=0\n"
      " for _ in range(n>>2):\n"
      "  x=(x+(d[i]|d[i+1]<<8))&M;t=(((d[i+2]|d[i+3]<<8)<<11)^x)&M;x=((x<<16)^t)&M;x=(x+(x>>11))&M;i+=4\n"
      " if r==3:\n"
      "  x=(x+(d[i]|d[i+1]<<8))&M;x^=(x<<16)&M;x^=(d[i+2]<<18)&M;x=(x+(x>>11))&M\n"
      " elif r==2:\n"
      "  x=(x+(d[i]|d[i+1]<<8))&M;x^=(x<<11)&M;x=(x+(x>>17))&M\n"
      " elif r==1:\n"
      "  x=(x+d[i])&M;x^=(x<<10)&M;x=(x+(x>>1))&M\n"
      " x^=(x<<3)&M;x=(x+(x>>5))&M;x^=(x<<4)&M;x=(x+(x>>17))&M;x^=(x<<25)&M;x=(x+(x>>6))&M\n"
      " return x\n"
      "d=bytes.fromhex(sys.argv[1])\n"
      "print(' '.join(str(h(d[:n])) for n in range(1,len(d)+1)))\n";
  std::string out;
  // The data travels as hex on the command line, and the script prints one hash for each prefix,
  // shortest first, in the order of ours.
  ASSERT_EQ(nesk_test::run_capture({"python3", "-c", script, bytes_arg}, out), 0);
  std::istringstream in(out);
  for (uint32 v : ours) {
    // If the script printed too few numbers, ref would stay 0 and the comparison would fail.
    uint32 ref = 0;
    in >> ref;
    EXPECT_EQ(v, ref);
  }
}

// Combining the values of two pieces equals the value of the whole, on
// random split points (both pieces may be empty).
TEST(Checksums, CombineEqualsConcatenation) {
  // 300000 bytes is more than 65521, the Adler-32 modulus, so combining also meets second pieces
  // longer than the modulus.
  byte_array data = make_bytes(300000, 11);
  const uint32 crc_all = crc32_buffer(data.data(), int32(data.size()));
  const uint32 adler_all = adler32_buffer(data.data(), data.size());
  std::mt19937 rng(1234);
  // The fixed splits put an empty piece or a single byte at either end. The random ones are taken
  // modulo the size plus 1, so the very end is possible there too.
  std::vector<size_t> splits = {0, 1, data.size() - 1, data.size()};
  for (int i = 0; i < 40; ++i) splits.push_back(rng() % (data.size() + 1));
  for (size_t split : splits) {
    const byte* p = data.data();
    const size_t n2 = data.size() - split;
    uint32 crc1 = crc32_buffer(p, int32(split)), crc2 = crc32_buffer(p + split, int32(n2));
    // The length passed is that of the second piece, because the first value has to be carried
    // forward over that many bytes.
    EXPECT_EQ(crc32_combine(crc1, crc2, long64(n2)), crc_all) << split;
    uint32 ad1 = adler32_buffer(p, split), ad2 = adler32_buffer(p + split, n2);
    EXPECT_EQ(adler32_combine(ad1, ad2, long64(n2)), adler_all) << split;
  }
}

// Whole files of sizes around the 256 KiB read piece and of many pieces,
// against the tools.
TEST(DigestFiles, MatchSystemTools) {
  const std::string dir = nesk_test::make_temp_dir("nesk_digest");
  ASSERT_FALSE(dir.empty());
  const size_t kib = 1u << 10, mib = 1u << 20;
  const size_t sizes[] = {1, 64, 256 * kib - 1, 256 * kib, 256 * kib + 1, 16 * mib + 1, 40 * mib};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    // The size is also the seed, so the files differ in content and not only in length.
    const std::string path = write_file(dir, "f.bin", make_bytes(size, size));
    byte d16[16], d20[20], d32[32];
    ASSERT_TRUE(md5_file(path, d16, false));
    EXPECT_EQ(hex(d16, 16), tool_digest("md5sum", path));
    ASSERT_TRUE(sha1_file(path, d20, false));
    EXPECT_EQ(hex(d20, 20), tool_digest("sha1sum", path));
    ASSERT_TRUE(sha256_file(path.c_str(), d32));
    EXPECT_EQ(hex(d32, 32), tool_digest("sha256sum", path));
    // crc starts at 1 while zcrc starts at 0, so the two cannot agree merely because neither was
    // written.
    uint32 crc = 1, adler = 0, zcrc = 0, zadler = 0;
    zlib_values(path, zcrc, zadler);
    ASSERT_TRUE(crc32_file(path.c_str(), &crc, false));
    EXPECT_EQ(crc, zcrc);
    ASSERT_TRUE(adler32_file(path.c_str(), &adler));
    EXPECT_EQ(adler, zadler);
    // The same name is used for each size; removing the file keeps up to 40 MiB from staying
    // behind.
    std::remove(path.c_str());
  }
}

// An empty file, a missing file and a directory (whose reads fail) give
// false: no digest is reported unless the whole file was read.
TEST(DigestFiles, RefuseEmptyMissingAndUnreadable) {
  const std::string dir = nesk_test::make_temp_dir("nesk_digest");
  const std::string empty = write_file(dir, "empty.bin", byte_array());
  const std::string missing = dir + "/missing.bin";
  for (const std::string& path : {empty, missing, dir}) {
    SCOPED_TRACE(path);
    byte d16[16], d20[20], d32[32];
    // The fill lets the check below show that a failed md5_file wrote nothing to the digest.
    std::memset(d16, 0xAA, sizeof d16);
    EXPECT_FALSE(md5_file(path, d16, false));
    EXPECT_EQ(hex(d16, 2), "aaaa");
    EXPECT_FALSE(sha1_file(path, d20, false));
    // sha256_file prints a message to standard output when it fails. It is captured here only to
    // keep it out of the test log; its text is checked at the end of this test.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sha256_file(path.c_str(), d32));
    testing::internal::GetCapturedStdout();
    // Both start at 7 because the two functions differ on failure: crc32_file sets its result to
    // 0, and adler32_file leaves it alone.
    uint32 crc = 7, adler = 7;
    EXPECT_FALSE(crc32_file(path.c_str(), &crc, false));
    EXPECT_EQ(crc, 0u);
    EXPECT_FALSE(adler32_file(path.c_str(), &adler));
    EXPECT_EQ(adler, 7u);
  }
  EXPECT_FALSE(md5_file_w(L"", nullptr, false));

  testing::internal::CaptureStdout();
  byte d32[32];
  EXPECT_FALSE(sha256_file(nullptr, d32));
  EXPECT_FALSE(sha256_file(missing.c_str(), d32));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "sha1: invalid parameters, aborting\nprob opening file " + missing + ", aborting\n");
}

TEST(DigestFiles, ProgressLineRisesToHundredAndIsErased) {
  const std::string dir = nesk_test::make_temp_dir("nesk_digest");
  // The size is 32 MiB plus 5 bytes. After 16 MiB the share done is 49.99999 percent, which prints
  // as 50.00, the halfway figure looked for below.
  const std::string path = write_file(dir, "p.bin", make_bytes((16u << 20) * 2 + 5, 1));
  testing::internal::CaptureStderr();
  uint32 crc = 0;
  ASSERT_TRUE(crc32_file(path.c_str(), &crc, true));
  const std::string err = testing::internal::GetCapturedStderr();
  // The escape sequence erases the terminal line and the carriage return goes back to its start,
  // so each report overwrites the one before.
  EXPECT_NE(err.find("\x1b[2K\r    \rpercent done 50.00\r"), std::string::npos) << err;
  EXPECT_NE(err.find("percent done 100.00\r"), std::string::npos);
  const std::string clear = "\x1b[2K\r" + std::string(27, ' ') + "\r";
  // The sizes are unsigned, so without this check a short output would make the subtraction below
  // wrap to a huge offset.
  ASSERT_GE(err.size(), clear.size());
  EXPECT_EQ(err.substr(err.size() - clear.size()), clear);
  std::remove(path.c_str());
}

TEST(DigestFiles, TimeStampLine) {
  std::ostringstream out;
  write_time_stamp_line(out, "C:\\cases\\disk.img");
  // A null path adds nothing, so the stream must still hold exactly one line.
  write_time_stamp_line(out, nullptr);
  // "[yyyy-mm-dd hh:mm:ss.xxx UTC] : disk.img "
  const std::string line = out.str();
  // One bracket, 23 characters of date and time, 8 for " UTC] : " and 9 for the file name with its
  // trailing blank. Stopping here on a mismatch also keeps the loop below from indexing past the
  // end of the shape.
  ASSERT_EQ(line.size(), 1 + 23 + 8 + 9);
  // A 0 stands for any digit, since the time changes from run to run; every other character has to
  // match exactly.
  const std::string shape = "[0000-00-00 00:00:00.000 UTC] : disk.img ";
  for (size_t i = 0; i < line.size(); ++i) {
    if (shape[i] == '0')
      EXPECT_TRUE(line[i] >= '0' && line[i] <= '9') << line;
    else
      EXPECT_EQ(line[i], shape[i]) << line;
  }
  std::ostringstream plain;
  // Forward slashes separate directories just as the backslashes above do, and only the last part
  // of the path is written.
  write_time_stamp_line(plain, "/var/x/y.txt");
  const std::string tail = " UTC] : y.txt ";
  ASSERT_GE(plain.str().size(), tail.size());
  EXPECT_EQ(plain.str().substr(plain.str().size() - tail.size()), tail);
}
