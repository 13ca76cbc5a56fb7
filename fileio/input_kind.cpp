#include "fileio/input_kind.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/input_files.h"

const char* const FOLDER_REFUSAL = "a folder, not a file";

namespace {

// The kind and place of a status; the size of a file (a device's is asked
// of the device).
void shape_from_status(const struct stat64& st, input_shape& shape) {
  shape = input_shape();
  shape.device = ulong64(st.st_dev);
  shape.inode = ulong64(st.st_ino);
  if (S_ISREG(st.st_mode)) {
    shape.kind = input_kind::file;
    shape.size = st.st_size > 0 ? ulong64(st.st_size) : 0;
  } else if (S_ISBLK(st.st_mode)) {
    shape.kind = input_kind::device;
    shape.number = ulong64(st.st_rdev);
  } else if (S_ISDIR(st.st_mode)) {
    shape.kind = input_kind::folder;
  } else {
    shape.kind = input_kind::stream;
    shape.pipe = S_ISFIFO(st.st_mode);
    shape.socket = S_ISSOCK(st.st_mode);
    if (S_ISCHR(st.st_mode)) shape.number = ulong64(st.st_rdev);
  }
}

}  // namespace

bool input_shape::same_as(const input_shape& other) const {
  if (kind != other.kind) return false;
  if (is_device()) return number == other.number;
  return device == other.device && inode == other.inode;
}

bool descriptor_input_shape(int fd, input_shape& shape, int& error) {
  error = 0;
  struct stat64 st;
  if (fd < 0 || ::fstat64(fd, &st) != 0) {
    error = fd < 0 ? EBADF : errno;
    return false;
  }
  shape_from_status(st, shape);
  if (!shape.is_device()) return true;
  // A device node's own length is 0: its size is the device's.
  uint64_t bytes = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
    error = errno;
    return false;
  }
  shape.size = ulong64(bytes);
  return true;
}

bool input_shape_of(const std::string& path, int fd, input_shape& shape, int& error) {
  error = 0;
  if (const input_files* held = input_files::current())
    if (held->shape(path, shape)) return true;
  if (fd >= 0) return descriptor_input_shape(fd, shape, error);
  if (path.empty()) {
    error = ENOENT;
    return false;
  }
  const int opened = ::open64(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened >= 0) {
    const bool known = descriptor_input_shape(opened, shape, error);
    ::close(opened);
    return known;
  }
  // What cannot be opened (a device this user may not read, a socket) still
  // has a kind; a device's size is then not known.
  struct stat64 st;
  if (::stat64(path.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  shape_from_status(st, shape);
  return true;
}

std::string input_refusal(const std::string& word, const std::string& path, const std::string& reason) {
  return word + " " + path + ": " + reason;
}

std::string stream_refusal(const input_shape& shape) {
  const char* what = shape.pipe ? "a pipe" : shape.socket ? "a socket" : "a character device";
  return std::string(what) + " cannot be read at random; save it to a file first";
}
