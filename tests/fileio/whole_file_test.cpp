/*
 * Checks the file helpers end to end: small files with known bytes are written into temporary
 * directories, read, copied or scanned, and the results compared with bytes worked out by hand or
 * kept in memory. Chunk and line scans report through plain callback functions, which store what
 * they receive in global vectors, so those vectors must be emptied before each scan and read after
 * it. The copy tests also cover offsets beyond 32 bits, refused targets and progress output.
 * Helpers for the scans and copies sit in the second unnamed namespace.
 */
#include "fileio/whole_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/test_guard.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_support.h"

namespace {

std::string make_file(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::string path = dir + "/" + name;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes it, so
  // the file is complete before its path is returned. Opening it this way also truncates an
  // earlier file of the same name.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace

TEST(WholeFile, ReadsTheHeadUpToTheMaximum) {
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  // The explicit length 10 keeps the zero byte in the middle from ending the string. The literal
  // is split because \0 followed by 56 would be read as one octal escape.
  std::string ten = make_file(dir, "ten",
                              std::string("0123\0"
                                          "56789",
                                          10));
  std::string empty = make_file(dir, "empty", "");
  // The maximum cuts rather than refuses: 4 of the ten bytes gives "0123" and success. A maximum
  // of 0, an empty file, an empty path and a missing file all count as failure.
  struct {
    std::string path;
    uint32 maximum;
    bool ok;
    std::string want;
  } cases[] = {
      {ten, 16, true,
       std::string("0123\0"
                   "56789",
                   10)},
      {ten, 4, true, "0123"},
      {ten, 0, false, ""},
      {empty, 16, false, ""},
      {"", 16, false, ""},
      {dir + "/missing", 16, false, ""},
  };
  for (const auto& c : cases) {
    // Both outputs start with old contents, so the comparisons below also prove that a failed read
    // leaves them empty.
    byte_array bytes{1, 2, 3};
    std::string text = "stale";
    EXPECT_EQ(read_file_bytes(bytes, c.path, c.maximum), c.ok) << c.path;
    EXPECT_EQ(read_file_text(text, c.path, c.maximum), c.ok) << c.path;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.want);
    EXPECT_EQ(text, c.want);
  }
}

TEST(WholeFile, ReadingLeavesTheFileAsItWas) {
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  std::string path = make_file(dir, "keep", "abc");
  std::string text;
  ASSERT_TRUE(read_file_text(text, path, 2));
  EXPECT_EQ(text, "ab");
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "abc");
}

// ---------------------------------------------------------------- copies, walks, wipes

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "fileio/fileio.h"
#include "util/console_status.h"

namespace {

std::string pattern_bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // The product alone repeats every 256 bytes; i >> 9 adds one more per 512-byte block, so data
  // shifted by one block no longer matches. With seed 2, byte 0 is 14 and byte 512 is 15.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return s;
}

struct chunk_call {
  std::string data;
  uint32 overlap;
  ulong64 offset;
};
std::vector<chunk_call> g_chunks;

// Copies the bytes out, so the later comparison does not depend on the scan's buffer. Returning 0
// lets the scan go on to the next chunk.
int record_chunk(uni::fileio&, int, const byte* data, uint32 count, uint32 overlap, ulong64 offset) {
  g_chunks.push_back({std::string(reinterpret_cast<const char*>(data), count), overlap, offset});
  return 0;
}

// A new empty file at path, read and written.
void make_target(uni::fileio& file, const std::string& path) {
  // ASSERT_TRUE needs a void function and returns from this helper only, not from the calling
  // test.
  std::string why;
  ASSERT_TRUE(file.create_new(path, nesk_test::any_place(), path, why)) << path << ": " << why;
}

std::vector<std::string> g_lines;
std::vector<ulong64> g_line_offsets;

// Takes the first count entries, not the vector's whole size. It stores one offset per call, so
// the length of g_line_offsets is the number of batches delivered.
int record_lines(uni::fileio&, int, std::vector<std::string>* lines, size_t count, ulong64 offset) {
  for (size_t i = 0; i < count; ++i) g_lines.push_back((*lines)[i]);
  g_line_offsets.push_back(offset);
  return 0;
}

// Runs a line scan of the bytes as a file.
bool scan_file(const std::string& dir, const std::string& bytes, bool trim, bool skip_empty, ulong64 max_lines,
               bool boms, bool crlf = true) {
  std::string path = make_file(dir, "lines", bytes);
  uni::fileio file(path, crlf);
  g_lines.clear();
  g_line_offsets.clear();
  return file.scan_text_lines(record_lines, 0, trim, skip_empty, false, max_lines, boms);
}

}  // namespace

TEST(WholeFile, ByteOrderMarksTestAndAppendTheirTable) {
  typedef bool (*tester)(const byte*);
  typedef void (*writer)(byte_array&);
  const struct {
    tester is;
    writer put;
    byte_array mark;
  } table[] = {
      {is_bom_utf_ebcdic, append_bom_utf_ebcdic, {0xDD, 0x73, 0x66, 0x73}},
      {is_bom_utf7, append_bom_utf7, {0x2B, 0x2F, 0x76}},
      {is_bom_bocu1, append_bom_bocu1, {0xFB, 0xEE, 0x28}},
      {is_bom_scsu, append_bom_scsu, {0x0E, 0xFE, 0xFF}},
      {is_bom_ucs4_2143, append_bom_ucs4_2143, {0x00, 0x00, 0xFF, 0xFE}},
      {is_bom_utf32be, append_bom_utf32be, {0x00, 0x00, 0xFE, 0xFF}},
      {is_bom_utf16le, append_bom_utf16le, {0xFF, 0xFE}},
      {is_bom_utf16be, append_bom_utf16be, {0xFE, 0xFF}},
      {is_bom_utf8, append_bom_utf8, {0xEF, 0xBB, 0xBF}},
  };
  for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
    // A byte already in the array shows that the writers append; the mark is then compared from
    // index 1 on.
    byte_array bytes{0x41};
    table[i].put(bytes);
    EXPECT_EQ(byte_array(bytes.begin() + 1, bytes.end()), table[i].mark) << i;
    // Exactly the mark's bytes: a tester must not read past them.
    std::unique_ptr<byte[]> exact(new byte[table[i].mark.size()]);
    std::copy(table[i].mark.begin(), table[i].mark.end(), exact.get());
    EXPECT_TRUE(table[i].is(exact.get())) << i;
    // Flipping the lowest bit of the last byte leaves the rest of the mark intact, so a tester
    // that skips its final byte fails here.
    exact[table[i].mark.size() - 1] ^= 1;
    EXPECT_FALSE(table[i].is(exact.get())) << i;
    EXPECT_FALSE(table[i].is(nullptr)) << i;
  }
  // The UTF-32LE mark begins with the UTF-16LE one, and the two-byte tester accepts it. Code that
  // must tell them apart has to look at the longer mark first.
  const byte utf32le[] = {0xFF, 0xFE, 0x00, 0x00};
  EXPECT_TRUE(is_bom_utf16le(utf32le));
}

TEST(WholeFile, RangeCopiesOfASparseFileEqualTheSource) {
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  const std::string src = dir + "/sparse";
  // Both values exceed 32 bits. An offset cut to 32 bits would land at 512 MiB, inside the hole,
  // and read zeros instead of the pattern.
  const ulong64 size = 5ull << 30, at = 4608ull << 20;  // 5 GiB, 4.5 GiB
  const std::string middle = pattern_bytes(1 << 20, 2);
  {
    int fd = ::open(src.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    // Data across the start of the range, the rest a hole.
    ASSERT_EQ(::pwrite(fd, middle.data(), middle.size(), static_cast<off_t>(at - 1000)),
              static_cast<ssize_t>(middle.size()));
    ::close(fd);
  }
  uni::fileio source(src, true);
  uni::fileio target;
  make_target(target, dir + "/range");
  // Pieces of 0x30000 bytes do not divide 1 MiB evenly: five full ones leave a last piece of 65536
  // bytes.
  ASSERT_TRUE(source.copy_range_to(target, at, 1 << 20, 0, 0x30000, false));
  target.close();
  std::string out;
  // cmp skips to the range in the source and to 0 in the copy, and stops after 1 MiB; the size
  // check that follows catches extra bytes at the end.
  EXPECT_EQ(nesk_test::run_capture({"cmp", "-n", "1048576", "-i", std::to_string(at) + ":0", src, dir + "/range"}, out),
            0)
      << out;
  EXPECT_EQ(nesk_test::file_contents(dir + "/range").size(), 1u << 20);

  // The dump of the same range.
  std::ostringstream stream;
  ASSERT_TRUE(source.dump_range_to_stream(stream, at, 1 << 20, 0, false));
  EXPECT_EQ(stream.str(), nesk_test::file_contents(dir + "/range"));

  // A range that runs past the end is cut there; one that starts past it is refused.
  uni::fileio tail;
  make_target(tail, dir + "/tail");
  // Only ten bytes remain from this start, and the 5 puts them after five zero bytes in the new
  // file, hence a length of 15.
  ASSERT_TRUE(source.copy_range_to(tail, size - 10, 100, 5, 0, false));
  tail.close();
  EXPECT_EQ(nesk_test::file_contents(dir + "/tail"), std::string(15, '\0'));
  uni::fileio never;
  make_target(never, dir + "/never");
  EXPECT_FALSE(source.copy_range_to(never, size + 1, 10, 0, 0, false));
  EXPECT_FALSE(source.copy_range_to(never, 0, 0, 0, 0, false));
  ::unlink(src.c_str());
}

TEST(WholeFile, RangeCopiesEndWithFalseOnAShortReadOrARefusedWrite) {
  // /proc files report a size they do not have: the read comes back empty
  // before the range is done, which must end the copy, not spin.
  uni::fileio proc(std::string("/proc/self/status"), true);
  ASSERT_TRUE(proc.is_open());
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  uni::fileio target;
  make_target(target, dir + "/t");
  EXPECT_FALSE(proc.copy_range_to(target, 0, 0x40000, 0, 0x1000, false));
  std::ostringstream stream;
  EXPECT_FALSE(proc.dump_range_to_stream(stream, 0, 0x40000, 0x1000, false));

  std::string src = make_file(dir, "src", pattern_bytes(5000, 3));
  uni::fileio source(src, true);
  // A target opened for reading takes no write.
  std::string other = make_file(dir, "other", "kept");
  uni::fileio read_only(other, true);
  ASSERT_TRUE(read_only.is_open());
  EXPECT_FALSE(source.copy_range_to(read_only, 0, 5000, 0, 0, false));
  EXPECT_EQ(nesk_test::file_contents(other), "kept");
  std::ostringstream bad;
  // A stream with badbit set drops what is written to it, so the dump has to notice the stream's
  // state to return false.
  bad.setstate(std::ios::badbit);
  EXPECT_FALSE(source.dump_range_to_stream(bad, 0, 5000, 0, false));
}

TEST(WholeFile, RangeCopyProgressLinesComeBeforeTheFirstPieceThenEvery31st) {
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  std::string src = make_file(dir, "src", pattern_bytes(64 * 100, 4));
  uni::fileio source(src, true);
  uni::fileio target;
  make_target(target, dir + "/t");
  std::string text;
  {
    nesk_test::console_capture capture;
    // 6400 bytes in pieces of 64 make each piece one percent, so the line before piece 31 reads
    // 31.00.
    ASSERT_TRUE(source.copy_range_to(target, 0, 64 * 100, 0, 64, true));  // 100 pieces
    text = capture.take_err();
  }
  size_t count = 0;
  for (size_t at = text.find("percent done"); at != std::string::npos; at = text.find("percent done", at + 1)) ++count;
  EXPECT_EQ(count, 4u) << text;  // pieces 0, 31, 62, 93
  EXPECT_NE(text.find("percent done 0.00"), std::string::npos);
  EXPECT_NE(text.find("percent done 31.00"), std::string::npos);
}

TEST(WholeFile, ChunksOverlapAndTheLastIsCut) {
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  std::string path = make_file(dir, "ten", "0123456789");
  // Each start advances by length minus overlap: 4 and 1 give 0, 3, 6, 9, and the last chunk
  // reports overlap 0. An overlap not below the length, as in 3 and 5, counts as 0. Starting
  // exactly at the end succeeds without a call.
  const struct {
    uint32 length, overlap;
    ulong64 start;
    std::vector<std::string> data;
    std::vector<uint32> overlaps;
    std::vector<ulong64> offsets;
  } cases[] = {
      {4, 1, 0, {"0123", "3456", "6789", "9"}, {1, 1, 1, 0}, {0, 3, 6, 9}},
      {4, 0, 0, {"0123", "4567", "89"}, {0, 0, 0}, {0, 4, 8}},
      {16, 3, 0, {"0123456789"}, {0}, {0}},
      {3, 5, 2, {"234", "567", "89"}, {0, 0, 0}, {2, 5, 8}},
      {4, 1, 10, {}, {}, {}},
  };
  for (const auto& c : cases) {
    uni::fileio file(path, true);
    g_chunks.clear();
    ASSERT_TRUE(file.for_each_chunk(record_chunk, 7, c.length, c.overlap, c.start));
    ASSERT_EQ(g_chunks.size(), c.data.size()) << c.length << "/" << c.overlap;
    for (size_t i = 0; i < g_chunks.size(); ++i) {
      EXPECT_EQ(g_chunks[i].data, c.data[i]);
      EXPECT_EQ(g_chunks[i].overlap, c.overlaps[i]);
      EXPECT_EQ(g_chunks[i].offset, c.offsets[i]);
    }
  }
  uni::fileio file(path, true);
  EXPECT_FALSE(file.for_each_chunk(record_chunk, 0, 0, 0, 0));
  EXPECT_FALSE(file.for_each_chunk(nullptr, 0, 4, 0, 0));
}

TEST(WholeFile, LineScansHandMarksTailsAndMaximums) {
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  // With boms set, a mark is removed and UTF-16 text arrives as UTF-8; otherwise the mark stays in
  // the first line. Reaching the maximum still returns true. Trimming strips "  b  ", but the
  // unterminated tail "rest " keeps its space.
  const struct {
    std::string bytes;
    bool trim, skip_empty, boms;
    ulong64 max;
    std::vector<std::string> lines;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "one\ntwo\n",
       false,
       false,
       true,
       ~0ull,
       {"one", "two"}},
      {"\xEF\xBB\xBF"
       "one\n",
       false,
       false,
       false,
       ~0ull,
       {"\xEF\xBB\xBF"
        "one"}},
      {"no line end at all", false, false, true, ~0ull, {"no line end at all"}},
      {"a\nb\nc\nd\ne\n", false, false, true, 3, {"a", "b", "c"}},
      {"a\r\n\n  b  \nrest ", true, true, true, ~0ull, {"a", "b", "rest "}},
      {std::string("\xFF\xFE"
                   "h\0i\0\n\0\xE4\0\n\0",
                   12),
       false,
       false,
       true,
       ~0ull,
       {"hi", "\xC3\xA4"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(scan_file(dir, c.bytes, c.trim, c.skip_empty, c.max, c.boms)) << c.bytes;
    EXPECT_EQ(g_lines, c.lines) << c.bytes;
  }
  EXPECT_FALSE(scan_file(dir, "a\n", false, false, ~0ull, true, false));  // not opened for text
}

TEST(WholeFile, LineScansJoinLinesAcrossChunks) {
  // Three chunks of 1 MiB: lines that straddle the chunk borders come whole.
  std::string dir = nesk_test::make_temp_dir("nesk_whole_");
  std::string text;
  std::vector<std::string> want;
  for (int i = 0; text.size() < (5u << 19); ++i) {
    // The number makes each line unique, so a lost, doubled or swapped line shows up, and the
    // changing padding varies the line lengths.
    std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x');
    want.push_back(line);
    text += line + "\n";
  }
  text += "last";
  want.push_back("last");
  ASSERT_TRUE(scan_file(dir, text, false, false, ~0ull, true));
  EXPECT_EQ(g_lines, want);
  // The text is just over 2.5 MiB, so it comes in three batches, the second reported at exactly 1
  // MiB, where its chunk starts.
  EXPECT_EQ(g_line_offsets.size(), 3u);
  EXPECT_EQ(g_line_offsets[1], 1u << 20);
}
