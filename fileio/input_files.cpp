#include "fileio/input_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "fileio/fileio.h"

namespace {

// The held set, and the lock every look at it takes (the readers of a run
// may open from more than one thread).
std::mutex g_lock;
input_files* g_current = nullptr;

std::string descriptor_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A new open of the file held as fd: through its /proc link (its own
// position and flags), or a duplicate where /proc is not mounted.
int reopen_held(int fd, int flags) {
  const int opened = ::open64(descriptor_link(fd).c_str(), flags | O_CLOEXEC);
  if (opened >= 0 || errno != ENOENT) return opened;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

input_files::input_files() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_current) g_current = this;
}

input_files::~input_files() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_current == this) g_current = nullptr;
  for (const held_file& file : m_files)
    if (file.m_fd >= 0) ::close(file.m_fd);
}

input_files* input_files::current() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_current;
}

const input_files::held_file* input_files::find(const std::string& path) const {
  const auto found = m_places.find(path);
  return found == m_places.end() ? nullptr : &m_files[found->second];
}

void input_files::add(const std::string& path, int fd, int error) {
  held_file file;
  file.m_path = path;
  file.m_fd = fd;
  file.m_error = fd >= 0 ? 0 : error;
  int unknown = 0;
  file.m_shaped = fd >= 0 && descriptor_input_shape(fd, file.m_shape, unknown);
  m_places.emplace(path, m_files.size());
  m_files.push_back(file);
}

bool input_files::hold(const std::string& path, int& error) {
  error = 0;
  if (path.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (const held_file* file = find(path)) {
      error = file->m_error;
      return file->m_fd >= 0;
    }
  }
  // Whatever it is: each word says what it does with a stream or a folder,
  // and a FIFO is not waited for here.
  const int fd = ::open64(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) error = errno;
  std::lock_guard<std::mutex> lock(g_lock);
  if (const held_file* file = find(path)) {
    if (fd >= 0) ::close(fd);
    error = file->m_error;
    return file->m_fd >= 0;
  }
  add(path, fd, error);
  return fd >= 0;
}

bool input_files::hold_stream(const std::string& path, int& fd, int& error) {
  fd = -1;
  error = 0;
  if (path.empty()) {
    error = ENOENT;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (const held_file* file = find(path)) {
      error = file->m_error;
      fd = file->m_fd;
      return fd >= 0;
    }
  }
  const int opened = ::open64(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) error = errno;
  std::lock_guard<std::mutex> lock(g_lock);
  add(path, opened, error);
  fd = opened;
  return opened >= 0;
}

int input_files::held_descriptor(const std::string& path) const {
  std::lock_guard<std::mutex> lock(g_lock);
  const held_file* file = find(path);
  return file ? file->m_fd : -1;
}

bool input_files::shape(const std::string& path, input_shape& shape) const {
  std::lock_guard<std::mutex> lock(g_lock);
  const held_file* file = find(path);
  if (!file || file->m_fd < 0 || !file->m_shaped) return false;
  shape = file->m_shape;
  return true;
}

int input_files::open_held(const std::string& path, int flags) const {
  // Inputs are only read: an open that asks for more is refused whether the
  // path is held or not, so no caller goes on to open it by name.
  if (!uni::read_only_open_flags(flags)) {
    errno = EROFS;
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  const held_file* file = find(path);
  if (!file) return -2;
  if (file->m_fd < 0) {
    errno = file->m_error ? file->m_error : ENOENT;
    return -1;
  }
  return reopen_held(file->m_fd, flags);
}

void input_files::note_opened(const std::string& path, int fd) {
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::lock_guard<std::mutex> lock(g_lock);
  if (find(path)) {
    if (held >= 0) ::close(held);
    return;
  }
  add(path, held, held >= 0 ? 0 : errno);
}

bool input_files::kernel_name(const std::string& path, std::string& name) const {
  std::lock_guard<std::mutex> lock(g_lock);
  const held_file* file = find(path);
  if (!file || file->m_fd < 0) return false;
  char link[PATH_MAX];
  const ssize_t got = ::readlink(descriptor_link(file->m_fd).c_str(), link, sizeof link);
  if (got <= 0 || size_t(got) >= sizeof link) return false;
  name.assign(link, size_t(got));
  return true;
}

std::string kernel_path_name(const std::string& path) {
  if (path.empty()) return path;
  std::string name;
  const input_files* set = input_files::current();
  if (set && set->kernel_name(path, name)) return name;
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real)) return real;
  return path;
}
