#include "fileio/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "fileio/fileio.h"

namespace {

std::string open_refusal(int error) { return output_open_refusal(error); }

bool is_stream_mode(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

// The character devices rows go to: a terminal, and the memory devices
// that keep nothing (null, zero, full). Any other (a tape, a raw or generic
// disk device, flash) is never written to.
bool device_takes_rows(int fd, const struct stat& st) {
  if (::isatty(fd)) return true;
  const unsigned minor_number = minor(st.st_rdev);
  return major(st.st_rdev) == 1 && (minor_number == 3 || minor_number == 5 || minor_number == 7);
}

// The socket at name in the folder held open as folder: this process's
// standard output or error when it is that one (the path is /dev/stdout or
// /dev/fd/N), else a new connection to it, reached through the folder's
// descriptor. -1 with errno on failure.
int open_socket(int folder, const std::string& name, const struct stat& st) {
  for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat held;
    if (::fstat(standard, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino)
      return ::fcntl(standard, F_DUPFD_CLOEXEC, 3);
  }
  const std::string path = folder == AT_FDCWD || name.empty() || name[0] == '/'
                               ? name
                               : "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// The pause between two tries of a wait (a FIFO's reader, another
// writer's lock): short, as a stop is looked at only between tries.
void pause_between_tries() {
  const struct timespec pause = {0, 20 * 1000 * 1000};
  ::nanosleep(&pause, nullptr);
}

}  // namespace

bool open_parent_folder(int folder, const std::string& path, int& parent, std::string& name, int& error) {
  parent = -1;
  error = 0;
  const size_t slash = path.rfind('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    error = path.empty() ? ENOENT : EISDIR;
    return false;
  }
  // Bytes the kernel resolves: nothing is taken away or simplified.
  const std::string above = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  parent = ::openat(folder, above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent >= 0) return true;
  error = errno;
  return false;
}

namespace {

// Removes what this program made as name in the folder open as folder and
// opened as fd, while the name still leads to it; closes fd.
void take_back(int fd, int folder, const std::string& name) {
  struct stat mine;
  if (::fstat(fd, &mine) == 0) remove_if_still(folder, name, mine.st_dev, mine.st_ino, false);
  ::close(fd);
}

// The open flags of a new file's use (NEW_FILE_ bits); -1 for another.
int use_flags(int use) {
  if (use & ~(NEW_FILE_READ_BACK | NEW_FILE_APPEND)) return -1;
  return ((use & NEW_FILE_READ_BACK) ? O_RDWR : O_WRONLY) | ((use & NEW_FILE_APPEND) ? O_APPEND : 0);
}

// name made new in the folder open as folder, every step of the rule
// (create_new_file_at) asked in turn.
int make_in_folder(int folder, const std::string& name, int use, const output_guard& guard, const std::string& what,
                   std::string& why) {
  const int access = use_flags(use);
  if (access < 0) {
    why = what + " " + open_refusal(EINVAL);
    errno = EINVAL;
    return -1;
  }
  // Making a name in a folder the guard refuses (a mount of an input)
  // writes into it.
  if (!guard.allows_folder(folder, what, why)) {
    errno = EPERM;
    return -1;
  }
  // The exclusive create is what keeps every existing file unwritten.
  const int fd =
      ::openat(folder, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, uni::FILE_CREATE_MODE);
  if (fd < 0) {
    const int error = errno;
    why = what + " " + open_refusal(error);
    errno = error;
    if (error != EEXIST) return -1;
    // What the name leads to (links followed) is asked of the guard, so
    // that an input, or a hard or symbolic link to one, is refused as such.
    const int existing = ::openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
    if (existing >= 0) {
      std::string refusal;
      if (!guard.allows_descriptor(existing, what, refusal)) {
        why = refusal;
        errno = EPERM;
      }
      ::close(existing);
    }
    return -1;
  }
  if (!guard.allows_descriptor(fd, what, why)) {
    take_back(fd, folder, name);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool write_whole(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += size_t(put);
  }
  return true;
}

}  // namespace

int create_new_file_at(int folder, const std::string& path, int use, const output_guard& guard, const std::string& what,
                       std::string& why) {
  // A name alone is made in the folder held already.
  if (folder >= 0 && !path.empty() && path.find('/') == std::string::npos)
    return make_in_folder(folder, path, use, guard, what, why);
  int parent = -1, error = 0;
  std::string name;
  if (!open_parent_folder(folder, path, parent, name, error)) {
    why = what + " " + open_refusal(error);
    errno = error;
    return -1;
  }
  const int fd = make_in_folder(parent, name, use, guard, what, why);
  error = errno;
  ::close(parent);
  errno = error;
  return fd;
}

int create_new_file(const std::string& path, int use, const output_guard& guard, const std::string& what,
                    std::string& why) {
  return create_new_file_at(AT_FDCWD, path, use, guard, what, why);
}

bool write_new_file(const std::string& path, const std::string& bytes, const output_guard& guard,
                    const std::string& what, std::string& why) {
  int parent = -1, error = 0;
  std::string name;
  if (!open_parent_folder(AT_FDCWD, path, parent, name, error)) {
    why = what + " " + open_refusal(error);
    return false;
  }
  const int fd = make_in_folder(parent, name, NEW_FILE_WRITE, guard, what, why);
  bool ok = fd >= 0;
  if (ok && !write_whole(fd, bytes)) {
    why = what + " could not be written: " + std::strerror(errno);
    take_back(fd, parent, name);
    ok = false;
  } else if (ok && ::close(fd) != 0) {
    why = what + " could not be written: " + std::strerror(errno);
    ok = false;
  }
  ::close(parent);
  return ok;
}

int place_new_file(int from, const std::string& temp, int to, const std::string& name, const output_guard& guard,
                   const std::string& what, bool& linked, std::string& why) {
  linked = false;
  if (!guard.allows_folder(to, what, why)) return EPERM;
#ifdef RENAME_NOREPLACE
  if (::renameat2(from, temp.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without the no-replace rename: a hard link fails on an
  // existing name instead (the temporary name stays with its maker).
  if (::linkat(from, temp.c_str(), to, name.c_str(), 0) != 0) return errno;
  linked = true;
  return 0;
}

int extend_new_file(int fd, ulong64 length) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (length < ulong64(st.st_size)) return EINVAL;
  if (length == ulong64(st.st_size)) return 0;
  while (::ftruncate(fd, off_t(length)) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

std::string output_open_refusal(int error) {
  switch (error) {
    case EEXIST:
      return "exists, and an existing file is never replaced";
    case ELOOP:
      return "is a symbolic link, and no file is written through one";
    default:
      return std::string("cannot be opened: ") + std::strerror(error);
  }
}

bool is_output_stream(const std::string& path) { return is_output_stream_at(AT_FDCWD, path); }

bool is_output_stream_at(int folder, const std::string& name) {
  struct stat st;
  return ::fstatat(folder, name.c_str(), &st, 0) == 0 && is_stream_mode(st.st_mode);
}

bool remove_if_still(int folder, const std::string& name, ulong64 device, ulong64 inode, bool is_folder) {
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || bool(S_ISDIR(st.st_mode)) != is_folder ||
      ulong64(st.st_dev) != device || ulong64(st.st_ino) != inode)
    return false;
  return ::unlinkat(folder, name.c_str(), is_folder ? AT_REMOVEDIR : 0) == 0;
}

int make_folder_at(int folder, const std::string& name) {
  return ::mkdirat(folder, name.c_str(), uni::DIR_CREATE_MODE) == 0 ? 0 : errno;
}

int open_null_device(int fd) { return ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); }

output_file::~output_file() {
  close();
  release_folder();
}

bool output_file::hold_parent(int folder, const std::string& path, const std::string& what, std::string& name,
                              std::string& why) {
  release_folder();
  int parent = -1, error = 0;
  if (!open_parent_folder(folder, path, parent, name, error)) {
    why = what + " " + open_refusal(error);
    return false;
  }
  m_folder = parent;
  return true;
}

void output_file::release_folder() {
  if (m_folder >= 0) ::close(m_folder);
  m_folder = AT_FDCWD;
}

bool output_file::create(const std::string& path, const output_guard& guard, const std::string& what,
                         std::string& why) {
  return create_at(AT_FDCWD, path, guard, what, why);
}

bool output_file::create_at(int folder, const std::string& path, const output_guard& guard, const std::string& what,
                            std::string& why) {
  close();
  m_interrupted = false;
  std::string name;
  return hold_parent(folder, path, what, name, why) && create_held(name, guard, what, why);
}

bool output_file::create_held(const std::string& name, const output_guard& guard, const std::string& what,
                              std::string& why) {
  // Read as well as written where the mode allows (start_on_new_line looks
  // at the last byte of what another writer may have put in first), and
  // always written at the end, after what others write there.
  int fd = make_in_folder(m_folder, name, NEW_FILE_READ_BACK | NEW_FILE_APPEND, guard, what, why);
  if (fd < 0 && errno == EACCES) fd = make_in_folder(m_folder, name, NEW_FILE_APPEND, guard, what, why);
  if (fd < 0) return false;
  return take_file(name, fd, true, what, why);
}

bool output_file::take_new_file(int fd, const std::string& path, std::string& why) {
  close();
  release_folder();
  if (fd < 0) {
    why = path + " " + open_refusal(EBADF);
    return false;
  }
  return take_file(path, fd, true, path, why);
}

bool output_file::open_append(const std::string& path, const output_guard& guard, const std::string& what,
                              std::string& why) {
  return open_append_at(AT_FDCWD, path, guard, what, why);
}

bool output_file::open_append_at(int folder, const std::string& path, const output_guard& guard,
                                 const std::string& what, std::string& why) {
  close();
  m_interrupted = false;
  std::string name;
  return hold_parent(folder, path, what, name, why) && append_held(name, guard, what, why);
}

bool output_file::append_held(const std::string& name, const output_guard& guard, const std::string& what,
                              std::string& why) {
  // A name another run makes between the look and the creation is appended
  // to as well.
  for (int attempt = 0;; ++attempt) {
    struct stat st;
    if (::fstatat(m_folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        why = what + " " + open_refusal(errno);
        return false;
      }
      if (create_held(name, guard, what, why)) return true;
      if (errno != EEXIST || attempt > 0) return false;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      why = what + " " + open_refusal(ELOOP);
      return false;
    }
    // Non-blocking, so that what has taken the name meanwhile (a FIFO) cannot
    // hold the open; only a regular file is kept.
    int fd = -1;
    if (S_ISREG(st.st_mode)) {
      const int flags = O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
      fd = ::openat(m_folder, name.c_str(), O_RDWR | flags);
      if (fd < 0 && errno == EACCES) fd = ::openat(m_folder, name.c_str(), O_WRONLY | flags);
    }
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      why = what + " " + (fd < 0 && S_ISREG(st.st_mode) ? open_refusal(errno) : "is not a regular file");
      return false;
    }
    // Asked before a byte is written: the file may be an input, or lie
    // where one is kept.
    if (!guard.allows_descriptor(fd, what, why)) {
      ::close(fd);
      return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return take_file(name, fd, false, what, why);
  }
}

bool output_file::open_stream(const std::string& path, const output_guard& guard, const std::string& what,
                              std::string& why) {
  return open_stream_at(AT_FDCWD, path, guard, what, why);
}

bool output_file::open_stream_at(int folder, const std::string& path, const output_guard& guard,
                                 const std::string& what, std::string& why) {
  close();
  m_interrupted = false;
  std::string name;
  return hold_parent(folder, path, what, name, why) && stream_held(name, guard, what, why);
}

bool output_file::stream_held(const std::string& name, const output_guard& guard, const std::string& what,
                              std::string& why) {
  struct stat st;
  if (::fstatat(m_folder, name.c_str(), &st, 0) != 0) {
    why = what + " " + open_refusal(errno);
    return false;
  }
  if (!is_stream_mode(st.st_mode)) {
    why = what + " " + open_refusal(EEXIST);
    return false;
  }
  // A FIFO's open waits for its reader, a try at a time: without one the
  // open fails at once (ENXIO), and the stop is looked at between tries, so
  // that a stop asked at any moment ends the wait. A device's open does not
  // wait for a carrier.
  int fd = -1;
  for (;;) {
    if (stop_asked()) {
      m_interrupted = true;
      why = what + " was not opened: the run was stopped while it waited for a reader";
      return false;
    }
    fd = S_ISSOCK(st.st_mode) ? open_socket(m_folder, name, st)
                              : ::openat(m_folder, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd >= 0 || (errno != EINTR && !(errno == ENXIO && S_ISFIFO(st.st_mode)))) break;
    if (errno == ENXIO) pause_between_tries();
  }
  if (fd < 0) {
    why = what + " " + open_refusal(errno);
    return false;
  }
  // What was opened is looked at again: the name may have been taken over
  // by a file meanwhile, which is then left as it was.
  struct stat opened;
  const bool stream = ::fstat(fd, &opened) == 0 && is_stream_mode(opened.st_mode);
  if (!stream || (S_ISCHR(opened.st_mode) && !device_takes_rows(fd, opened))) {
    ::close(fd);
    why =
        what + " " +
        (stream ? "is a device other than a terminal or /dev/null, and no device is written to" : open_refusal(EEXIST));
    return false;
  }
  if (!guard.allows_descriptor(fd, what, why)) {
    ::close(fd);
    return false;
  }
  // Written to as any file is: a write waits for room.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return take(name, fd, false, 0);
}

void output_file::set_waits(const std::atomic<bool>* running, std::function<void()> on_lock_wait) {
  m_running = running;
  m_on_lock_wait = std::move(on_lock_wait);
}

bool output_file::open_output(const std::string& path, bool append, const output_guard& guard, const std::string& what,
                              std::string& why) {
  return open_output_at(AT_FDCWD, path, append, guard, what, why);
}

bool output_file::open_output_at(int folder, const std::string& path, bool append, const output_guard& guard,
                                 const std::string& what, std::string& why) {
  close();
  m_interrupted = false;
  std::string name;
  if (!hold_parent(folder, path, what, name, why)) return false;
  if (is_output_stream_at(m_folder, name)) return stream_held(name, guard, what, why);
  return append ? append_held(name, guard, what, why) : create_held(name, guard, what, why);
}

bool output_file::take_descriptor(int fd, const std::string& name, std::string& why) {
  close();
  release_folder();
  m_interrupted = false;
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    why = open_refusal(errno);
    return false;
  }
  take(name, own, false, 0);
  m_cut_back = false;
  return true;
}

bool output_file::take(const std::string& path, int fd, bool made, ulong64 start) {
  m_cut_back = true;
  m_path = path;
  m_fd = fd;
  m_made = made;
  m_start = start;
  m_written = 0;
  m_error = 0;
  return true;
}

bool output_file::take_file(const std::string& path, int fd, bool made, const std::string& what, std::string& why) {
  // Held until the first write (or the close): another writer that locks
  // the file waits until this one's first bytes (or all of them) are there,
  // and sees them. A file system without locks is written unlocked.
  // Taken a try at a time, the stop looked at between tries, so that a stop
  // asked at any moment ends the wait.
  int locked = ::flock(fd, LOCK_EX | LOCK_NB);
  if (locked != 0 && errno == EWOULDBLOCK && m_on_lock_wait) m_on_lock_wait();
  while (locked != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
    if (stop_asked()) {
      // The file is another writer's now, even one this object made.
      ::close(fd);
      m_interrupted = true;
      why = what + " was not written: the run was stopped while it waited for another writer of the file";
      return false;
    }
    if (errno == EWOULDBLOCK) pause_between_tries();
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    why = what + " " + open_refusal(errno);
    ::close(fd);
    return false;
  }
  take(path, fd, made, ulong64(st.st_size));
  m_locked = locked == 0;
  return true;
}

bool output_file::start_on_new_line(std::string& why) {
  if (m_fd < 0 || m_start == 0 || m_written) return true;
  // A file this process may not read is taken as it is.
  char last = '\n';
  if (::pread(m_fd, &last, 1, off_t(m_start - 1)) != 1 || last == '\n') return true;
  ssize_t put;
  do {
    put = ::pwrite(m_fd, "\n", 1, off_t(m_start));
  } while (put < 0 && errno == EINTR);
  if (put != 1) {
    why = std::strerror(put < 0 ? errno : ENOSPC);
    return false;
  }
  ++m_start;
  return true;
}

void output_file::unlock() {
  if (!m_locked) return;
  m_locked = false;
  ::flock(m_fd, LOCK_UN);
}

bool output_file::status(struct stat& st) const { return m_fd >= 0 && ::fstat(m_fd, &st) == 0; }

bool output_file::write_piece(const char* s, size_t n) {
  if (m_fd < 0 || m_error) return false;
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(m_fd, s + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      m_error = put < 0 ? errno : ENOSPC;
      keep_whole_lines(s, done);
      return false;
    }
    done += size_t(put);
    if (!m_hold_lock) unlock();
  }
  note_lines(s, n);
  m_written += n;
  return true;
}

void output_file::note_lines(const char* s, size_t n) {
  const char* const end = s + n;
  const char* last = nullptr;
  for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr; ++p) {
    ++m_lines;
    last = p;
  }
  if (last) m_line_end = m_written + ulong64(last - s) + 1;
}

void output_file::keep_whole_lines(const char* s, size_t done) {
  // What reached the file up to its last line end: the rows before it are
  // whole, half a line is of no use to anyone.
  const char* last = done ? static_cast<const char*>(::memrchr(s, '\n', done)) : nullptr;
  const size_t whole = last ? size_t(last - s) + 1 : 0;
  const ulong64 keep = last ? m_written + whole : m_line_end;
  if (!m_cut_back || keep == m_written + done || ::ftruncate(m_fd, off_t(m_start + keep)) != 0) {
    note_lines(s, done);
    m_written += done;
    return;
  }
  if (keep < m_written) {
    // Cut back into what earlier writes put: the lines there stay counted,
    // the tail after the last of them goes.
    m_written = keep;
    return;
  }
  note_lines(s, whole);
  m_written = keep;
}

output_file::int_type output_file::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char one = traits_type::to_char_type(c);
  return write_piece(&one, 1) ? c : traits_type::eof();
}

std::streamsize output_file::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  return write_piece(s, size_t(n)) ? n : 0;
}

bool output_file::close() {
  if (m_fd < 0) return m_error == 0;
  m_locked = false;
  if (::close(m_fd) != 0 && !m_error) m_error = errno;
  m_fd = -1;
  return m_error == 0;
}

void output_file::remove_if_unused() {
  const int fd = m_fd;
  if (fd < 0 || !m_made || m_written) return;
  // Only the file this object made: the name may have been taken over.
  struct stat mine, named;
  const bool same = ::fstat(fd, &mine) == 0 && ::fstatat(m_folder, m_path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    mine.st_dev == named.st_dev && mine.st_ino == named.st_ino && named.st_size == 0;
  close();
  if (same) remove_if_still(m_folder, m_path, mine.st_dev, mine.st_ino, false);
}
