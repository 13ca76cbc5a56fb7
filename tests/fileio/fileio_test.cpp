/*
 * Exercises the file object on disk files, on memory buffers and through an output stream, along
 * with the descriptor opener and the set of held inputs. A path opened by name can only be read;
 * writing on disk needs a newly created file, which the tests get through make_new. Reads are
 * limited by a size the object remembers, and this size changes with its own successful writes or
 * with refresh_size, not when the file changes behind it. Several tests shrink, grow or limit a
 * file from outside to show where that remembered size and the real one part.
 */
#include "fileio/fileio.h"
#include "fileio/input_files.h"
#include "fileio/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/test_guard.h"
#include "tests/support/test_support.h"

namespace {

// Uses EXPECT because the fatal ASSERT macros return without a value and so do not compile in a
// function that returns one.
std::string tmpdir() {
  std::string d = nesk_test::make_temp_dir("nesk_fileio_");
  EXPECT_FALSE(d.empty());
  return d;
}

using nesk_test::write_file;

// A new file at path, read and written: the one way a file object writes to
// a file on disk.
bool make_new(uni::fileio& f, const std::string& path) {
  // A failure is recorded here with its reason and also returned, so a test can stop with
  // ASSERT_TRUE.
  std::string why;
  const bool made = f.create_new(path, nesk_test::any_place(), path, why);
  EXPECT_TRUE(made) << path << ": " << why;
  return made;
}

// The modification time of path in nanoseconds; -1 when there is none.
long long mtime_of(const std::string& path) {
  // Whole seconds would miss a rewrite that happens within the second in which the file was made.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

byte_array bytes_of(const std::string& s) { return byte_array(s.begin(), s.end()); }

}  // namespace

TEST(FileioRead, ClippedToCachedSizeAndFailsAtSize) {
  std::string d = tmpdir();
  std::string p = d + "/ten.bin";
  write_file(p, "0123456789");
  uni::fileio f(p, false);
  ASSERT_TRUE(f.is_open());
  EXPECT_EQ(f.cached_size(), 10u);

  byte_array out;
  // Asks for 100 bytes at 6 of 10, so the length is cut to 4.
  EXPECT_TRUE(f.read_bytes_at(out, 100, 6));
  EXPECT_EQ(out, bytes_of("6789"));
  EXPECT_FALSE(f.read_bytes_at(out, 1, 10));  // at the size
  EXPECT_FALSE(f.read_bytes_at(out, 1, 11));

  // A read of zero bytes succeeds and leaves the buffer as it was.
  byte_array untouched = bytes_of("xy");
  EXPECT_TRUE(f.read_bytes_at(untouched, 0, 3));
  EXPECT_EQ(untouched, bytes_of("xy"));

  char buf[16] = {};
  // The length goes both ways: 16 is the room offered, and 2 comes back as the bytes read at
  // offset 8.
  uint32 len = 16;
  EXPECT_TRUE(f.read_at(buf, len, 8));
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(std::string(buf, 2), "89");

  // The file grows behind the object: reads stay within the cached size.
  write_file(p, "0123456789ABCDEF");
  std::string text;
  EXPECT_TRUE(f.read_text_at(text, 100, 0));
  EXPECT_EQ(text, "0123456789");
  EXPECT_EQ(f.refresh_size(), 16u);
  EXPECT_TRUE(f.read_text_at(text, 100, 0));
  EXPECT_EQ(text, "0123456789ABCDEF");
}

TEST(FileioRead, NothingReadIsReportedAsFailure) {
  std::string d = tmpdir();
  std::string p = d + "/shrinks.bin";
  write_file(p, "abcdefgh");
  uni::fileio f(p, false);
  ASSERT_TRUE(f.is_open());
  // The object still remembers 8 bytes, so reads up to there pass its size check and come back
  // short from the system.
  ASSERT_EQ(truncate(p.c_str(), 4), 0);  // the file shrank after open

  byte_array out;
  EXPECT_TRUE(f.read_bytes_at(out, 8, 2));  // part of it is there
  EXPECT_EQ(out, bytes_of("cd"));
  // Offset 6 is below the remembered size but past the real end. The result is false and an
  // emptied buffer, not an empty success.
  EXPECT_FALSE(f.read_bytes_at(out, 2, 6));  // nothing is there
  EXPECT_TRUE(out.empty());
  char buf[4];
  uint32 len = 2;
  EXPECT_FALSE(f.read_at(buf, len, 6));
  EXPECT_EQ(len, 0u);
}

TEST(FileioOpen, KindsOfFiles) {
  std::string d = tmpdir();
  std::string fifo = d + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A plain read-only open of a FIFO waits until someone opens it for writing, so this refusal
  // also keeps the caller from hanging.
  EXPECT_EQ(uni::open_file_descriptor(fifo, O_RDONLY, 0), -1);
  uni::fileio ff;
  EXPECT_FALSE(ff.open(fifo, false));
  EXPECT_FALSE(ff.is_open());

  std::string sock = d + "/sock";
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  // The structure is zeroed and the copy leaves out its last byte, so the path stays terminated.
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(uni::open_file_descriptor(sock, O_RDONLY, 0), -1);
  // Closing the socket does not remove its name, which is used again below.
  close(s);

  // A folder can be opened as a descriptor, unlike the FIFO and the socket.
  int fd = uni::open_file_descriptor(d, O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);

  EXPECT_EQ(uni::open_file_descriptor("", O_RDONLY, 0), -1);
  uni::fileio root;
  // The path as given, nothing stripped: "//" is the root folder, as
  // open(2) has it, and "x/" is no file.
  EXPECT_TRUE(root.open(std::string("//"), false));
  uni::fileio slash;
  EXPECT_FALSE(slash.open(d + "/sock/", false));
  uni::fileio bad;
  // C0 AF is an overlong form of '/', which UTF-8 forbids. The literal is split because the 'e' of
  // "etc" is a hex digit and would be read as part of the escape.
  EXPECT_FALSE(bad.open(std::string("\xC0\xAF"
                                    "etc"),
                        false));  // not UTF-8
}

TEST(FileioOpen, APathOpensReadOnlyAndStaysAsItWas) {
  std::string d = tmpdir();
  std::string p = d + "/out.txt";
  write_file(p, "old content");
  // Content and modification time are both compared at the end, since rewriting the same bytes
  // would show only in the time.
  const long long before = mtime_of(p);
  {
    uni::fileio keep;
    ASSERT_TRUE(keep.open(p, false));
    EXPECT_EQ(keep.cached_size(), 11u);
    EXPECT_FALSE(keep.is_writable());
    EXPECT_FALSE(keep.append("x", 1));
    EXPECT_FALSE(keep.write_at("x", 1, 0));
  }
  {
    uni::fileio text(p, true);  // the flag is crlf: nothing is emptied
    ASSERT_TRUE(text.is_open());
    EXPECT_TRUE(text.is_crlf());
    EXPECT_FALSE(text.is_writable());
    EXPECT_EQ(text.cached_size(), 11u);
  }
  {
    uni::fileio wide;
    ASSERT_TRUE(wide.open_path(std::wstring(p.begin(), p.end()), false));
    EXPECT_FALSE(wide.append("x", 1));
  }
  EXPECT_EQ(nesk_test::file_contents(p), "old content");
  EXPECT_EQ(mtime_of(p), before);

  // A missing name is not made.
  std::string fresh = d + "/fresh.txt";
  uni::fileio none(fresh);
  EXPECT_FALSE(none.is_open());
  uni::fileio direct;
  EXPECT_FALSE(direct.open_direct(fresh, false));
  EXPECT_FALSE(nesk_test::path_exists(fresh));
}

TEST(FileioOpen, TheDescriptorOpenerRefusesEveryWriteFlag) {
  std::string d = tmpdir();
  std::string p = d + "/kept.txt";
  write_file(p, "kept bytes");
  const long long before = mtime_of(p);
  // O_RDONLY is 0 on Linux, so the access mode alone is not enough to judge by: O_RDONLY with
  // O_TRUNC looks like reading but empties the file.
  const int refused[] = {O_WRONLY,
                         O_RDWR,
                         O_RDONLY | O_TRUNC,
                         O_RDONLY | O_APPEND,
                         O_RDONLY | O_CREAT,
                         O_WRONLY | O_CREAT | O_TRUNC,
                         O_RDWR | O_CREAT | O_EXCL,
                         O_RDONLY | O_DSYNC};
  for (int flags : refused) {
    // Cleared so that EROFS must come from this very call.
    errno = 0;
    EXPECT_EQ(uni::open_file_descriptor(p, flags, 0644), -1) << flags;
    EXPECT_EQ(errno, EROFS) << flags;
    // The same flags on a name that does not exist: O_CREAT must not get as far as making it,
    // which is checked after the loop.
    EXPECT_EQ(uni::open_file_descriptor(d + "/made", flags, 0644), -1) << flags;
    EXPECT_FALSE(uni::read_only_open_flags(flags)) << flags;
  }
  EXPECT_FALSE(nesk_test::path_exists(d + "/made"));
  EXPECT_EQ(nesk_test::file_contents(p), "kept bytes");
  EXPECT_EQ(mtime_of(p), before);

  // These flags alter how the file is found or read, not its content. Linux grants O_NOATIME to
  // the owner of the file, which the test is.
  const int taken[] = {O_RDONLY, O_RDONLY | O_NOFOLLOW, O_RDONLY | O_CLOEXEC | O_NONBLOCK, O_RDONLY | O_NOATIME};
  for (int flags : taken) {
    EXPECT_TRUE(uni::read_only_open_flags(flags)) << flags;
    const int fd = uni::open_file_descriptor(p, flags, 0);
    EXPECT_GE(fd, 0) << flags;
    if (fd >= 0) {
      // F_GETFL returns status flags as well, so the access mode has to be masked out.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
      close(fd);
    }
  }
}

TEST(FileioOpen, HeldInputsAreNeverOpenedAgainForWriting) {
  std::string d = tmpdir();
  std::string p = d + "/input.img";
  write_file(p, "evidence");
  input_files inputs;
  // Constructing the object is enough to make it the current one.
  ASSERT_EQ(input_files::current(), &inputs);
  int error = 0;
  ASSERT_TRUE(inputs.hold(p, error)) << error;
  for (int flags : {O_WRONLY, O_RDWR, O_RDONLY | O_TRUNC, O_RDONLY | O_APPEND}) {
    errno = 0;
    EXPECT_EQ(inputs.open_held(p, flags), -1) << flags;
    EXPECT_EQ(errno, EROFS) << flags;
    // A path that is not held is refused as well: no caller opens it next.
    EXPECT_EQ(inputs.open_held(d + "/other", flags), -1) << flags;
    EXPECT_EQ(uni::open_file_descriptor(p, flags, 0), -1) << flags;
  }
  const int fd = inputs.open_held(p, O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
  close(fd);
  // -2 says that the path is not held, which a caller can tell from the -1 of a refused open. It
  // is given only for flags that read.
  EXPECT_EQ(inputs.open_held(d + "/other", O_RDONLY), -2);
  EXPECT_EQ(nesk_test::file_contents(p), "evidence");
}

TEST(FileioOpen, NewFilesFollowTheUmask) {
  std::string d = tmpdir();
  // A mask of 022 takes the group and other write bits from 0666, which leaves 0644.
  mode_t old = umask(022);
  std::string fresh = d + "/fresh.txt";
  {
    uni::fileio w;
    ASSERT_TRUE(make_new(w, fresh));
    EXPECT_TRUE(w.is_writable());
    EXPECT_TRUE(w.append("ab", 2));
  }
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // The file layer never changes the process umask.
  EXPECT_EQ(umask(old), 022u);

  // The same with 077, which leaves 0600.
  umask(077);
  std::string priv = d + "/private.txt";
  {
    uni::fileio w;
    make_new(w, priv);
  }
  ASSERT_EQ(stat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  umask(old);
}

TEST(FileioSize, ProcFilesAndDevices) {
  uni::fileio proc(std::string("/proc/self/status"), false);
  ASSERT_TRUE(proc.is_open());
  // Files under /proc usually state a size of 0, which would stop every read at once. A fixed
  // 0x40000 is reported instead, and the text read is cut to what really came.
  EXPECT_EQ(proc.get_size(), 0x40000u);
  EXPECT_EQ(proc.cached_size(), 0x40000u);
  std::string text;
  EXPECT_TRUE(proc.read_text_at(text, 0x40000, 0));
  EXPECT_NE(text.find("Name:"), std::string::npos);
  EXPECT_LT(text.size(), 0x40000u);

  uni::fileio null_dev(std::string("/dev/null"), false);
  ASSERT_TRUE(null_dev.is_open());
  EXPECT_EQ(null_dev.get_size(), 0u);  // not under /proc
}

TEST(FileioLarge, SparseFileBeyond4GiB) {
  std::string d = tmpdir();
  std::string p = d + "/sparse.img";
  const ulong64 five_g = 5ull << 30;
  // 4,831,838,208 does not fit in 32 bits, so a shortened offset would land elsewhere in the file.
  const ulong64 at = (9ull << 30) / 2;  // 4.5 GiB
  uni::fileio f;
  ASSERT_TRUE(make_new(f, p));
  // Lengthens the file without writing data, so it takes hardly any disk space. This goes past the
  // object, which is why refresh_size follows.
  ASSERT_EQ(ftruncate(f.fd(), static_cast<off_t>(five_g)), 0);
  EXPECT_EQ(f.refresh_size(), five_g);
  EXPECT_TRUE(f.write_at("far away", 8, at));
  // The write lies inside the file, so the size stays the same.
  EXPECT_EQ(f.cached_size(), five_g);
  std::string text;
  EXPECT_TRUE(f.read_text_at(text, 8, at));
  EXPECT_EQ(text, "far away");
  EXPECT_TRUE(f.read_text_at(text, 100, five_g - 4));
  EXPECT_EQ(text, std::string(4, '\0'));
  EXPECT_EQ(f.seek_from_end(16), static_cast<long64>(five_g - 16));
  // Writing exactly at the end lengthens the file by the 3 bytes.
  EXPECT_TRUE(f.write_at("end", 3, five_g));
  EXPECT_EQ(f.cached_size(), five_g + 3);
}

TEST(FileioWrite, AppendsAndOffsetWritesOnDisk) {
  std::string d = tmpdir();
  std::string p = d + "/w.bin";
  uni::fileio f;
  ASSERT_TRUE(make_new(f, p));
  EXPECT_TRUE(f.append("abc", 3));
  // A zero length is a success that writes nothing, while a null pointer, an empty byte array, a
  // zero fill count and an empty list of lines are failures.
  EXPECT_TRUE(f.append("x", 0));
  EXPECT_FALSE(f.append(nullptr, 3));
  EXPECT_FALSE(f.append_bytes(byte_array()));
  EXPECT_TRUE(f.append_bytes(bytes_of("de")));
  // Only the low byte of the value is used: 0x141 writes 0x41, which is 'A'.
  EXPECT_TRUE(f.append_fill(0x141, 3));
  EXPECT_FALSE(f.append_fill(0x41, 0));
  EXPECT_TRUE(f.printf("<%d>", 42));
  EXPECT_TRUE(f.append_lines({"l1", "l2"}));
  EXPECT_FALSE(f.append_lines({}));
  std::ostringstream os;
  os << "tail";
  EXPECT_TRUE(f.append_stream_text(os));
  // Overwrites in place: "abcde" becomes "aXYde" and then, with the next write, "ZXYde". The 24
  // bytes of the whole file stay 24.
  EXPECT_TRUE(f.write_at("XY", 2, 1));
  EXPECT_TRUE(f.write_bytes_at(bytes_of("Z"), 0));
  std::string expect = "ZXYdeAAA<42>l1\r\nl2\r\ntail";
  EXPECT_EQ(f.cached_size(), expect.size());
  EXPECT_EQ(f.tell(), static_cast<long64>(expect.size()));  // at the end after a write
  f.close();
  EXPECT_EQ(nesk_test::file_contents(p), expect);
  EXPECT_FALSE(f.append("a", 1));  // closed
}

TEST(FileioWrite, LargeWriteIsWhole) {
  std::string d = tmpdir();
  std::string p = d + "/big.bin";
  uni::fileio f;
  ASSERT_TRUE(make_new(f, p));
  byte_array big(3u << 20);
  // The values repeat every 256 bytes, so a piece that is lost or shifted by another distance
  // shows in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<byte>(i * 7);
  EXPECT_TRUE(f.write_bytes_at(big, 0));
  EXPECT_TRUE(f.append_bytes(big));
  EXPECT_EQ(f.cached_size(), 2 * big.size());
  byte_array back;
  // Reads the second copy, which starts right where the first 3 MiB end.
  EXPECT_TRUE(f.read_bytes_at(back, big.size(), big.size()));
  EXPECT_EQ(back, big);
}

TEST(FileioMemory, ReadWriteAndGrow) {
  uni::fileio m(bytes_of("hello"), true);
  EXPECT_TRUE(m.is_open());
  EXPECT_TRUE(m.is_in_memory());
  EXPECT_EQ(m.cached_size(), 5u);
  // A buffer given at construction leaves the position at its end, ready for appending.
  EXPECT_EQ(m.tell(), 5);

  struct Case {
    ulong64 offset;
    const char* data;
    const char* expect;
  } cases[] = {
      {1, "EL", "hELlo"},         // inside
      {3, "LO", "hELLO"},         // ends exactly at the end: same size
      {4, "!!", "hELL!!"},        // runs past the end
      {100, "far", "hELL!!far"},  // beyond the end: lands at the end, no gap
  };
  // The rows build on one another, so their order matters: each expected text is the starting
  // point of the next write.
  for (const Case& c : cases) {
    EXPECT_TRUE(m.write_at(c.data, static_cast<uint32>(std::strlen(c.data)), c.offset)) << c.expect;
    std::string s(m.memory_buffer().begin(), m.memory_buffer().end());
    EXPECT_EQ(s, c.expect);
    EXPECT_EQ(m.cached_size(), s.size());
  }
  EXPECT_TRUE(m.append("+", 1));
  EXPECT_EQ(m.cached_size(), 10u);

  // The buffer is now "hELL!!far+". Three bytes from 2 are "LL!", and the next three from 5 are
  // "!fa".
  EXPECT_EQ(m.seek(2), 2);
  char buf[4];
  uint32 len = 3;
  EXPECT_TRUE(m.read(buf, len));
  EXPECT_EQ(std::string(buf, len), "LL!");
  len = 3;
  EXPECT_TRUE(m.read(buf, len));  // goes on where the last read ended
  EXPECT_EQ(std::string(buf, len), "!fa");
  // 11 is past the 10 bytes and is refused, while going back too far from the end stops at 0.
  EXPECT_EQ(m.seek(11), -1);
  EXPECT_EQ(m.seek_from_end(100), 0);
  EXPECT_EQ(m.seek_from_end(3), 7);
  // From 7, eight back would be -1. The refusal leaves the position at 7, so the next step of 3
  // reaches 10.
  EXPECT_EQ(m.seek_relative(-8), -1);
  EXPECT_EQ(m.seek_relative(3), 10);
  len = 3;
  EXPECT_FALSE(m.read(buf, len));  // at the end: nothing to read
  EXPECT_EQ(len, 0u);

  byte_array out;
  EXPECT_TRUE(m.read_bytes_at(out, 100, 6));
  EXPECT_EQ(out, bytes_of("far+"));
  EXPECT_FALSE(m.read_bytes_at(out, 1, 10));

  m.close();
  EXPECT_FALSE(m.is_open());
  EXPECT_EQ(m.cached_size(), 0u);

  uni::fileio z;
  EXPECT_TRUE(z.open_memory_sized(4, true, false));
  EXPECT_EQ(z.cached_size(), 4u);
  // Opened by size, the position is at the start, unlike with a given buffer.
  EXPECT_EQ(z.tell(), 0);
  EXPECT_FALSE(z.open(std::string("/etc/hostname"), false));  // a memory file stays one
}

TEST(FileioText, HexDumpAndLines) {
  byte_array sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(static_cast<byte>(0x41 + i));
  // An unprintable last byte, which must appear as a dot in the text column.
  sixteen[15] = 0x01;
  uni::fileio m(byte_array(), true, true);
  EXPECT_TRUE(m.hex_dump_append(sixteen, 0));
  std::string s(m.memory_buffer().begin(), m.memory_buffer().end());
  // After a full row of 16 bytes the next offset is already printed, so the dump ends with an
  // empty row.
  EXPECT_EQ(s,
            "0x000000 : 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 01 ABCDEFGHIJKLMNO.\r\n"
            "0x000010 : \r\n");

  uni::fileio lf(byte_array(), true, false);
  // The length is passed because the data starts with a NUL. A row that is not full has no text
  // column, and the offset grows beyond six digits when it needs to.
  EXPECT_TRUE(lf.hex_dump_append("\x00\xff", 2, 0x1234567));
  EXPECT_EQ(std::string(lf.memory_buffer().begin(), lf.memory_buffer().end()), "0x1234567 : 00 ff \n");

  // Two bare line feeds leave no empty line, but two CR LF pairs keep one. Blanks around a line
  // are removed, and LF CR ends a single line.
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\n\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"  x  \n\ry", {"x", "y"}},
  };
  for (const Case& c : cases) {
    uni::fileio f(bytes_of(c.bytes), false);
    std::vector<std::string> lines;
    uint32 len = static_cast<uint32>(c.bytes.size());
    EXPECT_TRUE(f.read_lines_at(lines, len, 0));
    EXPECT_EQ(lines, c.lines);
  }

  // Across blocks: an unfinished line is read again with the next block.
  std::string many;
  // 208,890 bytes in all, enough to need several blocks. A line cut at a block edge would change
  // the count or the text.
  for (int i = 0; i < 20000; ++i) many += "line " + std::to_string(i) + "\n";
  uni::fileio big(bytes_of(many), false);
  std::vector<std::string> lines;
  EXPECT_TRUE(big.read_all_lines(lines));
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines[12345], "line 12345");
  EXPECT_EQ(lines.back(), "line 19999");
}

TEST(FileioWrite, ShortWriteIsAFailure) {
  std::string d = tmpdir();
  std::string p = d + "/limited.bin";
  uni::fileio f;
  ASSERT_TRUE(make_new(f, p));
  // By default this signal ends the process when a write passes the size limit. Ignored, it lets
  // the write fail with an error that the object can report.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit lim = old;
  // Only the soft limit is lowered, so the test may raise it again without privileges.
  lim.rlim_cur = 1000;  // the kernel takes 1000 bytes, then refuses
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  std::string data(4000, 'x');
  EXPECT_FALSE(f.append(data.data(), 4000));
  EXPECT_EQ(f.cached_size(), 0u);  // a failed write leaves the cached size
  EXPECT_FALSE(f.write_at(data.data(), 4000, 0));
  // Ten bytes at the start stay below the limit, so the object still works after the failures.
  EXPECT_TRUE(f.write_at(data.data(), 10, 0));
  {
    // A stream whose file refuses its bytes fails instead of losing them quietly.
    uni::fileio_output out(&f, 0x1000);
    out.write(data.data(), 4000);
    // A stream may hold bytes back, so the error is certain to show only after the flush.
    out.flush();
    EXPECT_TRUE(out.bad());
  }
  // The limit holds for the whole process and would otherwise hit later tests.
  setrlimit(RLIMIT_FSIZE, &old);
}
