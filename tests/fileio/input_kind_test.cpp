// The input rule: what each kind of file is taken for and how large it is,
// asked of a descriptor, of a held input and of a path; the held set keeps
// the answer of each input's one open.
#include "fileio/input_kind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "fileio/input_files.h"
#include "tests/support/test_support.h"

namespace {

class InputKind : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("nesk_input_kind");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override {
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  std::string m_dir;
};

struct expected_shape {
  input_kind kind;
  ulong64 size;
  bool pipe, socket;
  std::string refusal;  // stream_refusal, for a stream
};

void expect_shape(const input_shape& shape, const expected_shape& want) {
  EXPECT_EQ(int(shape.kind), int(want.kind));
  EXPECT_EQ(shape.size, want.size);
  EXPECT_EQ(shape.pipe, want.pipe);
  EXPECT_EQ(shape.socket, want.socket);
  EXPECT_EQ(shape.is_random(), want.kind == input_kind::file || want.kind == input_kind::device);
  if (shape.is_stream()) {
    EXPECT_EQ(stream_refusal(shape), want.refusal);
  }
}

// Each kind a path can lead to, asked of its descriptor, of the held set
// that opened it, and of the path alone.
TEST_F(InputKind, EachKindIsTakenForWhatItIs) {
  nesk_test::write_file(path("file"), std::string(1536, 'x'));
  nesk_test::write_file(path("empty"), "");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const std::string pipe_reason = "a pipe cannot be read at random; save it to a file first";
  const struct {
    const char* label;
    std::string path;
    expected_shape want;
  } cases[] = {
      {"a file", path("file"), {input_kind::file, 1536, false, false, ""}},
      {"an empty file", path("empty"), {input_kind::file, 0, false, false, ""}},
      {"a folder", m_dir, {input_kind::folder, 0, false, false, ""}},
      {"a FIFO", path("fifo"), {input_kind::stream, 0, true, false, pipe_reason}},
      {"a character device",
       "/dev/null",
       {input_kind::stream, 0, false, false, "a character device cannot be read at random; save it to a file first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A FIFO opened without waiting for a writer, as the held set opens it.
    const int fd = ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    input_shape shape;
    int error = 0;
    ASSERT_TRUE(descriptor_input_shape(fd, shape, error)) << std::strerror(error);
    expect_shape(shape, c.want);
    ::close(fd);
    ASSERT_TRUE(input_shape_of(c.path, -1, shape, error)) << std::strerror(error);
    expect_shape(shape, c.want);
    input_files held;
    ASSERT_TRUE(held.hold(c.path, error)) << std::strerror(error);
    ASSERT_TRUE(held.shape(c.path, shape));
    expect_shape(shape, c.want);
  }
  // An anonymous pipe, as a shell's <(...) hands it over.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  input_shape shape;
  int error = 0;
  ASSERT_TRUE(descriptor_input_shape(ends[0], shape, error));
  expect_shape(shape, {input_kind::stream, 0, true, false, pipe_reason});
  {
    input_files held;
    const std::string link = "/dev/fd/" + std::to_string(ends[0]);
    ASSERT_TRUE(held.hold(link, error)) << std::strerror(error);
    ASSERT_TRUE(input_shape_of(link, -1, shape, error));
    expect_shape(shape, {input_kind::stream, 0, true, false, pipe_reason});
  }
  ::close(ends[0]);
  ::close(ends[1]);
  // A socket is a stream too, though it does not open as a file.
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path("sock").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_TRUE(input_shape_of(path("sock"), -1, shape, error));
  expect_shape(shape,
               {input_kind::stream, 0, false, true, "a socket cannot be read at random; save it to a file first"});
  ::close(s);
  // A path that leads nowhere has no shape, and says why.
  EXPECT_FALSE(input_shape_of(path("none"), -1, shape, error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(descriptor_input_shape(-1, shape, error));
  EXPECT_EQ(error, EBADF);
}

// The held set answers what its open found: the name pointed at another
// file since, the answer is still that of the file held.
TEST_F(InputKind, TheHeldAnswerIsThatOfTheOneOpen) {
  nesk_test::write_file(path("a"), std::string(4096, 'a'));
  nesk_test::write_file(path("b"), std::string(512, 'b'));
  std::filesystem::create_symlink(path("a"), path("cur"));
  input_files held;
  int error = 0;
  ASSERT_TRUE(held.hold(path("cur"), error));
  std::filesystem::remove(path("cur"));
  std::filesystem::create_symlink(m_dir, path("cur"));
  input_shape shape;
  ASSERT_TRUE(input_shape_of(path("cur"), -1, shape, error));
  expect_shape(shape, {input_kind::file, 4096, false, false, ""});
  // What is not held is asked of what the name leads to now.
  std::filesystem::remove(path("cur"));
  std::filesystem::create_symlink(path("b"), path("other"));
  ASSERT_TRUE(input_shape_of(path("other"), -1, shape, error));
  expect_shape(shape, {input_kind::file, 512, false, false, ""});
  // Two names of one file are the same input; another file is not.
  input_shape a, b, again;
  ASSERT_TRUE(input_shape_of(path("a"), -1, a, error));
  ASSERT_TRUE(input_shape_of(path("b"), -1, b, error));
  ASSERT_TRUE(input_shape_of(path("other"), -1, again, error));
  EXPECT_TRUE(b.same_as(again));
  EXPECT_FALSE(a.same_as(b));
}

}  // namespace
