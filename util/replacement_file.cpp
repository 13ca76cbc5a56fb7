/*
 * Writes into an exclusively created temporary file next to the target; commit renames it over the
 * target, and the destructor removes it if commit never ran.
 */
#include "util/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "fileio/fileio.h"

namespace {

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The system may take only part of the data, so the loop goes on with the rest.
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

replacement_file::replacement_file(const std::string& path) : m_path(path) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
    m_temp = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, uni::FILE_CREATE_MODE);
    // Only a name already in use is worth another try with the next serial number.
    if (m_fd < 0 && errno != EEXIST) break;
  }
}

replacement_file::~replacement_file() {
  if (m_fd >= 0) {
    ::close(m_fd);
    ::unlink(m_temp.c_str());
  }
}

bool replacement_file::write(const char* p, size_t n) {
  if (m_fd < 0) return false;
  // After one failed write, later ones are skipped and commit refuses the file.
  if (!m_failed && !write_all(m_fd, p, n)) m_failed = true;
  return !m_failed;
}

bool replacement_file::commit() {
  if (m_fd < 0) return false;
  const bool closed = ::close(m_fd) == 0;
  // Keeps the destructor from closing the descriptor again and unlinking the name.
  m_fd = -1;
  if (m_failed || !closed || ::rename(m_temp.c_str(), m_path.c_str()) != 0) {
    ::unlink(m_temp.c_str());
    return false;
  }
  return true;
}
