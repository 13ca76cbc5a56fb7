// FILE_STATS and STATS: statistics, searches and the word sum against
// python over files made here; reports, ranges, writes and the chunk walk.
#include "util/file_stats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_bytes.h"
#include "tests/support/test_support.h"
#include "tests/util/file_stats_oracle.h"

namespace {

using nesk_test::make_bytes;

// The temporary stream is closed at the end of its statement, so the bytes are in the file before
// the path is returned. Returning the path lets the call stand directly inside a FILE_STATS
// constructor.
std::string write_file(const std::string& path, const byte_array& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return path;
}

// 1 MiB holding every byte value 4096 times.
byte_array uniform_mib() {
  // 7 is odd, so i * 7 passes through all 256 values in each block of 256 bytes; i / 256 merely
  // shifts the block. With 4096 blocks, each value occurs 4096 times.
  byte_array out(1 << 20);
  for (size_t i = 0; i < out.size(); ++i) out[i] = byte(i * 7 + i / 256);
  return out;
}

// Each test gets its own new directory, removed with all its files afterwards. A failed assert in
// SetUp keeps the test body from running.
class FileStats : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = nesk_test::make_temp_dir("nesk_fstats_");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// A failed print is recorded without stopping the test, and whatever text was written is still
// returned for the caller's checks.
std::string report(const STATS& s) {
  std::ostringstream os;
  EXPECT_TRUE(s.print(os));
  return os.str();
}

}  // namespace

TEST_F(FileStats, StatisticsEqualPython) {
  const byte_array uniform = uniform_mib();
  std::vector<std::string> files = {
      write_file(path("one_byte"), byte_array(10000, 0x41)),
      write_file(path("uniform"), uniform),
      write_file(path("random"), make_bytes(300000, 3)),
      write_file(path("text"), make_bytes(70001, 4, 26)),
  };
  std::vector<nesk_test::python_stats> want;
  ASSERT_TRUE(nesk_test::python_file_stats(files, want));
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    // The second argument asks for the statistics at construction; without it the object only
    // knows the file.
    FILE_STATS fs(files[i], true);
    ASSERT_TRUE(fs.m_valid);
    ASSERT_TRUE(fs.m_has_stats);
    nesk_test::expect_same_stats(fs, want[i]);
    EXPECT_EQ(fs.get_mean(), fs.m_mean);
    EXPECT_EQ(fs.get_size(), 0u);  // closed after the statistics
    // A range: the second half through compute_stats.
    STATS half;
    const ulong64 size = fs.m_size;
    // The file was closed just before, so compute_stats has to open it again by itself. For the
    // odd size 70001 the range starts at 35000 and covers 35001 bytes; the bins must add up to
    // exactly that.
    ASSERT_TRUE(fs.compute_stats(size / 2, size - size / 2, half));
    ulong64 total = 0;
    for (ulong64 c : half.m_histogram) total += c;
    EXPECT_EQ(total, size - size / 2);
  }

  FILE_STATS one(files[0], true);
  // 0x41 is 65, and with a single value there is no spread, hence a deviation and an entropy of 0.
  EXPECT_EQ(one.m_mean, 65.0);
  EXPECT_EQ(one.m_stddev, 0.0);
  EXPECT_EQ(one.m_entropy, 0.0);
  EXPECT_EQ(one.m_max_count, 10000u);
  EXPECT_EQ(one.m_max_byte, 0x41u);
  EXPECT_EQ(one.m_min_count, 0u);
  EXPECT_FALSE(one.is_random());
  const std::string one_text = report(one);
  EXPECT_NE(one_text.find("num of bins empty: 255\n"), std::string::npos) << one_text;
  EXPECT_EQ(one_text.find("random'"), std::string::npos);

  FILE_STATS uni(files[1], true);
  // The mean of 0 to 255 is 127.5 and the variance is (256 * 256 - 1) / 12 = 5461.25. Entropy 1 is
  // the top of the scale, and each bin holds 0x1000 = 4096, so the range is 0.
  EXPECT_EQ(uni.m_mean, 127.5);
  EXPECT_EQ(uni.m_entropy, 1.0);
  EXPECT_TRUE(uni.is_random());
  EXPECT_EQ(report(uni),
            "mean:       127.5\n"
            "stddev:     73.9003\n"
            "variance:   5461.25\n"
            "\n"
            "entropy:    1\n"
            "all bins populated\n"
            "\n"
            "min hist:   0x01000\n"
            "max hist:   0x01000\n"
            "range:      0x00000 [ 0% ]\n"
            "\n"
            "Data considered 'random'\n");
}

TEST_F(FileStats, StatisticsOfNothingAreRefused) {
  // Statistics of no bytes: false, and no verdict from a cleared record.
  STATS empty;
  // No bytes were counted, so all 256 bins are empty and the record must not pass as random.
  EXPECT_FALSE(empty.is_random());
  EXPECT_NE(report(empty).find("num of bins empty: 256"), std::string::npos);

  const std::string p = write_file(path("shrinks"), make_bytes(20000, 5));
  FILE_STATS fs(p, true);
  ASSERT_TRUE(fs.m_has_stats);
  // The file loses its second half after the size was recorded: the
  // statistics cover the bytes read, not the bytes asked for.
  ASSERT_EQ(truncate(p.c_str(), 10000), 0);
  std::vector<nesk_test::python_stats> want;
  ASSERT_TRUE(nesk_test::python_file_stats({p}, want));
  STATS s;
  ASSERT_TRUE(fs.compute_stats(0, 20000, s));
  nesk_test::expect_same_stats(s, want[0]);
  fs.close();
  ASSERT_EQ(truncate(p.c_str(), 0), 0);
  EXPECT_FALSE(fs.compute_stats(0, 20000, s));
  // s still held the figures of 10000 bytes from the call before; a refused call must not leave a
  // verdict of random behind.
  EXPECT_FALSE(s.is_random());

  // Ranges outside the recorded size, and an empty file.
  FILE_STATS big(write_file(path("big"), make_bytes(5000, 6)), true);
  // Zero length, one byte too many, a start at the end, and a range that crosses it. In the last
  // two, offset + length wraps around to 1 and to 0, so comparing that sum with the size would let
  // them through.
  struct {
    ulong64 offset, length;
  } bad[] = {{0, 0}, {0, 5001}, {5000, 1}, {4999, 2}, {~0ull, 2}, {1, ~0ull}};
  for (const auto& r : bad) EXPECT_FALSE(big.compute_stats(r.offset, r.length, s)) << r.offset << "+" << r.length;
  // The last byte on its own is still a valid range.
  EXPECT_TRUE(big.compute_stats(4999, 1, s));
  FILE_STATS none(write_file(path("empty"), byte_array()), true);
  // An empty file can be opened and is valid, but there is nothing to compute statistics from.
  EXPECT_TRUE(none.m_valid);
  EXPECT_FALSE(none.m_has_stats);
  EXPECT_EQ(none.word_sum(), 0u);
}

TEST_F(FileStats, Histograms) {
  const byte_array uniform = uniform_mib();
  FILE_STATS fs(write_file(path("uniform"), uniform), true);
  std::ostringstream three;
  ASSERT_TRUE(fs.print_histogram(three, 3));
  std::vector<std::string> lines = nesk_test::split_lines(three.str());
  // Four heading lines and four rows: 256 / 3 gives 85 values per row, and three rows reach only
  // to 254, so value 255 needs a fourth.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Histogram");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "   bins      count     scaled graphic");
  EXPECT_EQ(lines[3], " --------   -------    --------------");
  // 85 values of 4096 per row: 0x55000, scaled by 0x55000 / 60.
  EXPECT_EQ(lines[4], "  0 -  84 [ 0x55000 ] " + std::string(60, '*'));
  // Only value 255 is counted here although the label runs to 339. Its 4096 is less than one step
  // of 0x55000 / 60, about 5802, so no star is drawn.
  EXPECT_EQ(lines[7], "255 - 339 [ 0x01000 ] ");

  std::ostringstream sixteen;
  ASSERT_TRUE(fs.print_histogram(sixteen, 16));
  lines = nesk_test::split_lines(sixteen.str());
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[4].substr(0, 9), "  0 -  15");
  EXPECT_EQ(lines[19].substr(0, 9), "240 - 255");

  // Bin counts outside 1 to 256 are refused before anything is written, not even the heading.
  for (int bins : {0, -1, 257}) {
    std::ostringstream os;
    EXPECT_FALSE(fs.print_histogram(os, bins)) << bins;
    EXPECT_EQ(os.str(), "");
  }

  // A row whose scaled count passes 100: 110 bytes of one value.
  byte_array tall(110, 9);
  tall.push_back(200);
  FILE_STATS small(write_file(path("tall"), tall), true);
  std::ostringstream os;
  ASSERT_TRUE(small.print_histogram(os, 256));
  lines = nesk_test::split_lines(os.str());
  ASSERT_EQ(lines.size(), 4u + 256u);
  // 0x6e is 110. It stays above 100 after scaling, which fits a whole-number divisor of 110 / 60 =
  // 1; the single byte 200 below still gets its one star.
  EXPECT_EQ(lines[4 + 9], "  9 -   9 [ 0x0006e ]  <-- too large to display -->");
  EXPECT_EQ(lines[4 + 200], "200 - 200 [ 0x00001 ] *");
}

// find against python's bytes.find on files of 10 KiB to 5 MiB: patterns
// across the 4096-byte windows, of 4096 bytes and more, absent ones, and
// ranges.
TEST_F(FileStats, FindEqualsPython) {
  // The pattern is the len bytes at offset at of the file itself, so it is known to occur unless
  // its last byte is flipped. start and end bound the search, and an end of -1 means the end of
  // the file.
  struct query {
    std::string file;
    ulong64 at, len;
    bool flip_last;  // a pattern that may be absent
    ulong64 start;
    long64 end;
  };
  std::vector<query> queries;
  const struct {
    const char* name;
    size_t size;
    unsigned values;
  } files[] = {{"f10k", 10 * 1024, 2}, {"f1m", 1 << 20, 256}, {"f5m", 5 << 20, 256}, {"f300k_ab", 300000, 2}};
  for (const auto& f : files) {
    // The size doubles as the seed, so the data is the same on each run. Files of only two byte
    // values give many partial matches, which exercises the search far more than random bytes
    // would.
    write_file(path(f.name), make_bytes(f.size, f.size, f.values));
    const ulong64 n = f.size;
    // The large files get the long patterns only (each miss reads them whole).
    const std::vector<ulong64> lens =
        n > 1000000 ? std::vector<ulong64>{4096, 9000} : std::vector<ulong64>{1, 3, 17, 4095, 4096, 4097, 8192, 9000};
    for (ulong64 len : lens) {
      // Places at the start, centred on the first window border, just before the first and second
      // borders, past the middle, and at the very end.
      for (ulong64 at : std::vector<ulong64>{0, 4096 - len / 2, 4093, 8190, n / 2 + 1, n - len}) {
        // For len 9000, 4096 - len / 2 wraps to a huge number and is dropped here. The test at > n
        // has to come first, or n - at would wrap as well.
        if (at > n || len > n - at) continue;
        queries.push_back({f.name, at, len, false, 0, -1});
        queries.push_back({f.name, at, len, true, 0, -1});
        // A tight range that begins up to 5 bytes early and ends exactly with the pattern, so the
        // match must be allowed to touch the end.
        queries.push_back({f.name, at, len, false, at > 5 ? at - 5 : 0, long64(at + len)});
        // Starting one byte later shuts out the known place, so the answer is a later copy or
        // none.
        queries.push_back({f.name, at, len, false, at + 1 < n ? at + 1 : n, -1});
        // The end cuts off the pattern's last byte. For at 0 and len 1 it is 0, an empty range,
        // and not the -1 that stands for the whole file.
        queries.push_back({f.name, at, len, false, 0, long64(at + len - 1)});
      }
    }
  }
  std::ostringstream list;
  for (const query& q : queries)
    list << path(q.file) << ' ' << q.at << ' ' << q.len << ' ' << q.flip_last << ' ' << q.start << ' ' << q.end << '\n';
  std::ofstream(path("queries")) << list.str();
  // Python splits each line at blanks, so the paths must not contain any. The bool was written as
  // 0 or 1, hence the comparison with '1'. bytes.find demands that the whole match lies inside
  // start and end, which is the rule find is held to.
  static const char* k_script =
      "import sys\n"
      "cache={}\n"
      "for line in open(sys.argv[1]):\n"
      "  p,at,ln,flip,start,end=line.split(); at,ln,start,end=int(at),int(ln),int(start),int(end)\n"
      "  d=cache.setdefault(p,open(p,'rb').read())\n"
      "  pat=bytearray(d[at:at+ln])\n"
      "  if flip=='1': pat[-1]^=0xff\n"
      "  if end<0: end=len(d)\n"
      "  print(d.find(bytes(pat),start,end))\n";
  std::string out;
  ASSERT_EQ(nesk_test::run_capture({"python3", "-c", k_script, path("queries")}, out), 0);
  std::vector<std::string> want = nesk_test::split_lines(out);
  // Must hold before the loop, which reads want[i] for each query.
  ASSERT_EQ(want.size(), queries.size());
  std::string last_file;
  std::unique_ptr<FILE_STATS> fs;
  std::string data;
  for (size_t i = 0; i < queries.size(); ++i) {
    const query& q = queries[i];
    // Queries of one file follow each other, so one object answers them all in turn; this also
    // shows that a search leaves nothing behind that disturbs the next one.
    if (q.file != last_file) {
      fs.reset(new FILE_STATS(path(q.file)));
      data = nesk_test::file_contents(path(q.file));
      last_file = q.file;
    }
    byte_array pattern(data.begin() + long(q.at), data.begin() + long(q.at + q.len));
    if (q.flip_last) pattern.back() ^= 0xFF;
    ulong64 result = 12345;
    const bool found = fs->find(pattern, result, q.start, q.end);
    // The result is used only after a hit; a miss is written as "-1", just as python prints it.
    const std::string got = found ? std::to_string(result) : "-1";
    ASSERT_EQ(got, want[i]) << q.file << " at " << q.at << " len " << q.len << " flip " << q.flip_last << " range "
                            << q.start << ".." << q.end;
  }
}

TEST_F(FileStats, FindRefusals) {
  FILE_STATS fs(write_file(path("f"), make_bytes(5000, 8)));
  ulong64 r = 0;
  const byte_array pat = {1};
  EXPECT_FALSE(fs.find(byte_array(), r, 0, -1));  // empty pattern
  EXPECT_FALSE(fs.find(pat, r, 5001, -1));        // start past the size
  EXPECT_FALSE(fs.find(pat, r, 0, 5001));         // end past the size
  EXPECT_FALSE(fs.find(byte_array(5001, 0), r, 0, -1));
  // A range shorter than the pattern.
  byte_array two(fs.m_size ? 2 : 0);
  // Two bytes taken from offset 100, so the pattern is certain to occur there.
  ASSERT_TRUE(fs.read(two.data(), 2, 100, false));
  // 100 to 101 holds one byte for a pattern of two; 100 to 102 holds exactly the pattern, as the
  // end is exclusive.
  EXPECT_FALSE(fs.find(two, r, 100, 101));
  EXPECT_TRUE(fs.find(two, r, 100, 102));
  EXPECT_EQ(r, 100u);
  // An end below the start searches from 0.
  EXPECT_TRUE(fs.find(two, r, 4000, 102));
  EXPECT_EQ(r, 100u);
  // Searches need a file.
  FILE_STATS mem(make_bytes(100, 1));
  EXPECT_FALSE(mem.find(pat, r, 0, -1));
  EXPECT_FALSE(mem.find_masked({pattern_byte{1, false, 0}}, r));
}

// find_masked against a python regex ('.' per wild byte, DOTALL), on data of
// four byte values where runs repeat often; first runs cannot overlap
// themselves.
TEST_F(FileStats, MaskedFindEqualsPythonRegex) {
  const byte_array data = make_bytes(200000, 21, 4);
  const std::string p = write_file(path("abcd"), data);
  // Patterns as text: '.' is a wild byte, digits are the byte values.
  const std::vector<std::string> patterns = {"0",
                                             "01",
                                             "0.1",
                                             "01..23",
                                             "012.3.0",
                                             "10.0",
                                             "0123.3210",
                                             "01....2.3",
                                             "0..........1",
                                             "0.0.0.0.0.0.0.0.0.0.1",
                                             "..01.",
                                             "2301.3.3.3.3.3.3.3.3.3.3.3"};
  std::ostringstream list;
  std::vector<std::vector<pattern_byte>> masks;
  for (const std::string& text : patterns) {
    std::vector<pattern_byte> mask;
    // The fields are value, wild and dummy. The digit's character code is turned into the byte
    // value 0 to 3 that the data is made of, so '2' becomes byte 2.
    for (char c : text) mask.push_back(c == '.' ? pattern_byte{0, true, 0} : pattern_byte{byte(c - '0'), false, 0});
    masks.push_back(mask);
    // The regex drops wild bytes before the first literal and after the last.
    size_t a = text.find_first_not_of('.'), b = text.find_last_not_of('.');
    // "..01." is written as "01": find_masked is expected to report where the first literal byte
    // stands, not where the leading wild bytes would begin.
    list << text.substr(a, b - a + 1) << '\n';
  }
  std::ofstream(path("masks")) << list.str();
  static const char* k_script =
      "import re,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "for t in open(sys.argv[2]).read().split():\n"
      "  rx=b''.join(b'.' if c=='.' else re.escape(bytes([int(c)])) for c in t)\n"
      "  m=re.search(rx,d,re.DOTALL)\n"
      "  print(m.start() if m else -1)\n";
  std::string out;
  ASSERT_EQ(nesk_test::run_capture({"python3", "-c", k_script, p, path("masks")}, out), 0);
  std::vector<std::string> want = nesk_test::split_lines(out);
  ASSERT_EQ(want.size(), patterns.size());
  FILE_STATS fs(p);
  for (size_t i = 0; i < patterns.size(); ++i) {
    ulong64 r = 0;
    const bool found = fs.find_masked(masks[i], r);
    // The regex gives the leftmost match, so a later hit of find_masked counts as wrong even where
    // the pattern fits.
    EXPECT_EQ(found ? std::to_string(r) : "-1", want[i]) << patterns[i];
  }
  // Two 'A' one byte apart; only wild bytes; nothing at all.
  FILE_STATS aa(write_file(path("aa"), byte_array{'x', 'A', 'y', 'A', 'z', 'A'}));
  ulong64 r = 99;
  ASSERT_TRUE(aa.find_masked({{'A', false, 0}, {0, true, 0}, {'A', false, 0}}, r));
  // The pattern A, wild, A fits at 1 and at 3; the first one counts.
  EXPECT_EQ(r, 1u);
  EXPECT_FALSE(aa.find_masked({{0, true, 0}, {0, true, 0}}, r));
  EXPECT_FALSE(aa.find_masked({}, r));
  // A run that would stand past the end of the file.
  EXPECT_FALSE(aa.find_masked({{'A', false, 0}, {0, true, 0}, {'A', false, 0}, {0, true, 0}, {'B', false, 0}}, r));
}

TEST_F(FileStats, MaskedFindOverOneRepeatedByte) {
  // Every byte is a candidate; they are tried one at a time.
  const std::string p = write_file(path("same"), byte_array(3 << 20, 'A'));
  FILE_STATS fs(p);
  ulong64 r = 0;
  // In 3 MiB of 'A' the first byte fits everywhere and 'B' nowhere, so the search has to try each
  // place and still come to an end.
  EXPECT_FALSE(fs.find_masked({{'A', false, 0}, {0, true, 0}, {'B', false, 0}}, r));
  EXPECT_TRUE(fs.find_masked({{'A', false, 0}, {0, true, 0}, {'A', false, 0}}, r));
  EXPECT_EQ(r, 0u);
}

TEST_F(FileStats, WordSumEqualsPython) {
  std::vector<std::string> files;
  // Besides whole words there are 200001 bytes, which leave one byte over, and 3 bytes, which do
  // not fill a single word. All entries carry ul because the list needs one common type.
  for (size_t n : {8ul, 4096ul, 65536ul + 4, 200001ul, 1ul << 20, 3ul}) {
    files.push_back(write_file(path("w" + std::to_string(n)), make_bytes(n, n + 1)));
  }
  files.push_back(write_file(path("carry"), byte_array{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}));
  // The sum of little-endian 32-bit words, where each carry out of bit 31 is added back at the
  // bottom. -len(d) % 4 is the number of zero bytes that fill the last word: 3 for a length of
  // 200001.
  static const char* k_script =
      "import sys\n"
      "for p in sys.argv[1:]:\n"
      "  d=open(p,'rb').read(); d+=bytes(-len(d)%4); s=0\n"
      "  for i in range(0,len(d),4):\n"
      "    s+=int.from_bytes(d[i:i+4],'little'); s=(s&0xffffffff)+(s>>32)\n"
      "  print(s)\n";
  std::vector<std::string> argv = {"python3", "-c", k_script};
  argv.insert(argv.end(), files.begin(), files.end());
  std::string out;
  ASSERT_EQ(nesk_test::run_capture(argv, out), 0);
  std::vector<std::string> want = nesk_test::split_lines(out);
  ASSERT_EQ(want.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    FILE_STATS fs(files[i], true);
    EXPECT_EQ(std::to_string(fs.word_sum()), want[i]) << files[i];
  }
  FILE_STATS carry(files.back(), true);
  // 0xFFFFFFFF + 2 is 0x100000001; the low word 1 plus the carry 1 gives 2.
  EXPECT_EQ(carry.word_sum(), 2u);
  // No statistics, no sum.
  FILE_STATS plain(files.back());
  EXPECT_EQ(plain.word_sum(), 0u);
}

TEST_F(FileStats, InvalidObjectsRefuseEverything) {
  std::unique_ptr<byte[]> p(new byte[4]);
  std::memset(p.get(), 7, 4);
  // The ways to get an invalid object: a null pointer, a length of 0, an empty array and a missing
  // file, the last one even with statistics asked for.
  FILE_STATS none[] = {FILE_STATS(nullptr, 4), FILE_STATS(p.get(), 0), FILE_STATS(byte_array()),
                       FILE_STATS(path("missing"), true)};
  for (FILE_STATS& fs : none) {
    byte b = 0;
    byte_array a;
    ulong64 r = 0;
    STATS s;
    std::ostringstream os;
    EXPECT_FALSE(fs.m_valid);
    EXPECT_FALSE(fs.read(&b, 1, 0, false));
    EXPECT_FALSE(fs.read_into(a, 1, 0, false));
    EXPECT_FALSE(fs.read_byte(b, 0, false));
    EXPECT_FALSE(fs.write_to_stream(os, 1, 0, false));
    EXPECT_FALSE(fs.find(byte_array{7}, r, 0, -1));
    EXPECT_FALSE(fs.compute_stats(0, 1, s));
    EXPECT_FALSE(fs.for_each_chunk([](FILE_STATS&, uint32, const byte*, int32, int32, ulong64) {}, 0, 16, 0));
    // These two have no way to signal failure, so an invalid object answers with 0.
    EXPECT_EQ(fs.word_sum(), 0u);
    EXPECT_EQ(fs.get_mean(), 0.0);
  }
}

TEST_F(FileStats, ReadsStayInsideTheRecordedSize) {
  // Bytes held in memory: served from the copy, never past it.
  std::unique_ptr<byte[]> p(new byte[10]);
  // Each byte equals its own offset, so a value read back shows where it came from.
  for (int i = 0; i < 10; ++i) p[i] = byte(i);
  FILE_STATS mem(p.get(), 10);
  ASSERT_TRUE(mem.m_valid);
  std::unique_ptr<byte[]> dest(new byte[10]);
  // The exact whole and the last byte pass; one byte beyond, a start at the end and a length of 0
  // do not. In the last case offset + len wraps around to 2, which would look like a small valid
  // range.
  struct {
    uint32 len;
    ulong64 offset;
    bool ok;
  } cases[] = {{10, 0, true}, {1, 9, true}, {2, 9, false}, {1, 10, false}, {0, 0, false}, {4, ~0ull - 1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(mem.read(dest.get(), c.len, c.offset, false), c.ok) << c.len << "@" << c.offset;
  }
  byte b = 0;
  EXPECT_TRUE(mem.read_byte(b, 9, false));
  EXPECT_EQ(b, 9);
  EXPECT_FALSE(mem.read_byte(b, 10, false));
  std::ostringstream os;
  // Length comes first, then offset: 3 bytes from offset 2.
  EXPECT_TRUE(mem.write_to_stream(os, 3, 2, false));
  EXPECT_EQ(os.str(), std::string("\2\3\4", 3));
  STATS s;
  EXPECT_FALSE(mem.compute_stats(0, 10, s));  // statistics need a file

  // The same over a file.
  const byte_array data = make_bytes(9000, 2);
  FILE_STATS fs(write_file(path("r"), data), true);
  for (const auto& c : cases) {
    // Adding 8990 moves the ten bytes to the end of the 9000-byte file, so offset 10 becomes 9000
    // and each case keeps its expected result. The huge offset is left alone so that it still
    // wraps.
    const ulong64 offset = c.offset <= 10 ? c.offset + 8990 : c.offset;
    EXPECT_EQ(fs.read(dest.get(), c.len, offset, false), c.ok) << c.len << "@" << offset;
  }
  byte_array into;
  // The last argument tells whether the file stays open after the read, and get_size shows it: the
  // real size while open, 0 once closed.
  ASSERT_TRUE(fs.read_into(into, 100, 8900, true));
  EXPECT_EQ(into, byte_array(data.end() - 100, data.end()));
  EXPECT_EQ(fs.get_size(), 9000u);  // kept open
  // 8900 + 101 is one byte past the end. The whole read is refused, not shortened to 100.
  EXPECT_FALSE(fs.read_into(into, 101, 8900, false));
  EXPECT_TRUE(fs.read_into(into, 100, 8900, false));
  EXPECT_EQ(fs.get_size(), 0u);  // closed
}

TEST_F(FileStats, ChunksCoverTheFileOnce) {
  const byte_array data = make_bytes(10000, 9);
  FILE_STATS fs(write_file(path("c"), data), true);
  struct walk {
    std::string joined;
    std::vector<ulong64> offsets;
    bool first_overlap_zero = true;
  };
  // After the first chunk each one advances by chunk - overlap: 6/3 needs 1 + 9994 / 3 rounded up,
  // which is 3333, and 3000/2999 moves a single byte at a time, which makes 7001. For 4096/4096
  // that step would be 0; the expected 3 chunks are the same as without overlap.
  struct {
    uint32 chunk, overlap;
    size_t chunks;
  } cases[] = {{4096, 0, 3}, {4096, 100, 3}, {3000, 2999, 7001}, {6, 3, 3333}, {4096, 4096, 3}, {20000, 50, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chunk << "/" << c.overlap);
    walk w;
    // The callback's user value is 32 bits: the walk state lives in a
    // static for the duration of the call.
    static walk* current = nullptr;
    // w is new in each round, so the pointer has to be set again before each walk.
    current = &w;
    ASSERT_TRUE(fs.for_each_chunk(
        [](FILE_STATS&, uint32, const byte* p, int32 len, int32 overlap, ulong64 offset) {
          // The first chunk has no predecessor whose bytes it could repeat.
          if (current->offsets.empty() && overlap != 0) current->first_overlap_zero = false;
          current->offsets.push_back(offset);
          // Skipping the repeated bytes at the front leaves each byte of the file once, so the
          // joined pieces must equal the data.
          current->joined.append(reinterpret_cast<const char*>(p) + overlap, size_t(len - overlap));
        },
        0, c.chunk, c.overlap));
    EXPECT_TRUE(w.first_overlap_zero);
    EXPECT_EQ(w.offsets.size(), c.chunks);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 10000 binary bytes.
    EXPECT_TRUE(w.joined == std::string(data.begin(), data.end()));
  }
  // A missing callback and a chunk size of 0 are both refused; with size 0 the walk could not
  // advance.
  EXPECT_FALSE(fs.for_each_chunk(nullptr, 0, 16, 0));
  EXPECT_FALSE(fs.for_each_chunk([](FILE_STATS&, uint32, const byte*, int32, int32, ulong64) {}, 0, 0, 0));
  // Bytes: one chunk of everything.
  FILE_STATS mem(data);
  // Static, because a lambda without captures can still reach it. Only a call with all the
  // expected arguments adds 1. Chunk size 16 and overlap 4 have no effect on bytes held in memory,
  // and the user value 7 is passed through.
  static int calls = 0;
  ASSERT_TRUE(
      mem.for_each_chunk([](FILE_STATS&, uint32 user, const byte*, int32 len, int32 overlap,
                            ulong64 offset) { calls += user == 7 && len == 10000 && overlap == 0 && offset == 0; },
                         7, 16, 4));
  EXPECT_EQ(calls, 1);
}

// Offsets past 4 GiB in a sparse file of 5 GiB.
TEST_F(FileStats, OffsetsPastFourGiB) {
  const std::string p = path("sparse");
  // The offset does not fit into 32 bits; cut down to them it would be 12345, where the file holds
  // only zeros.
  const ulong64 size = 5ull << 30, at = (4ull << 30) + 12345;
  {
    std::ofstream(p, std::ios::binary).flush();
    // Growing the file by truncate writes no data, so on a file system with holes the 5 GiB take
    // up almost no space.
    ASSERT_EQ(truncate(p.c_str(), off_t(size)), 0);
    // Opened for reading and writing, since a plain output stream would empty the file again. The
    // end of the block closes it, so the text is written out before FILE_STATS looks at the file.
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    f.write("needle", 6);
  }
  FILE_STATS fs(p);
  ASSERT_EQ(fs.m_size, size);
  ulong64 r = 0;
  // Starting 10000 bytes before the text spares a read of the 4 GiB in front of it.
  ASSERT_TRUE(fs.find(byte_array{'n', 'e', 'e', 'd', 'l', 'e'}, r, at - 10000, -1));
  EXPECT_EQ(r, at);
  STATS s;
  ASSERT_TRUE(fs.compute_stats(at - 2, 10, s));
  // The ten bytes are two zeros, "needle" and two more zeros: 4 zeros and 3 times 'e'.
  EXPECT_EQ(s.m_histogram[0], 4u);
  EXPECT_EQ(s.m_histogram['e'], 3u);
  byte b = 0;
  // Read forwards first and then one byte back, so the second read must go to its own offset and
  // not on from the first.
  ASSERT_TRUE(fs.read_byte(b, at + 1, false));
  EXPECT_EQ(b, 'e');
  ASSERT_TRUE(fs.read_byte(b, at, false));
  EXPECT_EQ(b, 'n');
  EXPECT_FALSE(fs.read_byte(b, size, false));
}

TEST_F(FileStats, OwnerModeAndTimes) {
  const std::string p = write_file(path("t"), byte_array{1, 2, 3});
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  struct stat st;
  // Taken before FILE_STATS reads the file, because on some mounts a read moves the access time.
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  FILE_STATS fs(p, true);
  // Mode, owner and group are kept as their low 16 bits; a user id of 65537 would show as 1.
  EXPECT_EQ(fs.m_mode, st.st_mode & 0xFFFF);
  EXPECT_EQ(fs.m_uid, st.st_uid & 0xFFFF);
  EXPECT_EQ(fs.m_gid, st.st_gid & 0xFFFF);
  ulong64 t = 0;
  ASSERT_TRUE(fs.get_modify_time(t));
  // Whole seconds are turned into units of 100 ns, 10000000 to the second, and moved by a fixed
  // offset; fractions of a second in the stat record do not count.
  EXPECT_EQ(t, ulong64(st.st_mtime) * 10000000ull + 116444736000000000ull);
  ASSERT_TRUE(fs.get_access_time(t));
  EXPECT_EQ(t, ulong64(st.st_atime) * 10000000ull + 116444736000000000ull);
  ASSERT_TRUE(fs.get_change_time(t));
  EXPECT_EQ(t, ulong64(st.st_ctime) * 10000000ull + 116444736000000000ull);

  // A copy takes the name, size, times and the three values, not the
  // histogram; it reopens the file by its name.
  FILE_STATS copy(fs);
  EXPECT_EQ(copy.m_name, p);
  EXPECT_EQ(copy.m_size, 3u);
  // The mean of 1, 2 and 3 is copied, whereas the largest count below is 0 because it belongs to
  // the histogram.
  EXPECT_EQ(copy.m_mean, 2.0);
  EXPECT_EQ(copy.m_modify_time, fs.m_modify_time);
  EXPECT_EQ(copy.m_max_count, 0u);
  byte b = 0;
  EXPECT_TRUE(copy.read_byte(b, 2, false));
  EXPECT_EQ(b, 3);
}

TEST(FileStatsText, OutputOperators) {
  std::ostringstream pat;
  // The dummy column is printed in hex without a prefix, so 0x1F appears as 1f.
  pat << std::vector<pattern_byte>{{0x4D, false, 0}, {0, true, 0x1F}};
  EXPECT_EQ(pat.str(),
            "\n"
            "    byte    wild   dummy\n"
            "    ----    ----   -----\n"
            "    0x4d   false       0\n"
            "    0x00    true      1f\n");
  std::ostringstream runs;
  // An address above 32 bits must come out in full.
  runs << std::vector<byte_run>{{0x100000000ull, 0x20}};
  EXPECT_EQ(runs.str(), "address: 0x100000000\nsize : 0x20\n\n");
  std::ostringstream arrays;
  byte_array seventeen(17, 0xAB);
  // Rows break after 16 bytes, so the 17th stands alone on the next line; each byte is followed by
  // a blank, also at the end of a row.
  arrays << std::vector<byte_array>{byte_array{1, 0x2F}, seventeen};
  EXPECT_EQ(
      arrays.str(), "01 2f \n" + [] {
        std::string s;
        for (int i = 0; i < 16; ++i) s += "ab ";
        return s + "\nab \n";
      }());
  std::ostringstream entries;
  // Address and offset are printed in decimal here, the offset with its sign, and the flag as 0 or
  // 1.
  entries << std::vector<address_offset_entry>{{16, -2, true}};
  EXPECT_EQ(entries.str(), "address: 16\noffset : -2\ndead?  : 1\n\n");
}
