// The copy writer's buffer is kept on its thread from copy to copy: each
// file still reads back exactly the bytes handed to its own writer, after a
// writer that filled the buffer with others and beside one still open.
#include "report/hole_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "tests/support/test_support.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One writer into a new file at path; the bytes it holds afterwards.
struct written_file {
  std::string path;
  int fd = -1;
  explicit written_file(const std::string& p) : path(p), fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)) {}
  ~written_file() {
    if (fd >= 0) ::close(fd);
  }
};

// Hands bytes to a writer of file and ends it; true when every step held.
bool write_through(written_file& file, const std::string& bytes) {
  hole_writer buffer(file.fd);
  std::ostream os(&buffer);
  if (!buffer.ready()) return false;
  os.write(bytes.data(), std::streamsize(bytes.size()));
  os.flush();
  return bool(os) && buffer.flush_buffer() == 0 && buffer.finish() && buffer.error() == 0 &&
         buffer.length() == bytes.size();
}

}  // namespace

TEST(HoleWriter, EachCopyHoldsItsOwnBytesWhenTheBufferIsKept) {
  const std::string dir = nesk_test::make_temp_dir("nesk_hole_writer_");
  // A block of data, a block of zeros (a hole) and a short tail; a tail of
  // zeros (the length set at the end); one byte.
  std::string mixed(4096, 'd');
  mixed += std::string(4096, '\0');
  mixed += "tail";
  const std::string zero_tail = std::string("head") + std::string(3 * 4096, '\0');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a buffer's worth and more of one byte", std::string((1u << 20) + 123, char(0xAB))},
      {"data, a hole, a tail", mixed},
      {"a tail of zeros", zero_tail},
      {"one byte", std::string(1, 'x')},
      {"nothing", std::string()},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    written_file file(dir + "/f" + std::to_string(n++));
    ASSERT_GE(file.fd, 0);
    ASSERT_TRUE(write_through(file, c.bytes));
    EXPECT_EQ(file_text(file.path), c.bytes);
  }
}

TEST(HoleWriter, AWriterOpenBesideAnotherKeepsItsBytes) {
  const std::string dir = nesk_test::make_temp_dir("nesk_hole_writer_");
  written_file outer_file(dir + "/outer"), inner_file(dir + "/inner");
  ASSERT_GE(outer_file.fd, 0);
  ASSERT_GE(inner_file.fd, 0);
  {
    hole_writer outer(outer_file.fd);
    std::ostream os(&outer);
    os << "outer bytes still buffered;";
    // A second writer on the same thread while the first holds bytes.
    ASSERT_TRUE(write_through(inner_file, "inner bytes"));
    os << " and after";
    os.flush();
    ASSERT_TRUE(os);
    ASSERT_TRUE(outer.finish());
  }
  EXPECT_EQ(file_text(outer_file.path), "outer bytes still buffered; and after");
  EXPECT_EQ(file_text(inner_file.path), "inner bytes");
  // And a writer after both.
  written_file last(dir + "/last");
  ASSERT_TRUE(write_through(last, "last"));
  EXPECT_EQ(file_text(last.path), "last");
}
