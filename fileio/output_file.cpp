#include "fileio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/fileio.h"

namespace {

std::string open_refusal(int error) {
  switch (error) {
    case EEXIST:
      return "exists, and an existing file is never replaced";
    case ELOOP:
      return "is a symbolic link, and no file is written through one";
    default:
      return std::strerror(error);
  }
}

}  // namespace

output_file::~output_file() { close(); }

bool output_file::create(const std::string& path, std::string& why) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, uni::FILE_CREATE_MODE);
  if (fd < 0) {
    why = open_refusal(errno);
    return false;
  }
  m_path = path;
  m_fd = fd;
  m_made = true;
  m_start = m_written = 0;
  m_error = 0;
  return true;
}

bool output_file::open_append(const std::string& path, std::string& why) {
  close();
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return create(path, why);
    why = std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    why = open_refusal(ELOOP);
    return false;
  }
  // Non-blocking, so that what has taken the name meanwhile (a FIFO) cannot
  // hold the open; only a regular file is kept.
  const int fd =
      S_ISREG(st.st_mode) ? ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK) : -1;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    why = fd < 0 && S_ISREG(st.st_mode) ? open_refusal(errno) : "is not a regular file";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  m_path = path;
  m_fd = fd;
  m_made = false;
  m_start = ulong64(st.st_size);
  m_written = 0;
  m_error = 0;
  return true;
}

bool output_file::write_piece(const char* s, size_t n) {
  if (m_fd < 0 || m_error) return false;
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(m_fd, s + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      m_error = put < 0 ? errno : ENOSPC;
      // Half a piece is no use to anyone: the file ends where the last
      // whole one did.
      if (done && ::ftruncate(m_fd, off_t(m_start + m_written)) != 0) m_written += done;
      return false;
    }
    done += size_t(put);
  }
  m_written += n;
  return true;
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
  if (::close(m_fd) != 0 && !m_error) m_error = errno;
  m_fd = -1;
  return m_error == 0;
}

void output_file::remove_if_unused() {
  const int fd = m_fd;
  if (fd < 0 || !m_made || m_written) return;
  // Only the file this object made: the name may have been taken over.
  struct stat mine, named;
  const bool same = ::fstat(fd, &mine) == 0 && ::lstat(m_path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
                    mine.st_ino == named.st_ino && named.st_size == 0;
  close();
  if (same) ::unlink(m_path.c_str());
}
