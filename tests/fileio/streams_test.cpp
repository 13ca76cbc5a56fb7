/*
 * Checks that bytes put into the output streams arrive whole and in order, and that the read
 * stream opens a path given as 16-bit units, wide text or bytes. fileio_output collects bytes and
 * passes them to its fileio when the buffer fills, on a flush and on destruction, so the size is
 * read between those points. The stdout test swaps descriptor 1 for the whole process while it
 * writes.
 */
#include "fileio/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fileio/fileio.h"
#include "tests/support/test_guard.h"
#include "tests/support/test_support.h"

TEST(FileioOutput, OneAppendPerFullBufferAndFlushWrites) {
  // This object is declared outside the block because the stream still writes to it on
  // destruction. 0x3FFFF + 1 bytes fill the buffer, 4 more go out with the flush and the last 3
  // when the block ends, 0x40007 in all.
  uni::fileio m(byte_array(), true);
  {
    uni::fileio_output out(&m, 0x40000);
    ASSERT_TRUE(out.attached());
    std::string chunk(0x3FFFF, 'a');
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    EXPECT_EQ(m.cached_size(), 0u);        // still buffered
    out.put('b');                          // the byte that fills the buffer
    EXPECT_EQ(m.cached_size(), 0x40000u);  // one append of the whole buffer
    EXPECT_EQ(m.memory_buffer().back(), 'b');
    out << "rest";
    EXPECT_EQ(m.cached_size(), 0x40000u);
    out.flush();  // flushing the stream writes what it buffers
    EXPECT_TRUE(out.good());
    EXPECT_EQ(m.cached_size(), 0x40004u);
    out << "end";
  }
  EXPECT_EQ(m.cached_size(), 0x40007u);  // destruction writes the rest
}

TEST(FileioOutput, ThroughTheFileObject) {
  std::string d = nesk_test::make_temp_dir("nesk_streams_");
  std::string p = d + "/out.txt";
  uni::fileio f;
  std::string why;
  ASSERT_TRUE(f.create_new(p, nesk_test::any_place(), p, why)) << why;
  std::ostream* os = f.get_output_stream();
  ASSERT_NE(os, nullptr);
  *os << "hello " << 42;
  f.close();  // the stream's buffer reaches the file
  std::ifstream in(p);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "hello 42");

  uni::fileio closed;
  EXPECT_EQ(closed.get_output_stream(), nullptr);
  uni::fileio_output dead(&closed, 16);
  EXPECT_FALSE(dead.attached());
  dead << "x";
  EXPECT_TRUE(dead.fail());
  EXPECT_FALSE(closed.is_open());
}

TEST(FileioStats, SumOfBytes) {
  uni::fileio_stats stats;
  std::ostream* os = stats.get_stream();
  ASSERT_NE(os, nullptr);
  os->put(1).put(2).put(3);
  os->flush();
  EXPECT_EQ(stats.byte_sum(), 6u);
  *os << "\xff";
  // Nothing flushes the last byte first, so closing has to count it. 0xFF must add 255, where a
  // signed char would take 1 away.
  stats.close_stream();
  EXPECT_EQ(stats.byte_sum(), 6u + 255u);
  EXPECT_FALSE(stats.add_bytes(nullptr, 3));
  EXPECT_FALSE(stats.add_bytes("a", 0));
}

TEST(StdoutStream, PartialWritesThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  // The flag belongs to the open pipe end, so descriptor 1 has it too after dup2.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);  // full pipe: partial writes and EAGAIN
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);

  std::string got;
  std::thread reader([&] {
    char buf[1000];
    for (;;) {
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  });
  // Text already waiting in stdio goes to the real stdout first, or it could end up in the pipe.
  fflush(stdout);
  int saved = dup(1);
  ASSERT_GE(dup2(fds[1], 1), 0);
  bool ok;
  {
    uni::stdout_stream out(false);
    ok = out.write_text(data);
  }
  // Both copies of the write end, descriptor 1 and fds[1], must go before the join, because the
  // reader waits for end of file.
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(ok);
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);

  uni::stdout_stream s(false);
  EXPECT_FALSE(s.write(nullptr, 3));
  EXPECT_FALSE(s.write_bytes(byte_array()));
}

TEST(FileStreams, ReadStreamsTakeEveryPathForm) {
  std::string d = nesk_test::make_temp_dir("nesk_streams_");
  std::wstring wpath = std::wstring(d.begin(), d.end()) + L"/w\u00e9.txt";
  ASSERT_TRUE(nesk_test::write_file(d + "/w\xc3\xa9.txt", "wide"));

  std::vector<ushort16> u16;
  for (wchar_t c : wpath) u16.push_back(static_cast<ushort16>(c));
  uni::ifstream in(u16);
  ASSERT_TRUE(in.is_open());
  std::string text;
  in >> text;
  EXPECT_EQ(text, "wide");
  uni::ifstream in_wide(wpath);
  ASSERT_TRUE(in_wide.is_open());
  in_wide >> text;
  EXPECT_EQ(text, "wide");

  std::string bpath = d + "/b.txt";
  ASSERT_TRUE(nesk_test::write_file(bpath, "bytes"));
  uni::ifstream in2(byte_array(bpath.begin(), bpath.end()));
  in2 >> text;
  EXPECT_EQ(text, "bytes");
}
